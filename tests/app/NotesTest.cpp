// The notes of a run on stderr, from the window and from --batch alike: pages left out by the
// cap, and of many pages that declare another charset the first five, then one line with the
// count, before an error too; rows that replaced nothing anywhere. The window shows them in a box
// once the run is over.

#include "run/RunNotes.h"
#include "run/RunReport.h"
#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/StderrCapture.h"

#include <QMessageBox>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const char* const LeftOutLine = " more pages are left out: a run takes the first 500 in byte order "
                                "of their names\n";

std::string CharsetNote(const std::string& name)
{
    return "wordmill: " + name +
           ": declares charset EUC-JP, but the code page in use is 65001 (UTF-8); converted byte "
           "for byte all the same\n";
}

// Pages p1.htm to pN.htm that declare EUC-JP, each with an "old" to replace.
std::map<std::string, std::string> CharsetPages(int count)
{
    std::map<std::string, std::string> pages;
    for (int i = 1; i <= count; ++i)
        pages["p" + std::to_string(i) + ".htm"] = "<meta charset=\"EUC-JP\">\nold\n";
    return pages;
}

// The notes of the eight pages of CharsetPages(8), as a run handles them, the last listed first.
const std::string EightPagesNoted = CharsetNote("p8.htm") + CharsetNote("p7.htm") +
                                    CharsetNote("p6.htm") + CharsetNote("p5.htm") +
                                    CharsetNote("p4.htm") +
                                    "wordmill: 3 more pages declare another charset; converted "
                                    "byte for byte all the same\n";

// What the window's notes box shows of notes said on stderr: the same lines without the
// program's name.
std::string Shown(const std::string& said)
{
    std::string shown;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        shown += (shown.empty() ? "" : "\n") + line.substr(std::string("wordmill: ").size());
    return shown;
}

} // namespace

TEST(RunNotes, SaysTheFirstPageNotesThenTheirCount)
{
    struct Case {
        std::size_t LeftOut;
        int PageNotes;
        std::string Said;
    };
    auto notes = [](int from, int to) {
        std::string said;
        for (int i = from; i <= to; ++i)
            said += "wordmill: note " + std::to_string(i) + "\n";
        return said;
    };
    const Case cases[] = {
        {0, 0, ""},
        {3, 0, "wordmill: 3" + std::string(LeftOutLine)},
        {0, 1, notes(1, 1)},
        {0, 5, notes(1, 5)},
        {0, 6,
         notes(1, 5) +
             "wordmill: 1 more page declares another charset; converted byte for byte all the "
             "same\n"},
        {1, 500,
         "wordmill: 1" + std::string(LeftOutLine) + notes(1, 5) +
             "wordmill: 495 more pages declare another charset; converted byte for byte all the "
             "same\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.LeftOut) + " left out, " + std::to_string(c.PageNotes) +
                     " page notes");
        for (const bool finished : {true, false}) {
            SCOPED_TRACE(finished ? "finished" : "ended by its destructor");
            std::ostringstream err;
            {
                TRunNotes runNotes(err);
                runNotes.LeftOut(c.LeftOut);
                for (int i = 1; i <= c.PageNotes; ++i)
                    runNotes.PageNote("note " + std::to_string(i));
                // Said once, however often asked.
                if (finished) {
                    runNotes.Finish();
                    runNotes.Finish();
                }
            }
            EXPECT_EQ(err.str(), c.Said);
        }
    }
}

