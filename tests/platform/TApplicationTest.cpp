/*
 * Tests of TApplication: how it derives its title from a program path, how ShowException and
 * exceptions thrown inside Qt click handlers or while RunMainForm builds the main window end in
 * one critical modal box, and that the application object ignores SIGXFSZ. Each TBoxWatcher is
 * made just before the action, and its Seen() list is checked afterwards. The last test re-runs
 * itself in a child process under a role name and checks the signal state there.
 */
#include "platform/TApplication.h"
#include "platform/Exceptions.h"
#include "support/BoxWatcher.h"
#include "support/ChildProcess.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The static_cast requires that the running QApplication instance is a TApplication; with any
// other type the reference is undefined.
TApplication& App()
{
    return *static_cast<TApplication*>(QApplication::instance());
}

} // namespace

TEST(TApplication, TitleFromProgramPath)
{
    struct Case {
        const char* Path;
        const char* Title;
    };
    // Expected title: the last path part up to its first dot, so "/a.b/ABC.d" gives "Abc". A mixed
    // or upper case name becomes a capital then lower case, an all lower case one stays as it is,
    // and a leading dot leaves an empty title.
    const Case cases[] = {
        {"C:/Tools/ConvTool.Old.EXE", "Convtool"},
        {"/usr/bin/wordmill", "wordmill"},
        {"/opt/WordMill", "Wordmill"},
        {"/opt/.hidden", ""},
        {"x", "x"},
        {"/a.b/ABC.d", "Abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(TApplication::TitleFromProgramPath(c.Path).toStdString(), c.Title);
    }
}

TEST(TApplication, ErrorBoxShowsTheMessageWithOneFullStop)
{
    struct Case {
        std::string Message;
        std::string Cause; // shown beneath the text, as it stands
        std::string Shown;
    };
    // One full stop is always appended, even after an existing one ("abc." shows "abc.."), and an
    // empty message shows just ".". The cause becomes the informative text unchanged, and text
    // such as "<b>" stays literal.
    const Case cases[] = {
        {"abc", "", "abc."},
        {"abc.", "", "abc.."},
        {"", "", "."},
        {"ﾌｧｲﾙ x.htm は開けません", "", "ﾌｧｲﾙ x.htm は開けません."},
        {"ﾌｧｲﾙ ./NewFile/<b>.htm を作成できません", "./NewFile/<b>.htm: No space left on device",
         "ﾌｧｲﾙ ./NewFile/<b>.htm を作成できません."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // A fresh watcher per case, so each case must produce exactly one box of its own.
        TBoxWatcher watcher;
        App().ShowException(Exception(c.Message, c.Cause));
        ASSERT_EQ(watcher.Seen().size(), 1u);
        const TSeenBox& box = watcher.Seen()[0];
        EXPECT_EQ(box.Text, c.Shown);
        EXPECT_EQ(box.Informative, c.Cause);
        EXPECT_EQ(box.Title, App().Title().toStdString());
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Buttons, 1);
        EXPECT_TRUE(box.Modal);
    }
    // The test program is application_tests, so that is where its title comes from.
    EXPECT_EQ(App().Title().toStdString(), "application_tests");
}

TEST(TApplication, NamesTheDesktopEntryOfTheInstallation)
{
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "wordmill");
}

TEST(TApplication, ExceptionInAClickHandlerReachesTheBoxAndTheWindowGoesOn)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* failing = new QPushButton("fail", &window);
    auto* edit = new QLineEdit(&window);
    auto* counting = new QPushButton("count", &window);
    layout->addWidget(failing);
    layout->addWidget(edit);
    layout->addWidget(counting);
    int failures = 0, counts = 0;
    // The exception leaves a Qt signal handler; the test expects the application to catch it
    // during event delivery rather than end.
    QObject::connect(failing, &QPushButton::clicked, [&] {
        ++failures;
        throw EFOpenError("abc");
    });
    QObject::connect(counting, &QPushButton::clicked, [&] { ++counts; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TBoxWatcher watcher;
    QTest::mouseClick(failing, Qt::LeftButton);
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].Text, "abc.");
    EXPECT_EQ(failures, 1);

    // The window still takes clicks and typing after the box.
    QTest::mouseClick(counting, Qt::LeftButton);
    EXPECT_EQ(counts, 1);
    edit->setFocus();
    QTest::keyClicks(edit, "still here");
    EXPECT_EQ(edit->text(), "still here");
    // The handler stays connected after the first exception, so a second click throws again and
    // adds a second box.
    QTest::mouseClick(failing, Qt::LeftButton);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(watcher.Seen().size(), 2u);
}

TEST(TApplication, OutOfMemoryAndForeignErrorsReachTheBox)
{
    QPushButton button("x");
    // std::bad_alloc is shown as a fixed message, and other std::exception types show what()
    // followed by a full stop.
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::bad_alloc(); });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    TBoxWatcher watcher;
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].Text, "メモリが不足しています.");

    App().ShowException(std::runtime_error("boom"));
    ASSERT_EQ(watcher.Seen().size(), 2u);
    EXPECT_EQ(watcher.Seen()[1].Text, "boom.");
}

namespace {

bool GShown = false;

// A window whose construction fails with the error the test puts in GFailure.
std::function<void()> GFailure;

class TFailingForm : public QWidget {
public:
    // Construction runs GFailure, so every case must set it first; showEvent is expected never to
    // run.
    TFailingForm() { GFailure(); }
    void showEvent(QShowEvent*) override { GShown = true; }
};

} // namespace

TEST(TApplication, FailureWhileTheWindowIsBuiltShowsTheBoxAndEnds)
{
    struct Case {
        const char* What;
        std::function<void()> Failure;
        std::string Box;
    };
    const Case cases[] = {
        {"the program's own error", [] { throw EFCreateError("cannot build"); }, "cannot build."},
        {"memory running out", [] { throw std::bad_alloc(); }, "メモリが不足しています."},
        {"any other std::exception", [] { throw std::runtime_error("boom"); }, "boom."},
        {"something that is no std::exception", [] { throw 42; }, "Unknown error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        GFailure = c.Failure;
        GShown = false;
        // Starts as a non-null pointer, so the nullptr check below proves that RunMainForm clears
        // the pointer when construction fails.
        TFailingForm* form = reinterpret_cast<TFailingForm*>(0x1);
        TBoxWatcher watcher;
        // A failed build still returns 0, after showing the box titled from the program name.
        const int code = RunMainForm(App(), form);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(form, nullptr);
        EXPECT_FALSE(GShown);
        ASSERT_EQ(watcher.Seen().size(), 1u);
        EXPECT_EQ(watcher.Seen()[0].Text, c.Box);
        EXPECT_EQ(watcher.Seen()[0].Title, "application_tests");
    }
}

TEST(TApplication, AFileSizeLimitIsAWriteErrorNotTheEnd)
{
    // A write past `ulimit -f` would end the program by SIGXFSZ; with the signal ignored the
    // write fails, and the run shows the write error.
    if (ChildRole() == "limit signal") {
        struct sigaction action {};
        // A null new action only reads the current disposition of SIGXFSZ.
        ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
        return;
    }
    // The program started afresh with the signal's default, so that only its application object
    // can have ignored it.
    const auto before = signal(SIGXFSZ, SIG_DFL);
    // The child runs this same test under the "limit signal" role and must exit with status 0.
    const int status = RunTestInChild("limit signal", "");
    // Restores the disposition this process had, so later tests are unaffected.
    signal(SIGXFSZ, before);
    EXPECT_EQ(status, 0);
}
