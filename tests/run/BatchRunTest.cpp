// The run of one press, driven as the window and --batch drive it: the pages listed, the rows
// collected, TBatchRun over the list with the test's capacity.

#include "run/BatchRun.h"
#include "conversion/ReplaceEngine.h"
#include "conversion/RowByRow.h"
#include "conversion/RowSet.h"
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/FolderWatch.h"
#include "support/Hex.h"
#include "support/RunFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using TFiles = std::map<std::string, std::string>;

class BatchRun : public ::testing::Test, public TRunFolder {};

// The names of the pages a run reported, in its order.
std::vector<std::string> Names(const TRunOutcome& outcome)
{
    std::vector<std::string> names;
    for (const TPageReport& page : outcome.Done)
        names.push_back(page.Name);
    return names;
}

// The engine's pairs of the rows, row 1 first, each text in the code page.
std::vector<TReplacePair> PairsOf(const TRows& rows, const TCodePage& codePage)
{
    std::vector<TReplacePair> pairs;
    for (const auto& [search, replacement] : rows)
        pairs.emplace_back(*codePage.FromUtf8(search), *codePage.FromUtf8(replacement));
    return pairs;
}

// Pages this large take a second thread into the run; the small ones are done on one.
const std::string Padding(20000, '.');

// The outputs a case expects, for pages padded at their end: a converted output (ending in the
// CR LF the conversion adds) has the padding before that line break.
TFiles Padded(TFiles outputs, const std::string& padding)
{
    for (auto& [name, bytes] : outputs) {
        if (bytes.ends_with("\r\n"))
            bytes.insert(bytes.size() - 2, padding);
    }
    return outputs;
}

} // namespace

TEST_F(BatchRun, ConvertsEveryListedFile)
{
    Pages({{"a.htm", "x1\ny"}, {"b.htm", "xx\r\n"}, {"c.html", ""}});
    const TRunOutcome outcome = RunPages({{"x", "Z"}});
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(Outputs(),
              Files({{"a.htm", "Z1\r\ny\r\n"}, {"b.htm", "ZZ\r\n\r\n"}, {"c.html", "\r\n"}}));
    EXPECT_EQ(Names(outcome), (std::vector<std::string>{"c.html", "b.htm", "a.htm"}));
}

TEST_F(BatchRun, OutputFolderCases)
{
    struct Case {
        const char* What;
        std::function<void(const TRunFolder&)> Prepare;
        std::string Error;
        TFiles Outputs;
    };
    const Case cases[] = {
        {"missing", [](const TRunFolder&) {}, "", {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}}},
        {"empty",
         [](const TRunFolder& r) { std::filesystem::create_directory(r.At("NewFile")); },
         "",
         {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}}},
        {"holding other files",
         [](const TRunFolder& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             WriteBytes(r.At("NewFile/other.htm"), "keep me");
             WriteBytes(r.At("NewFile/a.htm"), std::string(1000, 'o'));
         },
         "",
         {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}, {"other.htm", "keep me"}}},
        {"a plain file",
         [](const TRunFolder& r) { WriteBytes(r.At("NewFile"), "not a folder"); },
         "ﾌｧｲﾙ ./NewFile/c.htm を作成できません",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.Pages({{"a.htm", "a"}, {"c.htm", "c"}});
        c.Prepare(run);
        EXPECT_EQ(run.RunPages({{"a", "b"}}).Error, c.Error);
        EXPECT_EQ(run.Outputs(), Files(c.Outputs));
        if (!std::filesystem::is_directory(run.At("NewFile"))) {
            EXPECT_EQ(ReadBytes(run.At("NewFile")), "not a folder");
        }
    }
}

TEST_F(BatchRun, FilesGoLastListedFirstEachWholeBeforeTheNext)
{
    // Small pages go on one thread; with larger ones a second thread converts the next page
    // while the first writes, and the first page, the largest, takes long to write.
    const std::string large(4 << 20, '.');
    for (const auto& [first, others] :
         {std::pair(std::string(), std::string()), std::pair(large, Padding)}) {
        SCOPED_TRACE(first.size());
        std::filesystem::remove_all(At("NewFile"));
        Pages({{"1one.htm", "one" + others},
               {"2two.htm", "two" + others},
               {"3three.htm", "three" + first}});
        Scan();
        std::filesystem::create_directory(At("NewFile"));
        // An output is written without a name and named once it is whole: the names come in
        // order, and none is ever opened.
        TFolderWatch watch(At("NewFile"), IN_CREATE | IN_MOVED_TO | IN_OPEN);
        const TRunOutcome outcome = RunPages({{"o", "0"}});
        EXPECT_EQ(outcome.Error, "");

        const std::vector<std::string> events = watch.Events();
        EXPECT_EQ(events, (std::vector<std::string>{"named 3three.htm", "named 2two.htm",
                                                    "named 1one.htm"}));
        EXPECT_EQ(Names(outcome), (std::vector<std::string>{"3three.htm", "2two.htm", "1one.htm"}));
        EXPECT_EQ(Outputs(), Files({{"1one.htm", "0ne" + others + "\r\n"},
                                    {"2two.htm", "tw0" + others + "\r\n"},
                                    {"3three.htm", "three" + first + "\r\n"}}));
    }
}

