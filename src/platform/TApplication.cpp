#include "platform/TApplication.h"

#include "platform/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// What to do instead of a window; every text that says no window can be shown ends with it.
const char BatchInstead[] = "wordmill --batch works without one.";

// What a text says when none of DisplayVariables is set.
const char NoDisplaySet[] = "neither DISPLAY nor WAYLAND_DISPLAY is set";

// The variables by which Qt finds a display, those set and not empty: "DISPLAY=:0, ...". Empty
// when none is.
std::string DisplayVariables()
{
    std::string named;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            named += std::string(named.empty() ? "" : ", ") + name + "=" + value;
    }
    return named;
}

QtMessageHandler QtHandlerBefore = nullptr;

// Qt ends its start with a fatal message (and an abort, exit status 134) when no platform plugin
// can open a display: "Reinstalling the application may fix this problem". The display, not the
// installation, is what a user has to look at. Qt's own warnings before it, which name the
// display that did not answer, go out as they come.
void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        if (QtHandlerBefore)
            QtHandlerBefore(type, context, text);
        return;
    }
    std::string named = DisplayVariables();
    if (named.empty())
        named = NoDisplaySet;
    std::fprintf(stderr,
                 "wordmill: the window cannot be shown: no display could be opened (%s). %s\n",
                 named.c_str(), BatchInstead);
    std::fflush(stderr);
    // Nothing of a half-made application object is worth tearing down.
    std::_Exit(1);
}

int& GuardingStart(int& argc)
{
    QtHandlerBefore = qInstallMessageHandler(OnStartMessage);
    return argc;
}

} // namespace

std::string TApplication::MissingDisplay()
{
    if (!DisplayVariables().empty())
        return {};
    return std::string("there is no display to show the window on (") + NoDisplaySet + "). " +
           BatchInstead;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(GuardingStart(argc), argv)
{
    qInstallMessageHandler(QtHandlerBefore);
    // A Wayland desktop matches a window to its menu entry, and so to its icon, by this name.
    setDesktopFileName(QStringLiteral("wordmill"));
    IgnoreLimitSignals();
    FTitle = TitleFromProgramPath(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

// The window goes before the application object it belongs to.
TApplication::~TApplication()
{
    FMainForm.reset();
}

QString TApplication::TitleFromProgramPath(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

int TApplication::Run()
{
    if (FMainForm)
        FMainForm->show();
    return exec();
}

void TApplication::ShowException(const std::exception& error)
{
    const QString message = QString::fromStdString(ErrorText(error));
    // The box's text stays as it always was; what caused the error goes beneath it, where a user
    // of the window sees it, and where a terminal shows a program's words, as --batch says it.
    const std::string cause = ErrorCause(error);
    if (!cause.empty())
        std::cerr << "wordmill: " << cause << std::endl;

    // A handler that died while the mouse was grabbed must not leave the grab behind.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();

    QMessageBox box(QMessageBox::Critical, FTitle, message + QLatin1Char('.'), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    if (!cause.empty()) {
        box.setInformativeText(QString::fromStdString(cause));
        // The cause names files, and a name like "<b>.htm" must not be taken for markup.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.exec();
}

void TApplication::ShowNotes(const std::vector<std::string>& notes)
{
    if (notes.empty())
        return;
    QStringList lines;
    for (const std::string& note : notes)
        lines.append(QString::fromStdString(note));
    QMessageBox box(QMessageBox::Information, FTitle, lines.join(QLatin1Char('\n')),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
    return false;
}
