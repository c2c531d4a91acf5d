// What a press of the button is in the window: rows typed into the boxes, the status line and
// the cursor while the run works and after it, the error box, one press per start; and one run
// through the window against `wordmill --batch`, to show that the window reaches the same run.
// What the run itself does is tested without a window, in tests/run.

#include "platform/CodePage.h"
#include "support/BoxWatcher.h"
#include "support/CallFaults.h"
#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/StderrCapture.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <streambuf>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Stands in for std::cerr while the window runs. The window's notes go there during the run, so
// each write records what the window showed at that moment: whether the cursor was the wait
// cursor, and the status line.
class TWhileRunning : public std::streambuf {
public:
    explicit TWhileRunning(const TForm1& form) : FForm(form) {}
    TWhileRunning(const TWhileRunning&) = delete;
    TWhileRunning& operator=(const TWhileRunning&) = delete;

    std::string Notes;
    std::vector<std::string> Seen;   // per write: "wait cursor, " or "no wait cursor, ", the status
    std::vector<std::size_t> SeenAt; // per write: how much of Notes was written before it

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            Look();
            Notes += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        Look();
        Notes.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    void Look()
    {
        const QCursor* cursor = QApplication::overrideCursor();
        const bool waiting = cursor && cursor->shape() == Qt::WaitCursor;
        Seen.push_back((waiting ? "wait cursor, " : "no wait cursor, ") +
                       FForm.Label6->text().toStdString());
        SeenAt.push_back(Notes.size());
    }

    const TForm1& FForm;
    const TStderrTo FInto{this};
};

} // namespace

TEST(WindowRun, OnePressConvertsEveryPageOnce)
{
    TProgramRun run;
    run.Pages({{"a.htm", "x1\ny"}, {"b.htm", "<meta charset=EUC-JP>xx\r\n"}, {"c.html", ""}});
    TWindowRun& window = run.Start();
    EXPECT_EQ(window.Status(), "HTML File Count : 3");
    EXPECT_EQ(run.Form().Memo1.DocumentText(), "Memo1");
    run.Type(1, "x", "Z");
    std::vector<std::string> boxes;
    std::vector<std::string> seen;
    std::string notes;
    {
        TWhileRunning during(run.Form());
        boxes = run.Press();
        seen = during.Seen;
        notes = during.Notes;
    }
    // The note said on stderr is shown once the run is over, as a user of the window never sees
    // stderr.
    EXPECT_EQ(boxes, std::vector<std::string>{"b.htm: declares charset EUC-JP, but the code page "
                                              "in use is 65001 (UTF-8); converted byte for byte "
                                              "all the same"});
    const TTree outputs = Files({{"a.htm", "Z1\r\ny\r\n"},
                                 {"b.htm", "<meta charset=EUC-JP>ZZ\r\n\r\n"},
                                 {"c.html", "\r\n"}});
    EXPECT_EQ(run.Outputs(), outputs);
    // While the run works the cursor waits and the status line says so; the note reaches stderr.
    EXPECT_EQ(notes, "wordmill: b.htm: declares charset EUC-JP, but the code page in use is 65001 "
                     "(UTF-8); converted byte for byte all the same\n");
    ASSERT_FALSE(seen.empty());
    for (const std::string& moment : seen)
        EXPECT_EQ(moment, "wait cursor, " + WaitText);
    // After it, the status line says it is over, the cursor is back, and the button stays off.
    EXPECT_EQ(window.Status(), DoneText);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(run.Form().Button1->isEnabled());
    EXPECT_EQ(run.Form().Memo1.DocumentText(), "");
    // One run per start: a second press does nothing.
    run.Page("a.htm", "x2");
    EXPECT_EQ(run.Press(), std::vector<std::string>{});
    EXPECT_EQ(run.Outputs(), outputs);
    EXPECT_EQ(window.Status(), DoneText);
}

