#pragma once

// The folder to work in, for a window started from the desktop's menu: a menu starts the program
// in a folder the user never chose (most often the home folder, where there are no pages), and
// the window has no way to change folders once it has listed its pages.

enum class TFolderChoice {
    Chosen,    // the chosen folder is the working folder now
    Cancelled, // the user chose none; nothing changed
    Refused,   // the chosen folder cannot be worked in; said in an error box and on stderr
};

// Asks for the folder with the desktop's own folder dialog (the platform theme's where it has one,
// Qt's own elsewhere), opened on the current folder, and makes the chosen one the working folder.
// Needs the application object; the dialog belongs to no window, since none is shown yet. Raises
// nothing but std::bad_alloc.
TFolderChoice ChooseWorkingFolder();