TEST_F(BatchRun, AnErrorEndsTheRunWhereItStands)
{
    struct Case {
        const char* What;
        // What happens after the pages are listed, before the run.
        std::function<std::unique_ptr<TLockingChild>(const TRunFolder&)> Break;
        std::string Error;
        TFiles Outputs;
    };
    const Case cases[] = {
        {"a listed file removed",
         [](const TRunFolder& r) {
             std::filesystem::remove(r.At("2two.htm"));
             return nullptr;
         },
         "ﾌｧｲﾙ 2two.htm は開けません",
         {{"3three.htm", "thrEE\r\n"}}},
        {"a listed file held by another program",
         [](const TRunFolder& r) { return std::make_unique<TLockingChild>(r.At("2two.htm")); },
         "ﾌｧｲﾙ 2two.htm は開けません",
         {{"3three.htm", "thrEE\r\n"}}},
        {"an output held by another program",
         [](const TRunFolder& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             WriteBytes(r.At("NewFile/2two.htm"), "old two");
             WriteBytes(r.At("NewFile/1one.htm"), "old one");
             return std::make_unique<TLockingChild>(r.At("NewFile/2two.htm"));
         },
         "ﾌｧｲﾙ ./NewFile/2two.htm を作成できません",
         {{"1one.htm", "old one"}, {"2two.htm", "old two"}, {"3three.htm", "thrEE\r\n"}}},
        // The next page may be read while an output is still being written; the error of the
        // earlier page is still the one the run ends with.
        {"an output held, and the page after it gone",
         [](const TRunFolder& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             WriteBytes(r.At("NewFile/2two.htm"), "old two");
             std::filesystem::remove(r.At("1one.htm"));
             return std::make_unique<TLockingChild>(r.At("NewFile/2two.htm"));
         },
         "ﾌｧｲﾙ ./NewFile/2two.htm を作成できません",
         {{"2two.htm", "old two"}, {"3three.htm", "thrEE\r\n"}}},
    };
    for (const auto& c : cases) {
        for (const std::string& padding : {std::string(), Padding}) {
            SCOPED_TRACE(c.What + (" with pages of " + std::to_string(padding.size() + 3)) +
                         " bytes");
            TRunFolder run;
            run.Pages({{"1one.htm", "one" + padding},
                       {"2two.htm", "two" + padding},
                       {"3three.htm", "three" + padding}});
            run.Scan();
            const auto holder = c.Break(run);
            const TRunOutcome outcome = run.RunPages({{"e", "E"}});
            EXPECT_EQ(outcome.Error, c.Error);
            EXPECT_EQ(run.Outputs(), Files(Padded(c.Outputs, padding)));
            // Only the page written before the error is reported done.
            EXPECT_EQ(Names(outcome), std::vector<std::string>{"3three.htm"});
        }
    }
}

TEST_F(BatchRun, TextGrowingPastTheCapacityIsAnError)
{
    Pages({{"a.htm", "aab"}, {"b.htm", "b"}});
    EXPECT_EQ(RunPages({{"ab", "bbaa"}}, 64).Error, "文字列の大きさが ﾒﾓ の制限を越えました");
    EXPECT_EQ(Outputs(), Files({{"b.htm", "b\r\n"}}));
}

TEST_F(BatchRun, PageLargerThanTheCapacityGetsNoOutput)
{
    Pages({{"a.htm", "small"}, {"b.htm", "far too large"}, {"c.htm", "tiny"}});
    EXPECT_EQ(RunPages({{"a", "A"}}, 8).Error, "文字列の大きさが ﾒﾓ の制限を越えました");
    EXPECT_EQ(Outputs(), Files({{"c.htm", "tiny\r\n"}}));
}

