// `wordmill --batch` as a script runs it: the real program, started in a folder with an
// environment of the test's own (no display, no Qt platform), its report, notes, errors and exit
// status read from outside. The window's run against it is in WindowRunTest.cpp.

#include "ChildProcess.h"
#include "CodePage.h"
#include "RunFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Gives the Shift-JIS bytes of a UTF-8 literal, so a page can hold text as a Shift-JIS site would;
// the result is dereferenced unchecked, so only literals Shift-JIS can hold belong here.
std::string Sjis(const char* utf8)
{
    return *TCodePage::FromCodeset("SHIFT_JIS").FromUtf8(utf8);
}

// What a shell started from a minimal desktop session hands the program: no display, so a
// QApplication could not even start.
std::vector<std::string> Environment(const std::string& locale = "C.UTF-8")
{
    // Nothing but PATH and LC_ALL reaches the program: no DISPLAY and no QT_QPA_PLATFORM. LC_ALL
    // chooses the run's code page when --code-page is absent, and NotesOnStderr passes a locale
    // that is not installed to get the note about UTF-8.
    return {"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
}

// Starts the built binary in `folder` with exactly `environment`. `inChild` runs in the started
// process, so the signal and limit FileSizeLimitIsAWriteError sets there bind the program, not the
// test.
TProgramResult Wordmill(const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::string>& environment = Environment(),
                        const std::function<void()>& inChild = {})
{
    return RunProgram(WORDMILL_BINARY, args, folder, environment, inChild);
}

// The Qt option cases build their arguments without this, showing those options are refused as
// unknown without --batch too.
std::vector<std::string> Batch(std::vector<std::string> pairs)
{
    pairs.insert(pairs.begin(), "--batch");
    return pairs;
}

// The report's head has one column for each of the window's five rows, then bytes read and bytes
// written; a row without a complete pair shows "-" in its column.
const std::string Header = "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\n";

} // namespace

TEST(BatchMode, ReportCountsEveryReplacement)
{
    struct Case {
        const char* What;
        std::vector<std::string> Pairs;
        std::string Page;
        std::string Output;
        std::string Counts;
    };
    // The first two cases show that a match formed by a replacement with the bytes around it is
    // replaced again. "aaaa" with "aa"→"a" goes aaaa, aaa, aa, a (3). "aabb" with "ab"→"a" goes
    // aabb, aab, aa (2). The third shows that a replacement holding its own search text is not
    // searched again, so each "a" becomes "aa" once. In the last case row 3 (y→z) runs before row
    // 1 (x→y): "xy" becomes "xz", then "yz"; row 1 first would give "zz".
    const Case cases[] = {
        {"the search starts again at the first byte",
         {"aa", "a"},
         "aaaa",
         "a\r\n",
         "3\t-\t-\t-\t-"},
        {"an occurrence formed with the byte after",
         {"ab", "a"},
         "aabb",
         "aa\r\n",
         "2\t-\t-\t-\t-"},
        {"a replacement holding its search text: each place once",
         {"a", "aa"},
         "aaa",
         "aaaaaa\r\n",
         "3\t-\t-\t-\t-"},
        {"a text in no place", {"zz", "y"}, "abc", "abc\r\n", "0\t-\t-\t-\t-"},
        {"rows applied last first, each counted in its own column",
         {"x", "y", "", "", "y", "z"},
         "xy",
         "yz\r\n",
         "1\t-\t1\t-\t-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "p.htm", c.Page);
        std::vector<std::string> args{"--batch"};
        // Two strings make one --pair, so a pair's place in the list is its row; the last case's
        // empty pair keeps row 2 free so that y→z is row 3.
        for (std::size_t i = 0; i < c.Pairs.size(); i += 2)
            args.insert(args.end(), {"--pair", c.Pairs[i], c.Pairs[i + 1]});
        const TProgramResult run = Wordmill(args, dir.Path());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "NewFile/p.htm"), c.Output);
        // Read is the page's size and output the written file's; with one page, the total line
        // repeats the page's counts and sizes.
        const std::string sizes =
            "\t" + std::to_string(c.Page.size()) + "\t" + std::to_string(c.Output.size()) + "\n";
        EXPECT_EQ(run.Out, Header + "p.htm\t" + c.Counts + sizes + "total\t" + c.Counts + sizes);
    }
}

