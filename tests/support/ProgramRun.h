#pragma once

// One start of the program as the window tests make it: the window made in a working folder and
// shown, rows typed as a user types them, the button pressed with every error box read and
// closed; and what any run must leave behind, checked in one place. The batch benchmark types
// and presses with the same helpers.

#include "BoxWatcher.h"
#include "CodePage.h"
#include "TestFiles.h"
#include "Typing.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Entries by relative path: a regular file as "file " and its bytes, a folder as "folder", a
// link as "link to " and its target, any other kind by its name.
using TTree = std::map<std::string, std::string>;

// Every entry below a folder, no link followed; `skip` (a relative path) and what is below it
// are left out.
inline TTree Tree(const std::filesystem::path& root, const std::string& skip = {})
{
    namespace fs = std::filesystem;
    TTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        switch (it->symlink_status().type()) {
        case fs::file_type::regular:
            tree[rel] = "file " + ReadBytes(it->path().string());
            break;
        case fs::file_type::directory:
            tree[rel] = "folder";
            break;
        case fs::file_type::symlink:
            tree[rel] = "link to " + fs::read_symlink(it->path()).string();
            break;
        case fs::file_type::fifo:
            tree[rel] = "fifo";
            break;
        case fs::file_type::socket:
            tree[rel] = "socket";
            break;
        default:
            tree[rel] = "other";
        }
    }
    return tree;
}

// Regular files by name, as Tree shows them.
inline TTree Files(const std::map<std::string, std::string>& files)
{
    TTree tree;
    for (const auto& [name, bytes] : files)
        tree[name] = "file " + bytes;
    return tree;
}

// The program started in a folder: the window made there and shown.
class TWindowRun {
public:
    explicit TWindowRun(const std::string& folder,
                        std::size_t capacity = TDocumentBuffer::DefaultCapacity)
        : Here(folder), Form(nullptr, capacity)
    {
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }

    void Type(int row, const QString& search, const QString& replacement)
    {
        TypeRow(Form, row, search, replacement);
    }
    std::vector<std::string> Press() { return PressButton(Form); }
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
    }

    TChdir Here;
    TForm1 Form;
};

// A start of the program in a fresh working folder "work", beside a folder "outside" that links
// may point into, under the UTF-8 code page unless the test installs another. From the press on
// nothing but NewFile may change: the whole tree, NewFile left out, must be at the end what it
// was at the press; and no wait cursor may be left behind.
class TProgramRun {
public:
    TProgramRun()
    {
        SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
        std::filesystem::create_directory(Work);
        std::filesystem::create_directory(Outside);
        WriteBytes(Outside + "/page.htm", "outside");
    }
    ~TProgramRun()
    {
        Window.reset();
        if (AtPress) {
            EXPECT_EQ(Tree(Root.Path(), "work/NewFile"), *AtPress)
                << "something outside NewFile changed";
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor was left behind";
    }
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    std::string At(const std::string& name) const { return Work + "/" + name; }
    void Page(const std::string& name, const std::string& bytes) { WriteBytes(At(name), bytes); }
    void Pages(const std::map<std::string, std::string>& pages)
    {
        for (const auto& [name, bytes] : pages)
            Page(name, bytes);
    }

    // Starts the program in the working folder, as a user would, with the pages there now.
    TWindowRun& Start(std::size_t capacity = TDocumentBuffer::DefaultCapacity)
    {
        // The window before goes first: it leaves the working folder as it found it.
        Window.reset();
        Window = std::make_unique<TWindowRun>(Work, capacity);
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
    std::string Status() const { return Window->Status(); }
    void ExpectItGoesOn() { Window->ExpectItGoesOn(); }

    // The tree as it must stay. Press takes it; a test that presses in another process, or
    // watches what the press opens, takes it before.
    void TakePicture() { AtPress = Tree(Root.Path(), "work/NewFile"); }

    TTree Outputs() const
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(Work + "/NewFile", ec))
            return {};
        return Tree(Work + "/NewFile");
    }

    TTempDir Root;
    const std::string Work = Root / "work";
    const std::string Outside = Root / "outside";
    std::unique_ptr<TWindowRun> Window;

private:
    std::optional<TTree> AtPress;
};