// The keys that press the button, reached as a user reaches it, by Tab from row 1: each press
// converts every page once, after which the window holds the focus and a second press of the same
// key does nothing. Return in a box, and Return with Shift on the button, press nothing.
TEST(WindowRun, SpaceReturnAndEnterPressTheFocusedButtonAsTheMouseDoes)
{
    struct Case {
        const char* What;
        int Tabs;    // from Edit1: 10 reach the button
        Qt::Key Key; // Qt::Key_unknown: the mouse
        Qt::KeyboardModifiers Modifiers;
        bool Runs;
    };
    const Case cases[] = {
        {"Space", 10, Qt::Key_Space, Qt::NoModifier, true},
        {"Return", 10, Qt::Key_Return, Qt::NoModifier, true},
        {"keypad Enter", 10, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"the mouse", 10, Qt::Key_unknown, Qt::NoModifier, true},
        {"Shift+Return", 10, Qt::Key_Return, Qt::ShiftModifier, false},
        {"Return in a box", 1, Qt::Key_Return, Qt::NoModifier, false},
        {"keypad Enter in a box", 3, Qt::Key_Enter, Qt::KeypadModifier, false},
    };
    const TTree converted = Files({{"a.htm", "Za\r\n"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Page("a.htm", "xa");
        TWindowRun& window = run.Start();
        TForm1& form = window.Form;
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        window.Type(1, "x", "Z");
        form.Edit1->setFocus();
        for (int i = 0; i < c.Tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* const target = QApplication::focusWidget();
        ASSERT_EQ(target == form.Button1, c.Tabs == 10);
        run.TakePicture();
        auto press = [&] {
            TBoxWatcher watcher;
            if (c.Key == Qt::Key_unknown)
                QTest::mouseClick(form.Button1, Qt::LeftButton);
            else
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : QApplication::activeWindow(),
                                c.Key, c.Modifiers);
            EXPECT_TRUE(watcher.Seen().empty());
        };
        press();
        EXPECT_EQ(run.Outputs(), c.Runs ? converted : TTree{});
        EXPECT_EQ(window.Status(), c.Runs ? DoneText : "HTML File Count : 1");
        EXPECT_EQ(form.Button1->isEnabled(), !c.Runs);
        // After a press the window holds the focus, as after a click; otherwise it stays put.
        EXPECT_EQ(QApplication::focusWidget(), c.Runs ? &form : target);
        const auto boxes = form.EditBoxes();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i]->text().toStdString(), i == 0 ? "x" : i == 1 ? "Z" : "");
        if (!c.Runs)
            continue;
        run.Page("a.htm", "x2");
        run.TakePicture();
        press();
        EXPECT_EQ(run.Outputs(), converted);
    }
}

TEST(WindowRun, NoCompleteRowChangesNothingButTheButton)
{
    struct Case {
        const char* What;
        int Row;
        QString Search, Replacement;
    };
    const Case cases[] = {
        {"nothing typed", 0, "", ""},
        {"only a search text", 1, "a", ""},
        {"only a replacement", 3, "", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages({{"a.htm", "a"}});
        TForm1& form = run.Start().Form;
        if (c.Row > 0)
            run.Type(c.Row, c.Search, c.Replacement);
        EXPECT_TRUE(run.Press().empty());
        EXPECT_FALSE(form.Button1->isEnabled());
        EXPECT_EQ(run.Status(), "HTML File Count : 1");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(run.At("NewFile")));
        EXPECT_EQ(form.Memo1.DocumentText(), "Memo1");
        // A second press is impossible: the button stays disabled.
        run.Press();
        EXPECT_FALSE(std::filesystem::exists(run.At("NewFile")));
    }
}