TEST(BatchMode, DryRunChangesNothing)
{
    struct Case {
        const char* What;
        std::function<void(const TTempDir&)> Prepare;
    };
    const Case cases[] = {
        {"no NewFile yet", [](const TTempDir&) {}},
        {"old outputs in NewFile",
         [](const TTempDir& d) {
             fs::create_directory(d / "NewFile");
             WriteBytes(d / "NewFile/a.htm", std::string(100, 'o'));
             WriteBytes(d / "NewFile/other.txt", "keep");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dry, real;
        // Both folders start alike, so the dry run's report can be compared with a real run on the
        // same pages.
        for (const TTempDir* d : {&dry, &real}) {
            WriteBytes(*d / "a.htm", "banana\n");
            WriteBytes(*d / "b.htm", "ananas");
            c.Prepare(*d);
        }
        // Tree covers the whole folder, NewFile and its old outputs included, so any file the dry
        // run made, changed or removed would show.
        const TTree before = Tree(dry.Path());
        const TProgramResult dryRun =
            Wordmill({"--batch", "--dry-run", "--pair", "ana", "a"}, dry.Path());
        EXPECT_EQ(dryRun.Status, 0) << dryRun.Err;
        EXPECT_EQ(Tree(dry.Path()), before);
        // What it says it would do is what a real run does.
        const TProgramResult realRun = Wordmill({"--batch", "--pair", "ana", "a"}, real.Path());
        EXPECT_EQ(realRun.Status, 0) << realRun.Err;
        EXPECT_EQ(dryRun.Out, realRun.Out);
        // "ana"→"a" on "banana" first gives bana, then the newly formed match gives ba; the LF
        // turns into CR LF, and one more CR LF ends the output.
        EXPECT_EQ(ReadBytes(real / "NewFile/a.htm"), "ba\r\n\r\n");
    }
}

TEST(BatchMode, ErrorsAndExitStatus)
{
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::function<std::unique_ptr<TLockingChild>(const TTempDir&)> Prepare;
        int Status;
        std::string ErrStart; // what stderr begins with
        TTree Outputs;        // NewFile afterwards
    };
    auto nothing = [](const TTempDir&) { return std::unique_ptr<TLockingChild>(); };
    // Tree puts the kind before each entry: "file " before a regular file's bytes and "link to "
    // before a symbolic link's target. Each page "aN" with a→b becomes "bN" and gains CR LF.
    const TTree allThree = {
        {"1.htm", "file b1\r\n"}, {"2.htm", "file b2\r\n"}, {"3.htm", "file b3\r\n"}};
    // Status 0 is a finished run, 1 a run that an error ended, and 2 a command line refused before
    // any page. Pages go last listed first, so a failure at 2.htm leaves only 3.htm's output and
    // 1.htm is never reached. The code page check and the option errors stop everything before any
    // output exists.
    const Case cases[] = {
        {"every page written", Batch({"--pair", "a", "b"}), nothing, 0, "", allThree},
        {"a source held by another program", Batch({"--pair", "a", "b"}),
         [](const TTempDir& d) { return std::make_unique<TLockingChild>(d / "2.htm"); }, 1,
         "ﾌｧｲﾙ 2.htm は開けません.\n", TTree{{"3.htm", "file b3\r\n"}}},
        {"an output that is a link", Batch({"--pair", "a", "b"}),
         [](const TTempDir& d) {
             fs::create_directory(d / "NewFile");
             fs::create_symlink("../1.htm", d / "NewFile/2.htm");
             return nullptr;
         },
         1, "ﾌｧｲﾙ ./NewFile/2.htm を作成できません.\n",
         TTree{{"2.htm", "link to ../1.htm"}, {"3.htm", "file b3\r\n"}}},
        {"a character code page 932 cannot hold",
         Batch({"--code-page", "932", "--pair", "a", "€uro"}),
         nothing,
         1,
         "Row 1, replacement text (Edit2): it holds a character that code page 932 cannot hold.\n",
         {}},
        {"no complete pair",
         Batch({"--pair", "a", ""}),
         nothing,
         0,
         "wordmill: no complete --pair (both texts non-empty); nothing converted\n",
         {}},
        {"a --pair with one argument",
         Batch({"--pair", "a"}),
         nothing,
         2,
         "wordmill: --pair needs two arguments, SEARCH and REPLACEMENT\n",
         {}},
        {"an unknown option",
         Batch({"--pairs", "a", "b"}),
         nothing,
         2,
         "wordmill: unknown option --pairs\n",
         {}},
        {"Qt's window title option",
         {"-qwindowtitle", "Hijacked"},
         nothing,
         2,
         "wordmill: unknown option -qwindowtitle\n",
         {}},
        {"Qt's style sheet option",
         {"-stylesheet", "x.qss"},
         nothing,
         2,
         "wordmill: unknown option -stylesheet\n",
         {}},
        {"a folder that is not there",
         Batch({"--pair", "a", "b", "no such folder"}),
         nothing,
         2,
         "wordmill: cannot work in the folder no such folder: No such file or directory\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "1.htm", "a1");
        WriteBytes(dir / "2.htm", "a2");
        WriteBytes(dir / "3.htm", "a3");
        // Kept to the end of the iteration, so a held page stays held while the program runs.
        const auto holder = c.Prepare(dir);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        // Only the start of stderr is fixed; any lines after the first error are left free.
        EXPECT_EQ(run.Err.substr(0, c.ErrStart.size()), c.ErrStart) << run.Err;
        const TTree outputs = fs::exists(dir / "NewFile") ? Tree(dir / "NewFile") : TTree{};
        EXPECT_EQ(outputs, c.Outputs);
        // 2.htm, held in one case and named by an output link in another, keeps its bytes in every
        // case.
        EXPECT_EQ(ReadBytes(dir / "2.htm"), "a2");
    }
}

TEST(BatchMode, FileSizeLimitIsAWriteError)
{
    TTempDir dir;
    WriteBytes(dir / "a.htm", std::string(10000, 'o'));
    WriteBytes(dir / "b.htm", "boo");
    // As `ulimit -f` leaves it, with the signal's default, which ends a process that writes past
    // the limit.
    const TProgramResult run = Wordmill(Batch({"--pair", "o", "0"}), dir.Path(), Environment(), [] {
        // The default action of SIGXFSZ would end the program at its first write past the limit;
        // status 1 and the messages below show that the program reports the write's failure
        // instead.
        signal(SIGXFSZ, SIG_DFL);
        // The limit is 4096 bytes. b.htm, run first as the last listed, writes "b00\r\n" (5
        // bytes), while a.htm's 10000 zeros with CR LF do not fit.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ.\nwordmill: ./NewFile/a.htm: File too large\n");
    // The output that did not fit is not there at all, not even cut short.
    EXPECT_EQ(Tree(dir / "NewFile"), Files({{"b.htm", "b00\r\n"}}));
}

TEST(BatchMode, CodePageChosenForTheRun)
{
    // The page holds Shift-JIS bytes in both cases; only the run's code page decides what the
    // typed UTF-8 pair becomes before it is searched.
    const std::string page = "<p>" + Sjis("お知らせ") + "</p>\n";
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string Output;
    };
    // Under C.UTF-8 without --code-page, the pair stays UTF-8, whose bytes do not occur in the
    // Shift-JIS page, so the page passes unchanged apart from its line breaks.
    const Case cases[] = {
        {"932 under a UTF-8 locale: the typed text matches the Shift-JIS bytes",
         Batch({"--code-page", "932", "--pair", "お知らせ", "ご案内"}),
         "<p>" + Sjis("ご案内") + "</p>\r\n\r\n"},
        {"the locale's UTF-8: the same text matches nothing",
         Batch({"--pair", "お知らせ", "ご案内"}), "<p>" + Sjis("お知らせ") + "</p>\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "news.htm", page);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "NewFile/news.htm"), c.Output);
    }
}

TEST(BatchMode, NotesOnStderr)
{
    struct Case {
        const char* What;
        std::string Locale;
        std::vector<std::string> Args;
        int Pages;
        std::string Err;
    };
    const Case cases[] = {
        {"a locale that is not installed", "xx_XX.NOPE", Batch({"--pair", "a", "b"}), 1,
         "wordmill: the locale LC_ALL=xx_XX.NOPE is not installed; code page 65001 (UTF-8) is "
         "used instead\n"},
        {"the same with a code page chosen: nothing to say", "xx_XX.NOPE",
         Batch({"--code-page", "utf-8", "--pair", "a", "b"}), 1, ""},
        {"an installed locale", "C.UTF-8", Batch({"--pair", "a", "b"}), 1, ""},
        {"pages left out by the cap", "C.UTF-8", Batch({"--pair", "a", "b"}), 503,
         "wordmill: 3 more pages are left out: a run takes the first 500 in byte order of their "
         "names\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        for (int i = 0; i < c.Pages; ++i) {
            char name[16];
            // Zero-padded names make byte order match number order, so the cap keeps p000 to p499.
            std::snprintf(name, sizeof name, "p%03d.htm", i);
            WriteBytes(dir / name, "a");
        }
        const TProgramResult run = Wordmill(c.Args, dir.Path(), Environment(c.Locale));
        // A note is no error, so the run still ends with status 0.
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(Tree(dir / "NewFile").size(), static_cast<std::size_t>(std::min(c.Pages, 500)));
    }
}