TEST_F(BatchRun, NoSourceIsReachedThroughALink)
{
    struct Case {
        const char* What;
        std::function<void(const TRunFolder&)> Prepare;
    };
    const Case cases[] = {
        {"NewFile is a link to the working folder",
         [](const TRunFolder& r) {
             std::filesystem::create_directory_symlink(r.Work, r.At("NewFile"));
         }},
        {"a hard link in NewFile to a source",
         [](const TRunFolder& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             std::filesystem::create_hard_link(r.At("b.htm"), r.At("NewFile/b.htm"));
         }},
        {"a symbolic link in NewFile",
         [](const TRunFolder& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             std::filesystem::create_symlink(r.At("a.htm"), r.At("NewFile/b.htm"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.Pages({{"a.htm", "aaa"}, {"b.htm", "bab"}});
        c.Prepare(run);
        EXPECT_EQ(run.RunPages({{"a", "X"}}).Error, "ﾌｧｲﾙ ./NewFile/b.htm を作成できません");
        EXPECT_EQ(ReadBytes(run.At("a.htm")), "aaa");
        EXPECT_EQ(ReadBytes(run.At("b.htm")), "bab");
    }
}

TEST_F(BatchRun, NoOutputIsWrittenThroughAnotherName)
{
    struct Case {
        const char* What;
        TFiles Pages;
        std::string Other; // never listed, hard-linked as the output
        std::string Output;
    };
    // 501 pages: the last in byte order is left out of the list, and the first output written
    // is the one of the last listed.
    TFiles many;
    for (int i = 0; i <= 500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.htm", i);
        many[name] = "page " + std::to_string(i);
    }
    const Case cases[] = {
        {"a hidden page", {{"a.htm", "a"}, {".draft.htm", "a draft"}}, ".draft.htm", "a.htm"},
        {"the 501st page", many, "p500.htm", "p499.htm"},
        {"a file that is no page", {{"a.htm", "a"}, {"notes.txt", "a note"}}, "notes.txt", "a.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.Pages(c.Pages);
        std::filesystem::create_directory(run.At("NewFile"));
        std::filesystem::create_hard_link(run.At(c.Other), run.At("NewFile/" + c.Output));
        ASSERT_EQ(run.Scan(), static_cast<std::int32_t>(c.Pages.size() - 1));
        EXPECT_EQ(run.RunPages({{"a", "X"}}).Error,
                  "ﾌｧｲﾙ ./NewFile/" + c.Output + " を作成できません");
        EXPECT_EQ(ReadBytes(run.At(c.Other)), c.Pages.at(c.Other));
    }
}

TEST_F(BatchRun, ShiftJisPagesWithAJapanesePair)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const std::string notice = *cp.FromUtf8("お知らせ");
    const std::string guide = *cp.FromUtf8("ご案内");
    // 0x82 0xA8 is "お"; its trail byte must not be taken for anything else.
    Pages({{"news.htm", "<h1>" + notice + "</h1>\n<p>" + notice + "\x82\r</p>"},
           {"plain.htm", "Copyright 2003\r\n"}});
    EXPECT_EQ(RunPages({{"お知らせ", "ご案内"}, {"2003", "2026"}}).Error, "");
    EXPECT_EQ(Outputs(),
              Files({{"news.htm", "<h1>" + guide + "</h1>\r\n<p>" + guide + "\x82\r</p>\r\n"},
                     {"plain.htm", "Copyright 2026\r\n\r\n"}}));
}

TEST_F(BatchRun, TheExamplePages)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const std::filesystem::path examples = WORDMILL_EXAMPLES_DIR;
    for (const auto& e : std::filesystem::directory_iterator(examples))
        std::filesystem::copy_file(e.path(), std::filesystem::path(Work) / e.path().filename());
    EXPECT_EQ(Scan(), 3);
    EXPECT_EQ(RunPages({{"Copyright 2003", "Copyright 2026"}, {"お知らせ", "ご案内"}}).Error, "");
    const TTree outputs = Outputs();
    ASSERT_EQ(outputs.size(), 3u);
    for (const auto& [name, entry] : outputs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(entry.rfind("file ", 0), 0u);
        const std::string bytes = entry.substr(5);
        const std::string source = ReadBytes(At(name));
        EXPECT_EQ(bytes.find("Copyright 2003"), std::string::npos);
        EXPECT_NE(bytes.find("Copyright 2026"), std::string::npos);
        EXPECT_EQ(bytes.find(*cp.FromUtf8("お知らせ")), std::string::npos);
        // Every line break is CR LF, and there is one more than the source had lines. A byte
        // that the code page takes for a lead byte where the page means something else would
        // take a CR along and leave CR CR LF behind.
        std::size_t breaks = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(bytes[i - 1], '\r') << "LF at " << i;
            }
            if (bytes[i] == '\r') {
                ASSERT_LT(i + 1, bytes.size());
                EXPECT_EQ(bytes[i + 1], '\n') << "CR at " << i;
                ++breaks;
            }
        }
        std::size_t sourceBreaks = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
            if (source[i] == '\r' || source[i] == '\n')
                ++sourceBreaks;
        }
        EXPECT_EQ(breaks, sourceBreaks + 1);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
    EXPECT_NE(outputs.at("oshirase.htm").find(*cp.FromUtf8("株式会社サンプルのご案内")),
              std::string::npos);
    // Every example is written in the code page it is run in, the price list included.
    EXPECT_NE(outputs.at("prices.htm").find(*cp.FromUtf8("価格表</h1>\r\n<p>Tea: ￥300")),
              std::string::npos);
}

// A page goes in one walk when the pairs allow it and it is small beside the capacity, and row by
// row otherwise; which way a page took must never show in what the run writes. The same pages
// and pairs are run with the default capacity, where every page is walked, and with one below
// twice each page's size, where every page goes row by row.
TEST_F(BatchRun, OneWalkWritesWhatRowByRowWrites)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const std::string notice = *cp.FromUtf8("お知らせ");
    // Each page padded to 800 bytes; the pairs grow none of them by more than 400.
    auto padded = [](std::string page) {
        page.resize(800, '.');
        return page;
    };
    // 0x82 before a line break is a lead byte of this code page and keeps the break from being
    // one; rows 1 and 2 overlap on "x", so they meet on "zxy", and row 4 makes row 2's "zx".
    Pages({{"breaks.htm", padded("a\rb\nc\r\nd\n\re\x82\nf\x82\r\ng")},
           {"rows.htm", padded("xy zx xyxy " + notice + "\n" + notice + "x\r")},
           {"meet.htm", padded("zxy zxxy\nzx")},
           {"made.htm", padded("zwx")},
           {"none.htm", padded("")},
           // A charset is looked for where a load's text has it: in the first 1024 bytes with
           // the line breaks made CR LF, which push this one's out.
           {"late.htm", std::string(40, '\n') + std::string(950, '.') + "<meta charset=EUC-JP>"},
           {"early.htm", padded("\n\n<meta charset=EUC-JP>")}});
    const TRows rows = {{"xy", "YY"}, {"zx", "q"}, {"お知らせ", "ご案内"}, {"w", "z"}};
    const TRowSet rowSet(PairsOf(rows, cp), cp.LeadByteSet());
    ASSERT_TRUE(rowSet.Walkable() && rowSet.CouldMeet())
        << "these rows must be walked, with pages checked";
    std::map<std::size_t, TTree> written;
    std::map<std::size_t, std::vector<std::string>> notes;
    for (const std::size_t capacity : {std::size_t{1590}, TDocumentBuffer::DefaultCapacity}) {
        std::filesystem::remove_all(At("NewFile"));
        const TRunOutcome outcome = RunPages(rows, capacity);
        EXPECT_EQ(outcome.Error, "") << "capacity " << capacity;
        written[capacity] = Outputs();
        notes[capacity] = outcome.Notes;
    }
    ASSERT_EQ(written.begin()->second.size(), 7u);
    EXPECT_EQ(written.begin()->second, written.rbegin()->second);
    for (const auto& [capacity, said] : notes) {
        EXPECT_EQ(said,
                  std::vector<std::string>{
                      "early.htm: declares charset EUC-JP, but the code page in use is 932 "
                      "(CP932); converted byte for byte all the same"})
            << "capacity " << capacity;
    }
}

