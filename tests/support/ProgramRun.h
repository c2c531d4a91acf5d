#pragma once

// One start of the program as the window tests make it: the window made in a working folder and
// shown, rows typed as a user types them, the button pressed with every error box read and
// closed. Beside what any run must leave behind (TRunFolder), a press must leave no wait cursor.

#include "app/Unit1.h"
#include "support/BoxWatcher.h"
#include "support/RunFolder.h"
#include "support/TestFiles.h"
#include "support/Typing.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The program started in a folder: the window made there and shown.
class TWindowRun {
public:
    explicit TWindowRun(const std::string& folder,
                        std::size_t capacity = TDocumentBuffer::DefaultCapacity,
                        const TPageListing& listing = {})
        : Here(folder), Form(nullptr, capacity, listing)
    {
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }

    void Type(int row, const QString& search, const QString& replacement)
    {
        TypeRow(Form, row, search, replacement);
    }
    std::vector<std::string> Press() { return PressButton(Form); }
    std::vector<TSeenBox> PressSeeing() { return PressButtonSeeing(Form); }
    std::string Status() const { return Form.Label6->text().toStdString(); }

    // After an error: the wait text stays, the cursor is back, the button stays off, and the
    // window still takes input and closes.
    void ExpectItGoesOn()
    {
        EXPECT_EQ(Status(), WaitText);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(Form.Button1->isEnabled());
        QTest::keyClicks(Form.Edit3, "still");
        EXPECT_EQ(Form.Edit3->text(), "still");
        EXPECT_TRUE(Form.close());
    }

    TChdir Here;
    TForm1 Form;
};

// A start of the program in the working folder of a TRunFolder.
class TProgramRun : public TRunFolder {
public:
    ~TProgramRun() override
    {
        Window.reset();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor was left behind";
    }

    // Starts the program in the working folder, as a user would, with the pages there now;
    // `listing` as --recursive and --pages give it.
    TWindowRun& Start(std::size_t capacity = TDocumentBuffer::DefaultCapacity,
                      const TPageListing& listing = {})
    {
        // The window before goes first: it leaves the working folder as it found it.
        Window.reset();
        Window = std::make_unique<TWindowRun>(Work, capacity, listing);
        return *Window;
    }
    TForm1& Form() { return Window->Form; }

    void Type(int row, const QString& search, const QString& replacement)
    {
        Window->Type(row, search, replacement);
    }
    // Takes the picture of the tree, then presses.
    std::vector<std::string> Press()
    {
        TakePicture();
        return Window->Press();
    }
    std::vector<TSeenBox> PressSeeing()
    {
        TakePicture();
        return Window->PressSeeing();
    }
    std::string Status() const { return Window->Status(); }
    void ExpectItGoesOn() { Window->ExpectItGoesOn(); }

    std::unique_ptr<TWindowRun> Window;
};