TEST(WindowRun, AnErrorShowsOneBoxAndTheWindowGoesOn)
{
    struct Case {
        const char* What;
        std::size_t Capacity;
        bool RemoveFirst; // the first page removed after the start
        std::string Box;
    };
    const Case cases[] = {
        {"a listed page removed", TDocumentBuffer::DefaultCapacity, true,
         "ﾌｧｲﾙ 1one.htm は開けません."},
        {"a page past the capacity", 40, false, "文字列の大きさが ﾒﾓ の制限を越えました."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        // The last page, converted first, has a note to say while the run works.
        run.Pages({{"1one.htm", "one, a page longer than forty bytes: " + std::string(40, '.')},
                   {"2two.htm", "<meta charset=EUC-JP>two"}});
        run.Start(c.Capacity);
        if (c.RemoveFirst)
            std::filesystem::remove(run.At("1one.htm"));
        run.Type(1, "o", "0");
        std::vector<std::string> boxes;
        std::vector<std::string> seen;
        std::vector<std::size_t> seenAt;
        std::string notes;
        {
            TWhileRunning during(run.Form());
            boxes = run.Press();
            seen = during.Seen;
            seenAt = during.SeenAt;
            notes = during.Notes;
        }
        EXPECT_EQ(boxes, std::vector<std::string>{c.Box});
        EXPECT_EQ(run.Outputs(), Files({{"2two.htm", "<meta charset=EUC-JP>tw0\r\n"}}));
        // The page's note comes while the run works; the error's cause, where it has one, once
        // it has ended.
        const std::size_t noteEnd = notes.find('\n') + 1;
        ASSERT_FALSE(seen.empty());
        for (std::size_t i = 0; i < seen.size() && seenAt[i] < noteEnd; ++i)
            EXPECT_EQ(seen[i], "wait cursor, " + WaitText);
        EXPECT_EQ(notes.substr(noteEnd),
                  c.RemoveFirst ? "wordmill: 1one.htm: No such file or directory\n" : "");
        run.ExpectItGoesOn();
    }
}

TEST(WindowRun, ACharacterTheCodePageCannotHoldStopsThePressBeforeAnyFile)
{
    struct Case {
        int Row, Side;
        const char* Message;
    };
    const Case cases[] = {
        {2, 0,
         "Row 2, search text (Edit3): it holds a character that code page 932 cannot "
         "hold."},
        {5, 1,
         "Row 5, replacement text (Edit10): it holds a character that code page 932 "
         "cannot hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        TProgramRun run;
        SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
        run.Page("page.htm", "page");
        TForm1& form = run.Start().Form;
        run.Type(1, "page", "book");
        run.Type(c.Row, c.Side == 0 ? QString::fromUtf8("x😀") : QString("x"),
                 c.Side == 1 ? QString::fromUtf8("한") : QString("y"));
        EXPECT_EQ(run.Press(), std::vector<std::string>{c.Message});
        EXPECT_FALSE(std::filesystem::exists(run.At("NewFile")));
        EXPECT_EQ(run.Status(), "HTML File Count : 1");
        EXPECT_FALSE(form.Button1->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(form.Memo1.DocumentText(), "Memo1");
    }
}

TEST(WindowRun, StatusCountsAtMostFiveHundredPages)
{
    TProgramRun run;
    for (int i = 0; i < 502; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.htm", i);
        run.Page(name, "x");
    }
    // A plain directory takes no slot; of the 501 pages the first 500 are listed.
    std::filesystem::remove(run.At("p100.htm"));
    std::filesystem::create_directory(run.At("p100.htm"));
    TWindowRun& window = run.Start();
    EXPECT_EQ(window.Status(), "HTML File Count : 500");
    EXPECT_TRUE(run.Form().Button1->isEnabled());
}

// --recursive and --pages reach the window from its arguments: it counts the pages they list,
// past the seed's 500, and one press writes each under its relative path.
TEST(WindowRun, ATreeFromItsArguments)
{
    TProgramRun run;
    for (int i = 0; i < 501; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "sub/p%03d.htm", i);
        fs::create_directories(fs::path(run.At(name)).parent_path());
        run.Page(name, "x");
    }
    run.Page("a.htm", "x");
    run.Page("b.shtml", "x");
    TWindowRun& window = run.Start(TDocumentBuffer::DefaultCapacity, {true, {}});
    EXPECT_EQ(window.Status(), "HTML File Count : 502");
    run.Start(TDocumentBuffer::DefaultCapacity, {false, {"*.shtml"}});
    EXPECT_EQ(run.Status(), "HTML File Count : 1");
    run.Start(TDocumentBuffer::DefaultCapacity, {true, {"*.shtml", "p000.*"}});
    EXPECT_EQ(run.Status(), "HTML File Count : 2");
    run.Type(1, "x", "Y");
    EXPECT_EQ(run.Press(), std::vector<std::string>{});
    EXPECT_EQ(run.Status(), "New File OK. See you again.");
    TTree outputs = Files({{"b.shtml", "Y\r\n"}, {"sub/p000.htm", "Y\r\n"}});
    outputs["sub"] = "folder";
    EXPECT_EQ(run.Outputs(), outputs);
}

// A folder of the tree that cannot be listed: said on stderr as the window comes up, and shown
// with the run's notes, since a user who started the window from the menu has no terminal.
TEST(WindowRun, AFolderOfTheTreeThatCannotBeListedIsShownAfterTheRun)
{
    TProgramRun run;
    fs::create_directories(run.At("sub"));
    run.Page("sub/p.htm", "x");
    run.Page("a.htm", "x");
    const std::string unlisted =
        "the folder sub cannot be listed (Permission denied): its pages are left out";
    std::string said;
    {
        // The first folder opened below the working folder is "sub".
        TCallFaults faults;
        faults.Script(TCall::Openat, {EACCES});
        said = OnStderr([&] { run.Start(TDocumentBuffer::DefaultCapacity, {true, {}}); });
    }
    EXPECT_EQ(said, "wordmill: " + unlisted + "\n");
    EXPECT_EQ(run.Status(), "HTML File Count : 1");
    run.Type(1, "x", "Y");
    std::vector<std::string> shown;
    OnStderr([&] { shown = run.Press(); });
    EXPECT_EQ(shown, std::vector<std::string>{unlisted});
    EXPECT_EQ(run.Outputs(), Files({{"a.htm", "Y\r\n"}}));
}

// A tree whose top folder cannot be listed: nothing to press for, so the reason is shown as the
// window comes up, and the button stays off. An empty folder brings up no box.
TEST(WindowRun, ATreeWhoseTopCannotBeListedSaysSoAsTheWindowComesUp)
{
    struct Case {
        const char* what;
        bool refused;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"refused",
         true,
         {"the folder . cannot be listed (Permission denied): its pages are left out"}},
        {"empty", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TProgramRun run;
        TBoxWatcher watcher;
        OnStderr([&] {
            TCallFaults faults;
            if (c.refused)
                faults.Script(TCall::Open, {EACCES});
            run.Start(TDocumentBuffer::DefaultCapacity, {true, {}});
        });
        QTest::qWait(50);
        std::vector<std::string> shown;
        for (const TSeenBox& box : watcher.Seen())
            shown.push_back(box.Text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(run.Status(), "HTML File Count : 0");
        EXPECT_FALSE(run.Form().Button1->isEnabled());
    }
}

TEST(WindowRun, TypedTextsReachTheRunAsTheBoxesHoldThem)
{
    struct Case {
        const char* What;
        const char* Codeset;
        QString Search, Replacement;
        std::string Page, Output;
    };
    const Case cases[] = {
        {"a single space is a text", "UTF-8", " ", "_", "a b  d", "a_b__d\r\n"},
        {"a leading space belongs to the text", "UTF-8", " a", "X", "ab a", "abX\r\n"},
        {"case counts", "UTF-8", "abc", "x", "abcABC", "xABC\r\n"},
        {"Japanese, as an input method commits it, becomes its Shift-JIS bytes", "SHIFT_JIS",
         QString::fromUtf8("日本"), "JP", "\x93\xFA\x96\x7B\x8C\xEA", "JP\x8C\xEA\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        SetSystemCodePage(TCodePage::FromCodeset(c.Codeset));
        run.Page("page.htm", c.Page);
        run.Start();
        run.Type(1, c.Search, c.Replacement);
        EXPECT_EQ(run.Press(), std::vector<std::string>{});
        EXPECT_EQ(run.Outputs(), Files({{"page.htm", c.Output}}));
    }
}

TEST(WindowRun, WritesWhatBatchWritesByteForByte)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const TTree pages = {
        {"a.htm", "file <p>" + *cp.FromUtf8("お知らせ") + "</p>\n\x82\r<p>2003</p>\r\r\n"},
        {"b.html", "file Copyright 2003\r\nzero\0byte\n"s},
        {"c.htm", "file "},
        {"d.htm", "file <meta charset=\"EUC-JP\">\nold\rold\n"},
    };
    TTempDir byWindow, byBatch;
    for (const TTempDir* dir : {&byWindow, &byBatch})
        for (const auto& [name, content] : pages)
            WriteBytes(*dir / name, content.substr(5));

    std::string windowNotes;
    std::vector<std::string> windowBoxes;
    {
        TWindowRun window(byWindow.Path());
        window.Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("ご案内"));
        window.Type(2, "2003", "2026");
        window.Type(4, "only a search text", "");
        window.Type(5, "old", "new");
        TWhileRunning during(window.Form);
        windowBoxes = window.Press();
        windowNotes = during.Notes;
    }
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));

    const TProgramResult batch = RunProgram(
        WORDMILL_BINARY,
        {"--batch", "--code-page", "932", "--pair", "お知らせ", "ご案内", "--pair", "2003", "2026",
         "--pair", "", "", "--pair", "only a search text", "", "--pair", "old", "new"},
        byBatch.Path(), ShellEnvironment());
    EXPECT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(Tree(byBatch.Path()), Tree(byWindow.Path()));
    EXPECT_EQ(Tree(byBatch.Path() / "NewFile").size(), 4u);
    // The same note about the page in another charset, from both.
    const std::string note = "wordmill: d.htm: declares charset EUC-JP, but the code page in use "
                             "is 932 (CP932); converted byte for byte all the same\n";
    EXPECT_EQ(windowNotes, note);
    EXPECT_EQ(batch.Err, note);
    // The window shows it once the run is over.
    EXPECT_EQ(windowBoxes, std::vector<std::string>{note.substr(10, note.size() - 11)});
    EXPECT_EQ(batch.Out, "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\n"
                         "d.htm\t0\t0\t-\t-\t2\t32\t37\t0\n"
                         "c.htm\t0\t0\t-\t-\t0\t0\t2\t0\n"
                         "b.html\t0\t1\t-\t-\t0\t26\t29\t0\n"
                         "a.htm\t1\t1\t-\t-\t0\t32\t34\t0\n"
                         "total\t1\t2\t-\t-\t2\t90\t102\t0\n");
}