// A large page is read and walked a piece at a time, cut behind line breaks; a line longer than a
// piece is cut behind a byte that no search text holds, or, with no such byte, read whole; where
// the rows meet on a line, that line goes row by row. Each way writes the row-by-row bytes.
TEST_F(BatchRun, ALargePageGoesInPiecesWithTheSameBytes)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const std::string notice = *cp.FromUtf8("お知らせ");
    // Lines of every kind of break, lead bytes before breaks, and the rows' texts.
    std::string lines;
    for (int i = 0; lines.size() < (1 << 20); ++i) {
        lines += "<p>" + notice + " line " + std::to_string(i) + " xy zx";
        lines += i % 5 == 0 ? "\r" : i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\x82\n" : "\n";
    }
    auto large = [&](const std::string& middle) {
        std::string page;
        while (page.size() < (std::size_t{33} << 20))
            page += lines;
        return page.insert(page.size() / 2, middle);
    };
    struct Case {
        const char* What;
        std::string Page;
        TRows Rows;
    };
    const Case cases[] = {
        {"in pieces", large(""), {{"お知らせ", "ご案内"}, {"xy", "YY"}, {"line", "Line"}}},
        {"rows that meet on it", large("zxy"), {{"xy", "YY"}, {"zx", "q"}}},
        {"9 MiB without a line break", large(std::string(9 << 20, '.')), {{"xy", "YY"}}},
        {"9 MiB of a letter that a search text holds, without a line break",
         large(std::string(9 << 20, 'x')),
         {{"xy", "YY"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(At("NewFile"));
        Pages({{"big.htm", c.Page}});
        const AnsiString expected = ConvertRowByRow(c.Page, PairsOf(c.Rows, cp), cp.LeadByteSet(),
                                                    TDocumentBuffer::DefaultCapacity);
        EXPECT_EQ(RunPages(c.Rows).Error, "");
        const std::string written = ReadBytes(At("NewFile/big.htm"));
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the output differs from row by row";
    }
}

// A large page goes into its output a piece at a time; where it fails on the way (its
// output passes the capacity, the output is refused) nothing of it takes the output's name: an
// old output stays as it was, a missing one missing, and the error is the one the page would
// have met held whole.
TEST_F(BatchRun, ALargePageThatFailsOnTheWayLeavesItsOldOutput)
{
    std::string page;
    for (int i = 0; page.size() < (std::size_t{33} << 20); ++i)
        page += "<p>line " + std::to_string(i) + "</p>\n";
    struct Case {
        const char* What;
        TRows Rows;
        std::size_t Capacity;
        bool Folder; // a folder in the output's place
        std::string Error;
    };
    const Case cases[] = {
        {"its output passes the capacity",
         {{"line", "a longer line"}},
         page.size() * 3 / 2,
         false,
         "文字列の大きさが ﾒﾓ の制限を越えました"},
        {"its output refused",
         {{"line", "Line"}},
         TDocumentBuffer::DefaultCapacity,
         true,
         "ﾌｧｲﾙ ./NewFile/big.htm を作成できません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(At("NewFile"));
        Pages({{"big.htm", page}});
        std::filesystem::create_directory(At("NewFile"));
        if (c.Folder)
            std::filesystem::create_directory(At("NewFile/big.htm"));
        else
            WriteBytes(At("NewFile/big.htm"), "the old output");
        EXPECT_EQ(RunPages(c.Rows, c.Capacity).Error, c.Error);
        const TTree left =
            c.Folder ? TTree{{"big.htm", "folder"}} : Files({{"big.htm", "the old output"}});
        EXPECT_EQ(Outputs(), left);
    }
}

// A dry run goes through every page as a run does and reports what it would write, but makes
// and writes nothing.
TEST_F(BatchRun, DryRunReportsWhatARunWritesAndWritesNothing)
{
    Pages({{"a.htm", "banana\n"}, {"b.htm", "ananas"}});
    const TRunOutcome dry = RunPages({{"ana", "a"}}, TDocumentBuffer::DefaultCapacity, true);
    EXPECT_EQ(dry.Error, "");
    EXPECT_FALSE(std::filesystem::exists(At("NewFile")));
    const TRunOutcome real = RunPages({{"ana", "a"}});
    EXPECT_EQ(real.Error, "");
    EXPECT_EQ(Outputs(), Files({{"a.htm", "ba\r\n\r\n"}, {"b.htm", "as\r\n"}}));
    ASSERT_EQ(dry.Done.size(), 2u);
    ASSERT_EQ(real.Done.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(real.Done[i].Name);
        EXPECT_EQ(dry.Done[i].Name, real.Done[i].Name);
        EXPECT_EQ(dry.Done[i].Replacements, real.Done[i].Replacements);
        EXPECT_EQ(dry.Done[i].BytesRead, real.Done[i].BytesRead);
        EXPECT_EQ(dry.Done[i].BytesOut, real.Done[i].BytesOut);
    }
}

// A match that begins on the second byte of a two-byte character, or ends on the first byte of
// one, is made as the byte rule makes it, and counted for its row.
TEST_F(BatchRun, MatchesThatCutACharacterAreCountedForTheirRow)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    struct Case {
        const char* What;
        std::string Page;
        std::string Output;
        std::vector<std::size_t> Replacements;
        std::vector<std::size_t> Cuts;
    };
    // Row 2 is applied first: "封" (95 95) in "ヵ表" (83 95, 95 5C) begins on the second byte of
    // ヵ and ends on the first of 表. Row 1's "\" (5C) is the second byte of 表 (95 5C); behind
    // 亜 (88 9F), two lead-range bytes that make one character, it is a character of its own.
    const Case cases[] = {
        {"begins on a second byte",
         "<p>" + *cp.FromUtf8("表") + "</p>",
         "<p>\x95/</p>\r\n",
         {1, 0},
         {1, 0}},
        {"begins on a second byte and ends on a first",
         *cp.FromUtf8("ヵ表"),
         "\x83X/\r\n",
         {1, 1},
         {0, 1}},
        {"behind a character whose second byte could begin one",
         *cp.FromUtf8("亜") + "\\",
         "\x88\x9F/\r\n",
         {1, 0},
         {0, 0}},
        {"ends right before a first byte", *cp.FromUtf8("封表"), "X\x95/\r\n", {1, 1}, {1, 0}},
        {"read from the start of its line",
         *cp.FromUtf8("表") + "\n\\",
         "\x95/\r\n/\r\n",
         {2, 0},
         {1, 0}},
        {"no match", "abc", "abc\r\n", {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
        run.Page("p.htm", c.Page);
        for (const bool dry : {true, false}) {
            const TRunOutcome outcome =
                run.RunPages({{"\\", "/"}, {"封", "X"}}, TDocumentBuffer::DefaultCapacity, dry);
            EXPECT_EQ(outcome.Error, "");
            ASSERT_EQ(outcome.Done.size(), 1u);
            EXPECT_EQ(outcome.Done[0].Replacements, c.Replacements);
            EXPECT_EQ(outcome.Done[0].Cuts, c.Cuts);
        }
        EXPECT_EQ(ReadBytes(run.At("NewFile/p.htm")), c.Output) << Hex(c.Output);
    }
}

// What a run hands on for --diff is the output it writes, and the page's bytes it read.
TEST_F(BatchRun, EachOutputIsHandedOnAsWritten)
{
    WatchOutputs = true;
    Pages({{"a.htm", "old\nline\n"}, {"b.htm", std::string(40000, 'o') + "old"}, {"c.htm", ""}});
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        const TRunOutcome outcome =
            RunPages({{"old", "new"}}, TDocumentBuffer::DefaultCapacity, dry);
        EXPECT_EQ(outcome.Error, "");
        ASSERT_EQ(outcome.Converted.size(), 3u);
        for (const auto& [name, converted] : outcome.Converted) {
            SCOPED_TRACE(name);
            EXPECT_EQ(converted.Source, ReadBytes(At(name)));
            EXPECT_EQ(converted.CodePage, "65001");
            if (!dry) {
                EXPECT_TRUE(converted.Output == ReadBytes(At("NewFile/" + name)));
            }
        }
        EXPECT_EQ(outcome.Converted.at("a.htm").Output, "new\r\nline\r\n\r\n");
    }
}

// --code-page auto: pages of several code pages side by side, each converted in the one it
// declares, the rows typed once.
TEST_F(BatchRun, EachPageInTheCodePageItDeclares)
{
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    const TCodePage sjis = TCodePage::FromCodeset("SHIFT_JIS");
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    const TCodePage gbk = TCodePage::FromCodeset("GBK");
    auto page = [](const TCodePage& cp, const std::string& head, const char* body,
                   const std::string& lineBreak = "\n") {
        return head + lineBreak + "<p>" + *cp.FromUtf8(body) + "</p>" + lineBreak;
    };
    // As the run writes a page: CR LF, and one more at the end.
    auto written = [&](const TCodePage& cp, const std::string& head, const char* body) {
        return page(cp, head, body, "\r\n") + "\r\n";
    };
    const std::string sjisHead = "<meta charset=\"Shift_JIS\">";
    const std::string uhcHead =
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=euc-kr\">";
    const std::string gbkHead = "<meta charset=gb2312>";
    const std::string utf8Head = "<meta charset=\"utf-8\">";
    Pages({{"1sjis.htm", page(sjis, sjisHead, "お知らせ 表")},
           {"2euckr.htm", page(uhc, uhcHead, "공지 お知らせ")},
           {"3gbk.htm", page(gbk, gbkHead, "通知 お知らせ")},
           {"4utf8.htm", page(sjis, utf8Head, "お知らせ") + "<p>お知らせ</p>\n"},
           {"5none.htm", "<p>お知らせ</p>"},
           {"6eucjp.htm", "<meta charset=\"EUC-JP\">\n<p>\xA4\xAA</p>"},
           {"7other.htm", "<meta charset=\"x-none\">\n<p>お知らせ</p>"}});
    const TRunOutcome outcome =
        RunPages({{"お知らせ", "新着"}}, TDocumentBuffer::DefaultCapacity, false, true);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(Outputs(), Files({{"1sjis.htm", written(sjis, sjisHead, "新着 表")},
                                {"2euckr.htm", written(uhc, uhcHead, "공지 新着")},
                                {"3gbk.htm", written(gbk, gbkHead, "通知 新着")},
                                // Shift-JIS bytes on a page that says UTF-8 are left as they are.
                                {"4utf8.htm",
                                 page(sjis, utf8Head, "お知らせ", "\r\n") + "<p>新着</p>\r\n\r\n"},
                                {"5none.htm", "<p>新着</p>\r\n"},
                                {"6eucjp.htm", "<meta charset=\"EUC-JP\">\r\n<p>\xA4\xAA</p>\r\n"},
                                {"7other.htm", "<meta charset=\"x-none\">\r\n<p>新着</p>\r\n"}}));
    std::map<std::string, std::string> codePages;
    for (const TPageReport& done : outcome.Done)
        codePages[done.Name] = done.CodePage;
    EXPECT_EQ(codePages, (std::map<std::string, std::string>{{"1sjis.htm", "932"},
                                                             {"2euckr.htm", "949"},
                                                             {"3gbk.htm", "936"},
                                                             {"4utf8.htm", "65001"},
                                                             {"5none.htm", "65001"},
                                                             {"6eucjp.htm", "EUC-JP"},
                                                             {"7other.htm", "65001"}}));
    EXPECT_EQ(outcome.Notes,
              std::vector<std::string>{"7other.htm: declares charset x-none, which is no code page "
                                       "wordmill converts in; converted in code page 65001 (UTF-8) "
                                       "byte for byte all the same"});
}

// Line breaks go by the lead bytes of the page's own code page: a Shift-JIS character whose second
// byte is an LF's neighbour keeps its bytes in a page that declares Shift_JIS, and not in one
// that declares nothing under UTF-8.
TEST_F(BatchRun, EachPageItsOwnLineBreaks)
{
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    Pages({{"a.htm", "<meta charset=sjis>\x82\nx"}, {"b.htm", "<p>\x82\nx"}});
    EXPECT_EQ(RunPages({{"x", "y"}}, TDocumentBuffer::DefaultCapacity, false, true).Error, "");
    EXPECT_EQ(Outputs(),
              Files({{"a.htm", "<meta charset=sjis>\x82\ny\r\n"}, {"b.htm", "<p>\x82\r\ny\r\n"}}));
}

// A row that a page's code page cannot hold stops the run at that page, as a row the run's one
// code page cannot hold stops it before the first.
TEST_F(BatchRun, ARowAPageCannotHoldStopsTheRunThere)
{
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    const TCodePage sjis = TCodePage::FromCodeset("SHIFT_JIS");
    Pages({{"a.htm", "<meta charset=utf-8>\n"},
           {"b.htm", "<meta charset=euc-kr>\n" + *uhc.FromUtf8("お知らせ")},
           {"c.htm", "<meta charset=shift_jis>\n" + *sjis.FromUtf8("お知らせ")}});
    // 内 is the Japanese form; Korean pages write 內.
    const TRunOutcome outcome = RunPages({{"x", "y"}, {"お知らせ", "ご案内"}},
                                         TDocumentBuffer::DefaultCapacity, false, true);
    EXPECT_EQ(outcome.Error, "Row 2, replacement text (Edit4): it holds a character that code "
                             "page 949 cannot hold, the code page of b.htm");
    EXPECT_EQ(Names(outcome), std::vector<std::string>{"c.htm"});
    EXPECT_EQ(Outputs(), Files({{"c.htm", "<meta charset=shift_jis>\r\n" +
                                              *sjis.FromUtf8("ご案内") + "\r\n"}}));
}

// Pages of some size are taken by two workers, once the first pages have shown them to be such.
// The run stays as it is: each page's bytes, the order of outputs, reports and notes, and an
// error that ends it where it stands, also when the page is one the second worker took.
TEST_F(BatchRun, DensePagesOnTwoWorkersKeepTheRunAsItIs)
{
    // Twelve pages of 20 KB, listed p00 to p11 and run from p11 down; p09 (run before the second
    // worker starts) and p02 (taken by either) declare another charset.
    auto dense = [](int page) {
        std::string bytes = page == 9 || page == 2 ? "<meta charset=EUC-JP>\n" : "";
        for (int line = 0; bytes.size() < 20000; ++line)
            bytes += "a<br>ab" + std::to_string(page * 1000 + line) + (line % 3 ? "\n" : "\r");
        return bytes;
    };
    struct Case {
        const char* What;
        TRows Rows;
        const char* Removed; // a page removed after the list was made
        std::string Error;
        int Written; // pages written, the first in the run's order first
    };
    const Case cases[] = {
        {"rows that walk", {{"a", "xy"}, {"<br>", "<br />"}}, nullptr, "", 12},
        {"rows that never walk: every page row by row", {{"a", "aa"}}, nullptr, "", 12},
        {"a page that is gone once the second worker runs",
         {{"a", "xy"}},
         "p03.htm",
         "ﾌｧｲﾙ p03.htm は開けません",
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        std::vector<std::string> names;
        for (int page = 0; page < 12; ++page) {
            names.push_back("p" + std::string(page < 10 ? "0" : "") + std::to_string(page) +
                            ".htm");
            run.Page(names.back(), dense(page));
        }
        run.Scan();
        if (c.Removed)
            std::filesystem::remove(run.At(c.Removed));
        const TRunOutcome outcome = run.RunPages(c.Rows);
        EXPECT_EQ(outcome.Error, c.Error);

        const std::vector<TReplacePair> pairs = PairsOf(c.Rows, SystemCodePage());
        TFiles expected;
        std::vector<std::string> done;
        std::vector<std::string> notes;
        for (int page = 11; page > 11 - c.Written; --page) {
            const std::string& name = names[static_cast<std::size_t>(page)];
            expected[name] = ConvertRowByRow(dense(page), pairs, TLeadByteSet{}, 1 << 30);
            done.push_back(name);
            if (page == 9 || page == 2)
                notes.push_back(name + ": declares charset EUC-JP, but the code page in use is "
                                       "65001 (UTF-8); converted byte for byte all the same");
        }
        EXPECT_TRUE(run.Outputs() == Files(expected)) << "the outputs differ";
        EXPECT_EQ(Names(outcome), done);
        EXPECT_EQ(outcome.Notes, notes);
    }
}

// Two workers from the first page on, on many small pages, so that either may finish pages
// before the other: the outputs take their names in the run's order, each once every page before
// it is in place, and the first page in the run's order that fails ends the run, whichever
// worker met its error first: the pages before it are written and reported, none after it.
TEST_F(BatchRun, TwoWorkersPutOutputsInPlaceInTheRunsOrder)
{
    auto text = [](int page) {
        std::string bytes = page % 7 == 3 ? "<meta charset=EUC-JP>\n" : "";
        for (int line = 0; line < 3 + page % 5 * 40; ++line)
            bytes += "an a" + std::to_string(page) + (line % 2 ? "\n" : "\r\n");
        return bytes;
    };
    struct Case {
        const char* What;
        std::vector<const char*> Removed; // pages removed after the list was made
        const char* Folder;               // a folder in an output's place
        std::string Error;
        int Written; // pages written, the first in the run's order first
    };
    const Case cases[] = {
        {"every page", {}, nullptr, "", 40},
        {"two pages gone: the first in the run's order is the error",
         {"p12.htm", "p30.htm"},
         nullptr,
         "ﾌｧｲﾙ p30.htm は開けません",
         9},
        {"a page gone right after the first", {"p38.htm"}, nullptr, "ﾌｧｲﾙ p38.htm は開けません", 1},
        {"an output refused", {}, "p20.htm", "ﾌｧｲﾙ ./NewFile/p20.htm を作成できません", 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.TwoWorkersFrom = 0;
        std::vector<std::string> names;
        for (int page = 0; page < 40; ++page) {
            names.push_back("p" + std::string(page < 10 ? "0" : "") + std::to_string(page) +
                            ".htm");
            run.Page(names.back(), text(page));
        }
        run.Scan();
        for (const char* removed : c.Removed)
            std::filesystem::remove(run.At(removed));
        if (c.Folder)
            std::filesystem::create_directories(run.At("NewFile/" + std::string(c.Folder)));
        const TRunOutcome outcome = run.RunPages({{"a", "xy"}});
        EXPECT_EQ(outcome.Error, c.Error);

        const std::vector<TReplacePair> pairs = PairsOf({{"a", "xy"}}, SystemCodePage());
        TFiles expected;
        std::vector<std::string> done;
        std::vector<std::string> notes;
        for (int page = 39; page > 39 - c.Written; --page) {
            const std::string& name = names[static_cast<std::size_t>(page)];
            expected[name] = ConvertRowByRow(text(page), pairs, TLeadByteSet{}, 1 << 30);
            done.push_back(name);
            if (page % 7 == 3)
                notes.push_back(name + ": declares charset EUC-JP, but the code page in use is "
                                       "65001 (UTF-8); converted byte for byte all the same");
        }
        // Nothing else in NewFile: no output of a page after the error, under any name.
        TTree outputs = run.Outputs();
        if (c.Folder)
            outputs.erase(c.Folder);
        EXPECT_TRUE(outputs == Files(expected)) << "the outputs differ";
        EXPECT_EQ(Names(outcome), done);
        EXPECT_EQ(outcome.Notes, notes);
    }
}

// Pages converted ahead count the matches that cut a character, and under --code-page auto take
// each its own code page, as the run's own conversion does: a dry run, which converts every page
// itself, reports the same.
TEST_F(BatchRun, PagesConvertedAheadAsTheRunConvertsThem)
{
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    // Twelve pages of 20 KB: a lead byte and "\" on every line; p07, the fifth the run takes and
    // the first converted ahead, and p03 are EUC-KR, the others Shift-JIS.
    auto korean = [](int page) { return page == 3 || page == 7; };
    auto dense = [&](int page) {
        std::string bytes = korean(page) ? "<meta charset=euc-kr>\n" : "<meta charset=shift_jis>\n";
        while (bytes.size() < 20000)
            bytes += "\x95\\a\n";
        return bytes;
    };
    struct Case {
        const char* What;
        TRows Rows;
        std::string Error;
        std::size_t Written;
    };
    const Case cases[] = {
        {"every page", {{"\\", "/"}, {"a", "b"}}, "", 12},
        // 内 is the Japanese form, which EUC-KR does not hold: the run stops at the first
        // Korean page it takes.
        {"a row a page cannot hold",
         {{"\\", "/"}, {"a", "内"}},
         "Row 2, replacement text (Edit4): it holds a character that code page 949 cannot hold, "
         "the code page of p07.htm",
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        for (int page = 0; page < 12; ++page)
            run.Page("p" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".htm",
                     dense(page));
        const TRunOutcome dry = run.RunPages(c.Rows, TDocumentBuffer::DefaultCapacity, true, true);
        const TRunOutcome real =
            run.RunPages(c.Rows, TDocumentBuffer::DefaultCapacity, false, true);
        EXPECT_EQ(dry.Error, c.Error);
        EXPECT_EQ(real.Error, c.Error);
        ASSERT_EQ(real.Done.size(), c.Written);
        ASSERT_EQ(dry.Done.size(), c.Written);
        for (std::size_t i = 0; i < c.Written; ++i) {
            const TPageReport& page = real.Done[i];
            SCOPED_TRACE(page.Name);
            const int number = std::stoi(page.Name.substr(1, 2));
            const std::string bytes = dense(number);
            const auto lines =
                static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\\'));
            EXPECT_EQ(page.Replacements[0], lines);
            EXPECT_EQ(page.Cuts[0], lines);
            EXPECT_EQ(page.Cuts[1], 0u);
            EXPECT_EQ(page.CodePage, korean(number) ? "949" : "932");
            EXPECT_EQ(page.Replacements, dry.Done[i].Replacements);
            EXPECT_EQ(page.Cuts, dry.Done[i].Cuts);
            EXPECT_EQ(page.CodePage, dry.Done[i].CodePage);
            EXPECT_EQ(page.BytesOut, dry.Done[i].BytesOut);
        }
    }
}