TEST(RunNotes, BatchSaysTheFirstCharsetNotesThenTheCount)
{
    struct Case {
        const char* What;
        bool Locked; // a.htm, handled last, held by another program: the run ends in an error
        int Status;
        std::string Error; // said after the count; empty where the run ends well
    };
    const Case cases[] = {
        {"a run that ends well", false, 0, ""},
        {"a run that ends in an error", true, 1, "ﾌｧｲﾙ a.htm は開けません.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        for (const auto& [name, bytes] : CharsetPages(8))
            WriteBytes(dir / name, bytes);
        WriteBytes(dir / "a.htm", "old\n");
        std::unique_ptr<TLockingChild> lock;
        if (c.Locked)
            lock = std::make_unique<TLockingChild>(dir / "a.htm");
        // One code page for every page: under the tests' UTF-8 locale each page would have its own.
        const TProgramResult run =
            RunProgram(WORDMILL_BINARY, {"--batch", "--code-page", "utf-8", "--pair", "old", "new"},
                       dir.Path().string(), ShellEnvironment());
        EXPECT_EQ(run.Status, c.Status);
        // The count comes as the run ends, before the error; what is said of the error's cause
        // may follow it.
        if (c.Error.empty()) {
            EXPECT_EQ(run.Err, EightPagesNoted);
        } else {
            EXPECT_EQ(run.Err.substr(0, EightPagesNoted.size()), EightPagesNoted) << run.Err;
            EXPECT_NE(run.Err.find(c.Error, EightPagesNoted.size()), std::string::npos) << run.Err;
        }
        EXPECT_EQ(ReadBytes(dir / "NewFile/p1.htm"), "<meta charset=\"EUC-JP\">\r\nnew\r\n\r\n");
    }
}

TEST(RunNotes, TheWindowSaysThePagesLeftOut)
{
    TProgramRun program;
    for (int i = 0; i < 502; ++i)
        program.Page("p" + std::to_string(1000 + i) + ".htm", "x");
    EXPECT_EQ(OnStderr([&] { program.Start(); }), "wordmill: 2" + std::string(LeftOutLine));
    EXPECT_EQ(program.Status(), "HTML File Count : 500");
}

TEST(RunNotes, TheWindowSaysTheFirstCharsetNotesThenTheCount)
{
    struct Case {
        const char* What;
        bool Locked; // a.htm, handled last, held by another program: the run ends in an error
        std::vector<std::string> Boxes;
    };
    const Case cases[] = {
        {"a run that ends well", false, {Shown(EightPagesNoted)}},
        // The error box says it; the notes of the pages before it stay on stderr.
        {"a run that ends in an error", true, {"ﾌｧｲﾙ a.htm は開けません."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun program;
        program.Pages(CharsetPages(8));
        program.Page("a.htm", "old\n");
        std::unique_ptr<TLockingChild> lock;
        if (c.Locked)
            lock = std::make_unique<TLockingChild>(program.At("a.htm"));
        program.Start();
        program.Type(1, "old", "new");
        std::vector<std::string> boxes;
        const std::string said = OnStderr([&] { boxes = program.Press(); });
        // The count comes as the run ends, before the error box; what is said of the error
        // itself may follow.
        if (c.Locked)
            EXPECT_EQ(said.substr(0, EightPagesNoted.size()), EightPagesNoted) << said;
        else
            EXPECT_EQ(said, EightPagesNoted);
        EXPECT_EQ(boxes, c.Boxes);
    }
}

TEST(RunNotes, SaysTheFirstCutNotesThenTheirCount)
{
    const TPairRows rows = {2, 5};
    auto cutPage = [](int i, std::size_t first, std::size_t second) {
        TPageReport page;
        page.Name = "p" + std::to_string(i) + ".htm";
        page.CodePage = "932";
        page.Cuts = {first, second};
        return page;
    };
    std::ostringstream err;
    {
        TRunNotes notes(err);
        notes.CutNote(cutPage(1, 0, 0), rows, 2); // nothing to say
        notes.CutNote(cutPage(2, 1, 0), rows, 2);
        notes.PageNote("a charset note");
        notes.CutNote(cutPage(3, 2, 3), rows, 2);
        for (int i = 4; i <= 9; ++i)
            notes.CutNote(cutPage(i, 0, 1), rows, 2);
    }
    const std::string same = "; replaced byte for byte all the same\n";
    EXPECT_EQ(
        err.str(),
        "wordmill: p2.htm: 1 match cuts a two-byte character of code page 932 (row 2: 1)" + same +
            "wordmill: a charset note\n" +
            "wordmill: p3.htm: 5 matches cut a two-byte character of code page 932 (row 2: "
            "2, row 5: 3)" +
            same +
            "wordmill: p4.htm: 1 match cuts a two-byte character of code page 932 (row 5: 1)" +
            same +
            "wordmill: p5.htm: 1 match cuts a two-byte character of code page 932 (row 5: 1)" +
            same +
            "wordmill: p6.htm: 1 match cuts a two-byte character of code page 932 (row 5: 1)" +
            same + "wordmill: 3 more pages have matches that cut a two-byte character" + same);
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
}

TEST(RunNotes, TheWindowNotesMatchesThatCutACharacter)
{
    TProgramRun program;
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const std::string table = *SystemCodePage().FromUtf8("表");
    program.Pages({{"a.htm", table + "\n"}, {"b.htm", "\\"}});
    program.Start();
    program.Type(2, "\\", "/");
    std::vector<std::string> boxes;
    const std::string said = OnStderr([&] { boxes = program.Press(); });
    EXPECT_EQ(said, "wordmill: a.htm: 1 match cuts a two-byte character of code page 932 (row 2: "
                    "1); replaced byte for byte all the same\n");
    EXPECT_EQ(boxes, std::vector<std::string>{Shown(said)});
    EXPECT_EQ(program.Outputs(), Files({{"a.htm", "\x95/\r\n\r\n"}, {"b.htm", "/\r\n"}}));
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
}

TEST(RunNotes, TheWindowShowsTheRunsNotesOnceItIsOver)
{
    struct Case {
        const char* What;
        std::map<std::string, std::string> Pages;
        std::vector<std::pair<const char*, const char*>> Rows; // row 1 first; "" leaves a row out
        std::string Said;                                      // on stderr while the run works
        std::string Box;                                       // the notes box; empty: none comes
    };
    std::map<std::string, std::string> many;
    for (int i = 0; i < 503; ++i)
        many["p" + std::to_string(1000 + i) + ".htm"] = "old";
    const std::string charsetNote = CharsetNote("b.htm");
    const Case cases[] = {
        {"a run with nothing to note", {{"a.htm", "old\n"}}, {{"old", "new"}}, "", ""},
        {"a page that declares another charset",
         {{"a.htm", "old\n"}, {"b.htm", "<meta charset=\"EUC-JP\">\nold\n"}},
         {{"old", "new"}},
         charsetNote,
         Shown(charsetNote)},
        {"rows that replaced nothing on any page",
         {{"a.htm", "old\n"}, {"b.htm", "older\n"}},
         {{"\xe3\x81\x8a\xe7\x9f\xa5", "x"}, {"old", "new"}, {"", ""}, {"zz", "c"}},
         "wordmill: row 1 (\"\xe3\x81\x8a\xe7\x9f\xa5\") replaced nothing on any page\n"
         "wordmill: row 4 (\"zz\") replaced nothing on any page\n",
         "row 1 (\"\xe3\x81\x8a\xe7\x9f\xa5\") replaced nothing on any page\n"
         "row 4 (\"zz\") replaced nothing on any page"},
        // Said once, when the window lists the pages, and shown with the run's notes.
        {"pages left out past the cap",
         many,
         {{"old", "new"}},
         "",
         "3" + std::string(LeftOutLine).substr(0, std::string(LeftOutLine).size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun program;
        program.Pages(c.Pages);
        OnStderr([&] { program.Start(); });
        for (std::size_t i = 0; i < c.Rows.size(); ++i) {
            if (*c.Rows[i].first)
                program.Type(static_cast<int>(i + 1), QString::fromUtf8(c.Rows[i].first),
                             QString::fromUtf8(c.Rows[i].second));
        }
        std::vector<TSeenBox> boxes;
        const std::string said = OnStderr([&] { boxes = program.PressSeeing(); });
        EXPECT_EQ(said, c.Said);
        if (c.Box.empty()) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, c.Box);
        EXPECT_EQ(boxes[0].Informative, "");
        EXPECT_EQ(boxes[0].Title, "notes_tests");
        EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
        EXPECT_EQ(boxes[0].Buttons, 1);
        EXPECT_TRUE(boxes[0].Modal);
        // Once the run is over, and the status line says so.
        EXPECT_EQ(boxes[0].Looked, DoneText);
    }
}

// A pair file of more rows than the window has: the boxes take the first five, and the window
// says which rows it left out, at once on stderr and with the run's notes; the run is that of the
// boxes.
TEST(RunNotes, TheWindowSaysTheRowsOfAPairFileItLeavesOut)
{
    TProgramRun program;
    program.Pages({{"a.htm", "abcdefg\n"}});
    OnStderr([&] { program.Start(); });
    TBoxTexts rows;
    for (const char* letter : {"a", "b", "c", "d", "e", "f", "g"})
        rows.insert(rows.end(), {letter, "x"});
    const std::string note = RowsPastWindowText(rows, "rows.txt");
    EXPECT_EQ(note, "rows.txt holds 7 rows, and the window has 5: rows 6 to 7 are left out "
                    "(--batch takes them all)");
    EXPECT_EQ(OnStderr([&] { program.Form().FillBoxes(rows, note); }), "wordmill: " + note + "\n");
    EXPECT_EQ(program.Form().EditBoxes()[8]->text(), "e");
    std::vector<TSeenBox> boxes;
    EXPECT_EQ(OnStderr([&] { boxes = program.PressSeeing(); }), "");
    EXPECT_EQ(program.Outputs(), Files({{"a.htm", "xxxxxfg\r\n\r\n"}}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, note);
}

TEST(RunNotes, BatchSaysTheRowsThatReplacedNothing)
{
    struct Case {
        const char* What;
        std::vector<std::string> Pairs;
        bool Locked; // a.htm, handled last, held by another program: the run ends in an error
        int Status;
        std::string Err;
    };
    const Case cases[] = {
        {"every row replaced something", {"--pair", "old", "new"}, false, 0, ""},
        {"a row replaced nothing on any page",
         {"--pair", "old", "new", "--pair", "gone", "x"},
         false,
         0,
         "wordmill: row 2 (\"gone\") replaced nothing on any page\n"},
        {"a dry run says the same",
         {"--dry-run", "--pair", "gone", "x", "--pair", "", "", "--pair", "old", "new"},
         false,
         0,
         "wordmill: row 1 (\"gone\") replaced nothing on any page\n"},
        // A tab cannot break the line: it is shown as its picture.
        {"a row with a tab",
         {"--pair", "old", "new", "--pair", "a\tb", "c"},
         false,
         0,
         "wordmill: row 2 (\"a\xe2\x90\x89"
         "b\") replaced nothing on any page\n"},
        // Of a long text, the first 40 characters name it.
        {"a row with a long text",
         {"--pair", "old", "new", "--pair", std::string(39, 'x') + "\xe3\x81\x82\xe3\x81\x84z",
          "c"},
         false,
         0,
         "wordmill: row 2 (\"" + std::string(39, 'x') +
             "\xe3\x81\x82...\") replaced nothing on any page\n"},
        {"a row of exactly 40 characters",
         {"--pair", "old", "new", "--pair", std::string(39, 'x') + "\xe3\x81\x82", "c"},
         false,
         0,
         "wordmill: row 2 (\"" + std::string(39, 'x') +
             "\xe3\x81\x82\") replaced nothing on any page\n"},
        // Only the start of a text is shown, so only its start is read: characters of four
        // bytes fill it, and one more tells that the text goes on.
        {"a row of 41 characters of four bytes, and more",
         {"--pair", "old", "new", "--pair", Repeated("\xf0\x9f\x98\x80", 41) + "z", "c"},
         false,
         0,
         "wordmill: row 2 (\"" + Repeated("\xf0\x9f\x98\x80", 40) +
             "...\") replaced nothing on any page\n"},
        {"a row of exactly 40 characters of four bytes",
         {"--pair", "old", "new", "--pair", Repeated("\xf0\x9f\x98\x80", 40), "c"},
         false,
         0,
         "wordmill: row 2 (\"" + Repeated("\xf0\x9f\x98\x80", 40) +
             "\") replaced nothing on any page\n"},
        // A run that stops at an error did not see every page: no row is said to miss.
        {"a run that ends in an error",
         {"--pair", "gone", "x"},
         true,
         1,
         "ﾌｧｲﾙ a.htm は開けません.\nwordmill: a.htm: locked by another program\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "a.htm", "old\n");
        WriteBytes(dir / "b.htm", "bold\n");
        std::unique_ptr<TLockingChild> lock;
        if (c.Locked)
            lock = std::make_unique<TLockingChild>(dir / "a.htm");
        std::vector<std::string> arguments = {"--batch"};
        arguments.insert(arguments.end(), c.Pairs.begin(), c.Pairs.end());
        const TProgramResult run =
            RunProgram(WORDMILL_BINARY, arguments, dir.Path().string(), ShellEnvironment());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
    }
}