// Started with --pairs, the window opens with its boxes filled from the file, still editable: the
// press runs what the boxes hold then.
TEST(WindowRun, BoxesFilledFromAPairFileStayEditable)
{
    TProgramRun program;
    program.Pages({{"a.htm", "old\tab\n"}});
    program.Start();
    TBoxTexts rows(2 * MaxPairs);
    rows[0] = "old";
    rows[1] = "new";
    rows[4] = "ab";
    rows[5] = "お\tx";
    program.Form().FillBoxes(rows);
    const auto boxes = program.Form().EditBoxes();
    EXPECT_EQ(boxes[0]->text(), "old");
    EXPECT_EQ(boxes[5]->text(), QString::fromUtf8("お\tx"));
    EXPECT_EQ(boxes[2]->text(), "");
    // The user changes row 3 before the press.
    boxes[5]->selectAll();
    QTest::keyClicks(boxes[5], "AB");
    EXPECT_TRUE(program.Press().empty());
    EXPECT_EQ(program.Status(), DoneText);
    EXPECT_EQ(program.Outputs(), Files({{"a.htm", "new\tAB\r\n\r\n"}}));
}

// Started with --code-page auto, a press converts each page in the code page it declares.
TEST(WindowRun, EachPageInTheCodePageItDeclares)
{
    TProgramRun program;
    const TCodePage sjis = TCodePage::FromCodeset("SHIFT_JIS");
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    program.Pages({{"jp.htm", "<meta charset=Shift_JIS>\n" + *sjis.FromUtf8("お知らせ")},
                   {"kr.htm", "<meta charset=euc-kr>\n" + *uhc.FromUtf8("お知らせ")},
                   {"u8.htm", "<p>お知らせ"}});
    program.Start();
    program.Form().EachPageCodePage = true;
    program.Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("新着"));
    EXPECT_TRUE(program.Press().empty());
    EXPECT_EQ(program.Status(), DoneText);
    EXPECT_EQ(program.Outputs(),
              Files({{"jp.htm", "<meta charset=Shift_JIS>\r\n" + *sjis.FromUtf8("新着") + "\r\n"},
                     {"kr.htm", "<meta charset=euc-kr>\r\n" + *uhc.FromUtf8("新着") + "\r\n"},
                     {"u8.htm", "<p>新着\r\n"}}));
}

