// What a start from the desktop's menu meets before the window: the folder dialog that the menu
// entry asks for, and the window's place on screens of any size and scale.

#include "app/FolderChoice.h"
#include "app/Unit1.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

TEST(DesktopStart, TheFolderChosenInTheDialogIsTheWorkingFolder)
{
    struct Case {
        const char* What;
        bool Choose; // the path typed and Return pressed; else Escape
        TFolderChoice Result;
    };
    const Case cases[] = {
        {"a folder chosen", true, TFolderChoice::Chosen},
        {"the dialog cancelled", false, TFolderChoice::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir start;
        TTempDir other;
        std::filesystem::create_directory(other / "site pages");
        const std::filesystem::path chosen = other / "site pages";
        TChdir here(start.Path());

        // Answers the dialog as a user does, once it is up, and notes what it showed.
        std::string title, openedOn;
        bool answered = false;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (answered || !dialog || !dialog->isVisible())
                return;
            answered = true;
            title = dialog->windowTitle().toStdString();
            openedOn = dialog->directory().absolutePath().toStdString();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (c.Choose && name) {
                // Pasted, as a long path mostly is: typed key by key into Qt's own dialog here,
                // the dialog chose "/" instead.
                QApplication::clipboard()->setText(QString::fromStdString(chosen.string()));
                name->setFocus();
                QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
            // Where typing did not end it (a completer's list up), the dialog is closed so that
            // the test fails instead of hanging.
            QTimer::singleShot(2000, dialog, [dialog] { dialog->reject(); });
        });
        user.start();
        const TFolderChoice result = ChooseWorkingFolder();
        EXPECT_TRUE(answered);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(title, "window_tests: choose the folder of the pages");
        EXPECT_EQ(openedOn, std::filesystem::canonical(start.Path()).string());
        EXPECT_EQ(std::filesystem::current_path(),
                  std::filesystem::canonical(c.Choose ? chosen : start.Path()));
    }
}

TEST(DesktopStart, TheFrameGoesWhereTheLayoutSaysWhereItFits)
{
    // The layout's frame, title bar included.
    const QRect layout(200, 107, 520, 400);
    struct Case {
        const char* What;
        QRect Available; // in Qt's device-independent pixels: the screen's divided by the scale
        QRect Frame;
        QPoint Place;
    };
    const Case cases[] = {
        {"1024x768 at scale 1", {0, 0, 1024, 768}, layout, {200, 107}},
        {"exactly fitting at the bottom right", {0, 0, 720, 507}, layout, {200, 107}},
        {"1280x1024 at scale 2", {0, 0, 640, 512}, layout, {120, 107}},
        {"1280x1024 at scale 2 over a 32-pixel panel", {0, 0, 640, 496}, layout, {120, 96}},
        {"1280x1024 at scale 2 under a 32-pixel panel", {0, 16, 640, 496}, layout, {120, 107}},
        {"640x480 at scale 1", {0, 0, 640, 480}, layout, {120, 80}},
        {"1024x768 at scale 2", {0, 0, 512, 384}, layout, {0, 0}},
        {"a panel on the left at scale 1", {100, 0, 700, 600}, {50, 107, 520, 400}, {100, 107}},
        {"a second screen's area, to the right", {1920, 0, 1280, 1024}, layout, {1920, 107}},
        {"a screen that reports no area", {}, layout, {200, 107}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(FramePlace(c.Available, c.Frame), c.Place);
    }
}
