#pragma once

#include "platform/Exceptions.h"

#include <QApplication>
#include <QString>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// The application object: initialises the window system, owns the main window, runs the message
// loop, and is the one place where errors reach the user. An exception that leaves an event
// handler ends that handler only: notify() shows it in the standard error box and the loop goes
// on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    // Qt reads options of its own from argv (-qwindowtitle, -stylesheet, ...); the entry gives it
    // the program's name alone, so that only the program's own parser reads what a user typed.
    // When Qt can open no display, the program ends here with status 1 and says so on stderr,
    // rather than in Qt's abort, which blames the installation.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Why no window can be shown, in one line without the program's prefix, when the environment
    // names no display at all (neither DISPLAY nor WAYLAND_DISPLAY, nor a QT_QPA_PLATFORM of the
    // user's choosing); empty when it names one. Raises nothing but std::bad_alloc.
    static std::string MissingDisplay();

    // The program file's name without its folder and without everything from the first "." on;
    // the first character as it is, the rest in lower case.
    static QString TitleFromProgramPath(const QString& path);
    QString Title() const { return FTitle; }

    // Creates the main window; `form` refers to it, or to nothing when construction fails.
    template <class TForm, class... TArgs> void CreateForm(TForm*& form, TArgs&&... args)
    {
        form = nullptr;
        auto created = std::make_unique<TForm>(std::forward<TArgs>(args)...);
        form = created.get();
        FMainForm = std::move(created);
    }

    // Shows the main window and dispatches messages until it is closed.
    int Run();

    // The standard error box: the message followed by one ".", the application title, the error
    // icon, a single OK button, modal over every window of the program. The error's cause, when
    // it carries one, is the box's informative text, and goes to stderr after "wordmill: " too.
    void ShowException(const std::exception& error);

    // The notes of a run (UTF-8, one a line), for a user who never sees stderr: the application
    // title, the information icon, a single OK button, modal. Nothing for no notes.
    void ShowNotes(const std::vector<std::string>& notes);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString FTitle;
    std::unique_ptr<QWidget> FMainForm;
};

// The entry's frame: builds the main window, hands it to `setUp` (what the command line asks of
// it before it is shown), and runs the loop. An error raised while the window is built or set
// up (an Exception, memory running out, any std::exception) is shown in the error box, as
// notify() shows one from a handler, and the program ends without showing the window. The exit
// code is 0 in every case. `args` go to the window's constructor.
template <class TForm, class TSetUp, class... TArgs>
int RunMainForm(TApplication& application, TForm*& form, TSetUp&& setUp, TArgs&&... args)
{
    try {
        application.CreateForm(form, std::forward<TArgs>(args)...);
        setUp(*form);
        application.Run();
    } catch (const std::exception& error) {
        application.ShowException(error);
    } catch (...) {
        application.ShowException(Exception("Unknown error"));
    }
    return 0;
}

template <class TForm> int RunMainForm(TApplication& application, TForm*& form)
{
    return RunMainForm(application, form, [](TForm&) {});
}