// Started as from a UTF-8 desktop's menu (LC_ALL=C.UTF-8, no option), the program reads each page
// in its own code page: Japanese typed into the boxes replaces its text in a Shift-JIS page that
// declares nothing and in an EUC-JP page that declares its charset.
TEST(WindowRun, UnderAUtf8LocaleEachPageInItsOwnCodePage)
{
    TProgramRun program;
    struct TLocaleBack {
        ~TLocaleBack() { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }
    } back;
    ASSERT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
    ASSERT_EQ(InitSystemCodePage(), "");
    const TCodePage sjis = *TCodePage::FromName("932");
    const TCodePage euc = *TCodePage::FromName("EUC-JP");
    const std::string text = "当店は二〇〇三年から営業しています。お知らせ：年末年始の営業時間に"
                             "ついてご案内いたします。ご来店をお待ちしております。";
    const std::string eucHead =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">";
    program.Pages({{"sjis.htm", "<p>" + *sjis.FromUtf8(text) + "</p>\n"},
                   {"euc.htm", eucHead + "\n<p>" + *euc.FromUtf8(text) + "</p>\n"}});
    program.Start();
    program.Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("ニュース"));
    program.Type(2, QString::fromUtf8("二〇〇三"), QString::fromUtf8("2003"));
    std::vector<std::string> boxes;
    const std::string notes = OnStderr([&] { boxes = program.Press(); });
    EXPECT_EQ(program.Status(), DoneText);
    const std::string replaced = "当店は2003年から営業しています。ニュース：年末年始の営業時間に"
                                 "ついてご案内いたします。ご来店をお待ちしております。";
    EXPECT_EQ(program.Outputs(),
              Files({{"sjis.htm", "<p>" + *sjis.FromUtf8(replaced) + "</p>\r\n\r\n"},
                     {"euc.htm", eucHead + "\r\n<p>" + *euc.FromUtf8(replaced) + "</p>\r\n\r\n"}}));
    const std::string guessed =
        "sjis.htm: declares no charset; converted in code page 932 (CP932), detected from its "
        "content";
    EXPECT_EQ(notes, "wordmill: " + guessed + "\n");
    // A window user sees it too, once the run is over.
    EXPECT_EQ(boxes, std::vector<std::string>{guessed});
}

