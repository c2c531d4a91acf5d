#pragma once

#include "run/Pairs.h"
#include "run/SourceList.h"

#include <optional>
#include <string>

class TCodePage;

// The window lives in a module of its own (wordmill-window.so), which the program loads only to
// show it: `wordmill --batch` and `wordmill --help` then load no Qt at all, and start in a few
// milliseconds less. The program and the module are built together from the same sources, so
// what crosses between them is plain values of this build's own types.
//
// The module carries its own copies of the run's libraries, and with them its own program-wide
// state (the code page, the hidden names a signal removes): it takes the program's code page
// from here and sets up its own signal handling.
struct TWindowStart {
    char* ProgramName;                    // argv[0], the one argument Qt sees
    const TCodePage* CodePage;            // the code page the program runs in
    const std::optional<TBoxTexts>* Rows; // --pairs: the boxes filled from the file
    std::string RowsNote;                 // what the boxes could not take of it, or ""
    bool EachPageCodePage;                // --code-page auto
    bool AskFolder;                       // --ask-folder without FOLDER: the dialog first
    // --to: the code page each output is moved into.
    const std::optional<TCodePage>* Target;
    const TPageListing* Listing;          // --recursive, --pages: which pages the window lists
};

// The module's entry: shows the window in the working folder and runs it until it is closed.
// Returns the exit status (1 without a display, 2 for a chosen folder that cannot be worked in,
// else 0, as the window always ends; a cancelled folder dialog ends it with 0 too).
using TWindowEntry = int (*)(const TWindowStart& start);
inline constexpr const char* WindowEntryName = "WordmillWindowMain";

// Loads the window module and runs its entry. Where the module cannot be loaded (a broken
// installation), says why on stderr and returns 1.
int RunWindowModule(const TWindowStart& start);