// Started with --to utf-8, a press moves each output into UTF-8, and a page that is not valid in
// its code page ends the press there, in the error box.
TEST(WindowRun, OutputsMovedIntoTheCodePageOfTheArguments)
{
    const TCodePage sjis = *TCodePage::FromName("932");
    const std::string jp = "<meta charset=Shift_JIS>\n" + *sjis.FromUtf8("お知らせ");
    struct Case {
        const char* What;
        std::map<std::string, std::string> Pages;
        std::vector<std::string> Boxes;
        std::map<std::string, std::string> Outputs;
    };
    const Case cases[] = {
        {"every page valid",
         {{"jp.htm", jp}, {"u8.htm", "<p>お知らせ"}},
         {},
         {{"jp.htm", "<meta charset=UTF-8>\r\nご案内\r\n"}, {"u8.htm", "<p>ご案内\r\n"}}},
        {"a page that is not",
         {{"a.htm", jp + "\x82"}, {"b.htm", jp}},
         {"a.htm: not valid in code page 932 (CP932) at byte offset 33; it cannot be moved into "
          "code page 65001 (UTF-8), nothing written for it."},
         {{"b.htm", "<meta charset=UTF-8>\r\nご案内\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun program;
        program.Pages(c.Pages);
        program.Start();
        program.Form().EachPageCodePage = true;
        program.Form().Target = *TCodePage::FromName("utf-8");
        program.Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("ご案内"));
        EXPECT_EQ(program.Press(), c.Boxes);
        EXPECT_EQ(program.Outputs(), Files(c.Outputs));
    }
}

// The row a page's code page cannot hold ends the press at that page, in the error box.
TEST(WindowRun, ARowAPageCannotHoldEndsThePressThere)
{
    TProgramRun program;
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    program.Pages({{"a.htm", "<meta charset=euc-kr>\n" + *uhc.FromUtf8("お知らせ")},
                   {"b.htm", "<p>お知らせ"}});
    program.Start();
    program.Form().EachPageCodePage = true;
    program.Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("ご案内"));
    EXPECT_EQ(program.Press(),
              std::vector<std::string>{"Row 1, replacement text (Edit2): it holds a character "
                                       "that code page 949 cannot hold, the code page of a.htm."});
    EXPECT_EQ(program.Outputs(), Files({{"b.htm", "<p>ご案内\r\n"}}));
    program.ExpectItGoesOn();
}
