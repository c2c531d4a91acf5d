// `wordmill --batch` as a script runs it: the real program, started in a folder with an
// environment of the test's own (no display, no Qt platform), its report, notes, errors and exit
// status read from outside. The window's run against it is in WindowRunTest.cpp.

#include "cli/PairsFile.h"
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/RunFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Converts UTF-8 to Shift-JIS bytes and dereferences FromUtf8's result, so it is only for text
// that Shift-JIS can hold.
std::string Sjis(const char* utf8)
{
    return *TCodePage::FromCodeset("SHIFT_JIS").FromUtf8(utf8);
}

// Runs the built program in `folder`, by default with the test's own environment. inChild is a
// hook that the tests use to limit memory or to make stdout a terminal.
TProgramResult Wordmill(const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::string>& environment = ShellEnvironment(),
                        const std::function<void()>& inChild = {})
{
    return RunProgram(WORDMILL_BINARY, args, folder, environment, inChild);
}

// Puts --batch before the given options. The vector is taken by value, so the caller's braced list
// is copied and extended.
std::vector<std::string> Batch(std::vector<std::string> pairs)
{
    pairs.insert(pairs.begin(), "--batch");
    return pairs;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang answers through __has_feature; with neither, the
// value is false.
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// Address space for the program: a limit that an allocation meets as std::bad_alloc.
std::function<void()> AddressSpace(rlim_t bytes)
{
    // Sets the soft and hard limits both to `bytes`, so the program cannot raise its own limit
    // again.
    return [bytes] {
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    };
}

// The report's first line in one code page (--code-page), and where each page has its own (a
// UTF-8 locale without --code-page, as the tests' own is).
const std::string Header = "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\n";
// Differs from Header only by the trailing codepage column.
const std::string EachPageHeader =
    "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\tcodepage\n";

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
    // Each replacement searches again from the first byte. "aaaa" with aa→a gives aaa, then aa,
    // then a: 3. "aabb" with ab→a gives aab, then aa: 2. A replacement's own text is not searched
    // again, so a→aa turns "aaa" into six "a" with a count of 3. Rows run last first: "xy" becomes
    // "xz" through row 3, then "yz" through row 1.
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
        // Pairs are turned, two at a time, into --pair SEARCH REPLACEMENT. An empty text stays as
        // an empty argument, so row 2 of the last case is present but incomplete.
        for (std::size_t i = 0; i < c.Pairs.size(); i += 2)
            args.insert(args.end(), {"--pair", c.Pairs[i], c.Pairs[i + 1]});
        const TProgramResult run = Wordmill(args, dir.Path());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "NewFile/p.htm"), c.Output);
        // The read, output and cut columns. For "aaaa" they are \t4\t3\t0: the output "a\r\n" is 3
        // bytes.
        const std::string sizes =
            "\t" + std::to_string(c.Page.size()) + "\t" + std::to_string(c.Output.size()) + "\t0";
        // With a single page, the total line repeats its counts and ends in "-" where the page
        // line has 65001.
        EXPECT_EQ(run.Out, EachPageHeader + "p.htm\t" + c.Counts + sizes + "\t65001\ntotal\t" +
                               c.Counts + sizes + "\t-\n");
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
        // Two folders are prepared alike. The dry run's folder is compared with its own snapshot;
        // the real run's folder shows what the dry run's report has to match.
        TTempDir dry, real;
        for (const TTempDir* d : {&dry, &real}) {
            WriteBytes(*d / "a.htm", "banana\n");
            WriteBytes(*d / "b.htm", "ananas");
            c.Prepare(*d);
        }
        // The snapshot includes any old outputs and other.txt, so a dry run that touched anything
        // in NewFile fails the comparison.
        const TTree before = Tree(dry.Path());
        const TProgramResult dryRun =
            Wordmill({"--batch", "--dry-run", "--pair", "ana", "a"}, dry.Path());
        EXPECT_EQ(dryRun.Status, 0) << dryRun.Err;
        EXPECT_EQ(Tree(dry.Path()), before);
        // What it says it would do is what a real run does.
        const TProgramResult realRun = Wordmill({"--batch", "--pair", "ana", "a"}, real.Path());
        EXPECT_EQ(realRun.Status, 0) << realRun.Err;
        EXPECT_EQ(dryRun.Out, realRun.Out);
        // In "banana" the first "ana" gives "bana", which holds "ana" again and becomes "ba". The
        // page's LF becomes CRLF, and one more CRLF follows.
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
    // Prepares nothing and holds no lock.
    auto nothing = [](const TTempDir&) { return std::unique_ptr<TLockingChild>(); };
    // Tree entries read "file " followed by the bytes, or "link to " followed by the target. "file
    // b1\r\n" is 1.htm's "a1" with a→b.
    const TTree allThree = {
        {"1.htm", "file b1\r\n"}, {"2.htm", "file b2\r\n"}, {"3.htm", "file b3\r\n"}};
    // Pages run from the last name back (3.htm, then 2.htm, then 1.htm) and a failure ends the
    // run. In the lock and link cases only 3.htm is written and 1.htm is never reached. Statuses
    // are 0 for a finished run, 1 for a failed page or text, and 2 for a rejected command line;
    // Qt's own options are refused even without --batch.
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
         Batch({"--pears", "a", "b"}),
         nothing,
         2,
         "wordmill: unknown option --pears\n",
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
        const auto holder = c.Prepare(dir);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        // Only the start of stderr is compared, so an empty ErrStart accepts any stderr.
        EXPECT_EQ(run.Err.substr(0, c.ErrStart.size()), c.ErrStart) << run.Err;
        // A NewFile that does not exist counts as empty, so cases that fail before writing expect
        // {}.
        const TTree outputs = fs::exists(dir / "NewFile") ? Tree(dir / "NewFile") : TTree{};
        EXPECT_EQ(outputs, c.Outputs);
        // The source 2.htm keeps its bytes in every case, whatever happened to its output.
        EXPECT_EQ(ReadBytes(dir / "2.htm"), "a2");
    }
}

TEST(BatchMode, CodePageChosenForTheRun)
{
    // The page holds Shift-JIS bytes. Under the UTF-8 locale, only --code-page 932 makes the typed
    // search text match them; without it the output is the page with only its line breaks changed.
    const std::string page = "<p>" + Sjis("お知らせ") + "</p>\n";
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string Output;
    };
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
        // Names p000.htm, p001.htm and so on, so byte order is numeric order. 503 pages are 3 more
        // than the cap of 500 named in the note.
        for (int i = 0; i < c.Pages; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d.htm", i);
            WriteBytes(dir / name, "a");
        }
        // Runs under the locale being tested. An uninstalled one brings the note and UTF-8, unless
        // --code-page names a code page.
        const TProgramResult run = Wordmill(c.Args, dir.Path(), ShellEnvironment(c.Locale));
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, c.Err);
        // The number of outputs is min(Pages, 500): 1 in most cases, 500 when 503 pages are given.
        EXPECT_EQ(Tree(dir / "NewFile").size(), static_cast<std::size_t>(std::min(c.Pages, 500)));
    }
}

namespace {

// What the program writes to its standard output when that is a terminal: a pseudo-terminal in
// raw mode (no CR put before each LF), read once the program has ended.
class TTerminal {
public:
    // openpty gives a master and slave pair. Raw mode on the slave stops the terminal driver from
    // turning LF into CRLF, so Shown() sees the bytes as the program wrote them. The master is
    // non-blocking, so reading stops when nothing is left instead of waiting.
    TTerminal()
    {
        if (openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios mode{};
        tcgetattr(FSlave, &mode);
        cfmakeraw(&mode);
        tcsetattr(FSlave, TCSANOW, &mode);
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TTerminal()
    {
        close(FMaster);
        close(FSlave);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    // For the child: its standard output becomes the terminal.
    std::function<void()> AsStdout() const
    {
        // The slave descriptor is copied into the lambda, and in the child dup2 makes it
        // descriptor 1. The parent keeps its own copy open until the destructor runs.
        return [slave = FSlave] { dup2(slave, 1); };
    }
    std::string Shown() const
    {
        std::string shown;
        char buffer[4096];
        // Reads until read returns 0 or -1. With O_NONBLOCK an empty master gives -1 at once, so
        // Shown() returns what was buffered when it was called.
        for (ssize_t n; (n = read(FMaster, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(n));
        return shown;
    }

private:
    // The constructor throws unless openpty succeeds, so a built TTerminal always holds both
    // descriptors.
    int FMaster = -1;
    int FSlave = -1;
};

} // namespace

TEST(BatchMode, DiffOnStdoutInPlaceOfTheReport)
{
    // b.htm differs only in its line breaks, so it is named on one line with no hunk. a.htm's hunk
    // shows two lines on each side, although the output holds CRLF endings and an extra empty
    // line. b.htm comes first, last name first.
    const std::string diff = "Only line breaks change: b.htm\n"
                             "--- a.htm\n"
                             "+++ NewFile/a.htm\n"
                             "@@ -1,2 +1,2 @@\n"
                             "-old\n"
                             "+new\n"
                             " keep\n";
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        TTree Outputs;
    };
    const Case cases[] = {
        {"a dry run", Batch({"--dry-run", "--diff", "--pair", "old", "new"}), {}},
        {"a run: the outputs are written as the diff shows them",
         Batch({"--diff", "--pair", "old", "new"}),
         {{"a.htm", "file new\r\nkeep\r\n\r\n"}, {"b.htm", "file nothing\r\n\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "a.htm", "old\nkeep\n");
        WriteBytes(dir / "b.htm", "nothing\n");
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, diff);
        EXPECT_EQ(run.Err, "");
        // In both cases the diff takes the report's place on stdout; the dry run leaves no NewFile
        // at all.
        EXPECT_EQ(fs::exists(dir / "NewFile") ? Tree(dir / "NewFile") : TTree{}, c.Outputs);
    }
}

// --to: each output moved into the code page named, after the pairs: its declaration renamed,
// what the code page lacks written as a reference, the report's last column naming it; a page
// not valid in its own code page ends the run there, with nothing written for it.
TEST(BatchMode, OutputsMovedIntoAnotherCodePage)
{
    const std::string jp = "<meta charset=\"Shift_JIS\">\n<p>" + Sjis("お知らせ") + "</p>\n";
    const std::string u8 = "<meta charset=\"utf-8\">\n<p>お知らせ 5€</p>\n";
    // The bad byte is at offset 29: the 26-byte tag, the newline and "ab" come before it.
    const std::string broken = "<meta charset=\"Shift_JIS\">\nab\x82\n";
    const std::string header =
        "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\tcodepage\tto\n";
    // A report line: the page, row 1's replacements, the bytes read and written, its code page
    // and the target.
    auto line = [](const std::string& name, int replaced, std::size_t read, std::size_t written,
                   const std::string& codePage, const std::string& to) {
        // Builds one report line: the row-1 count, "-" for rows 2 to 5, bytes read, bytes written,
        // a cut count of 0, then the page's code page and the target.
        return name + "\t" + std::to_string(replaced) + "\t-\t-\t-\t-\t" + std::to_string(read) +
               "\t" + std::to_string(written) + "\t0\t" + codePage + "\t" + to + "\n";
    };
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::map<std::string, std::string> Pages;
        int Status;
        std::map<std::string, std::string> Outputs;
        std::vector<std::string> Report; // the pages' lines, then the totals'
        std::string Err;
    };
    // Each expected output has the pair applied, its declaration renamed to the target, LF turned
    // into CRLF and one more CRLF added. In u8Sjis the euro sign becomes &#8364;.
    const std::string jpUtf8 = "<meta charset=\"UTF-8\">\r\n<p>ご案内</p>\r\n\r\n";
    const std::string u8Utf8 = "<meta charset=\"UTF-8\">\r\n<p>ご案内 5€</p>\r\n\r\n";
    const std::string jpSjis =
        "<meta charset=\"Shift_JIS\">\r\n<p>" + Sjis("ご案内") + "</p>\r\n\r\n";
    const std::string u8Sjis =
        "<meta charset=\"Shift_JIS\">\r\n<p>" + Sjis("ご案内") + " 5&#8364;</p>\r\n\r\n";
    // Report lines come last name first: u8.htm before jp.htm. In the broken case c.htm is
    // written, b.htm stops the run with status 1, and a.htm is never reached, so the totals count
    // c.htm alone.
    const Case cases[] = {
        {"into UTF-8",
         Batch({"--to", "utf-8", "--pair", "お知らせ", "ご案内"}),
         {{"jp.htm", jp}, {"u8.htm", u8}},
         0,
         {{"jp.htm", jpUtf8}, {"u8.htm", u8Utf8}},
         {line("u8.htm", 1, u8.size(), u8Utf8.size(), "65001", "65001"),
          line("jp.htm", 1, jp.size(), jpUtf8.size(), "932", "65001"),
          line("total", 2, jp.size() + u8.size(), jpUtf8.size() + u8Utf8.size(), "-", "65001")},
         ""},
        {"into 932: the euro sign as a reference",
         Batch({"--to=932", "--pair", "お知らせ", "ご案内"}),
         {{"jp.htm", jp}, {"u8.htm", u8}},
         0,
         {{"jp.htm", jpSjis}, {"u8.htm", u8Sjis}},
         {line("u8.htm", 1, u8.size(), u8Sjis.size(), "65001", "932"),
          line("jp.htm", 1, jp.size(), jpSjis.size(), "932", "932"),
          line("total", 2, jp.size() + u8.size(), jpSjis.size() + u8Sjis.size(), "-", "932")},
         ""},
        {"a page not valid in its code page",
         Batch({"--to", "utf-8", "--pair", "お知らせ", "ご案内"}),
         {{"a.htm", jp}, {"b.htm", broken}, {"c.htm", jp}},
         1,
         {{"c.htm", jpUtf8}},
         {line("c.htm", 1, jp.size(), jpUtf8.size(), "932", "65001"),
          line("total", 1, jp.size(), jpUtf8.size(), "-", "65001")},
         "b.htm: not valid in code page 932 (CP932) at byte offset 29; it cannot be moved into "
         "code page 65001 (UTF-8), nothing written for it.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        for (const auto& [name, bytes] : c.Pages)
            WriteBytes(dir / name, bytes);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        std::string report = header;
        for (const std::string& pageLine : c.Report)
            report += pageLine;
        EXPECT_EQ(run.Out, report);
        EXPECT_EQ(Tree(dir / "NewFile"), Files(c.Outputs));
    }
}

// --diff with --to: both sides in the target, so that the lines show what the rows and the
// renamed declaration changed.
TEST(BatchMode, DiffOfOutputsMovedIntoAnotherCodePage)
{
    TTempDir dir;
    WriteBytes(dir / "jp.htm", "<meta charset=\"Shift_JIS\">\n<p>" + Sjis("お知らせ") +
                                   "</p>\n<p>" + Sjis("表") + "</p>\n");
    const TProgramResult run =
        Wordmill(Batch({"--diff", "--to", "utf-8", "--pair", "お知らせ", "ご案内"}), dir.Path());
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    // Both sides are shown in UTF-8, the target, so the Shift-JIS source lines print as text; the
    // unchanged third line is context.
    EXPECT_EQ(run.Out, "--- jp.htm\n"
                       "+++ NewFile/jp.htm\n"
                       "@@ -1,3 +1,3 @@\n"
                       "-<meta charset=\"Shift_JIS\">\n"
                       "-<p>お知らせ</p>\n"
                       "+<meta charset=\"UTF-8\">\n"
                       "+<p>ご案内</p>\n"
                       " <p>表</p>\n");
}

// Colours where --color, NO_COLOR and TERM allow them, as the program reads them from its
// environment; the whole decision is CommandLineTest's table.
TEST(BatchMode, DiffInColourOnlyWhereAllowed)
{
    // In ANSI escape codes: bold file headers, a cyan hunk header, a red removed line and a green
    // added line, each reset after.
    const std::string coloured = "\x1b[1m--- a.htm\n+++ NewFile/a.htm\x1b[m\n"
                                 "\x1b[36m@@ -1 +1 @@\x1b[m\n"
                                 "\x1b[31m-old\x1b[m\n"
                                 "\x1b[32m+new\x1b[m\n";
    const std::string plain = "--- a.htm\n+++ NewFile/a.htm\n@@ -1 +1 @@\n-old\n+new\n";
    struct Case {
        const char* What;
        std::vector<std::string> Options;
        std::vector<std::string> Environment;
        bool Terminal;
        std::string Shown;
    };
    // An empty NO_COLOR does not turn colour off. --color with no value, and --color=always,
    // colour even a pipe, and always wins over NO_COLOR.
    const Case cases[] = {
        {"a terminal", {}, {}, true, coloured},
        {"a pipe", {}, {}, false, plain},
        {"a terminal with NO_COLOR", {}, {"NO_COLOR=1"}, true, plain},
        {"a terminal with an empty NO_COLOR", {}, {"NO_COLOR="}, true, coloured},
        {"a dumb terminal", {}, {"TERM=dumb"}, true, plain},
        {"--color=never on a terminal", {"--color=never"}, {"TERM=xterm"}, true, plain},
        {"--color into a pipe", {"--color"}, {}, false, coloured},
        {"--color=always over NO_COLOR", {"--color=always"}, {"NO_COLOR=1"}, false, coloured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "a.htm", "old\n");
        std::vector<std::string> args = Batch({"--dry-run", "--diff", "--pair", "old", "new"});
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        std::vector<std::string> environment = ShellEnvironment();
        environment.insert(environment.end(), c.Environment.begin(), c.Environment.end());
        // A terminal is opened for every case, but its slave becomes stdout only when Terminal is
        // set; otherwise the output is read from run.Out.
        TTerminal terminal;
        const TProgramResult run =
            Wordmill(args, dir.Path(), environment,
                     c.Terminal ? terminal.AsStdout() : std::function<void()>());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(c.Terminal ? terminal.Shown() : run.Out, c.Shown);
    }
}

// The byte rule cuts 表 (95 5C) when "\" is replaced: the report counts it, a note names it, and
// --strict refuses the run before anything is written.
TEST(BatchMode, MatchesThatCutACharacter)
{
    const std::string table = Sjis("<p>表</p>\n");
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
        TTree Outputs;
    };
    // The page is 10 bytes ("<p>", two for the character, "</p>" and LF) and becomes 13 ("/" in
    // place of one byte, CRLF, CRLF); "plain\n" goes from 6 to 9. The totals are 26 read and 35
    // written. Under --strict the count names row 2, the "\" pair, and c.htm comes first, with
    // a.htm as the one more page.
    const std::string note = "; replaced byte for byte all the same\n";
    const Case cases[] = {
        {"counted and noted",
         Batch({"--code-page", "932", "--pair", "\\", "/"}),
         0,
         Header + "c.htm\t1\t-\t-\t-\t-\t10\t13\t1\n"
                  "b.htm\t0\t-\t-\t-\t-\t6\t9\t0\n"
                  "a.htm\t1\t-\t-\t-\t-\t10\t13\t1\n"
                  "total\t2\t-\t-\t-\t-\t26\t35\t2\n",
         "wordmill: c.htm: 1 match cuts a two-byte character of code page 932 (row 1: 1)" + note +
             "wordmill: a.htm: 1 match cuts a two-byte character of code page 932 (row 1: 1)" +
             note,
         {{"a.htm", "file <p>\x95/</p>\r\n\r\n"},
          {"b.htm", "file plain\r\n\r\n"},
          {"c.htm", "file <p>\x95/</p>\r\n\r\n"}}},
        {"--strict: refused before anything is written",
         Batch({"--strict", "--code-page", "932", "--pair", "x", "y", "--pair", "\\", "/"}),
         1,
         "",
         "wordmill: c.htm: 1 match cuts a two-byte character of code page 932 (row 2: 1), and so "
         "do matches on 1 more page; nothing written (--strict)\n",
         {}},
        {"--strict with no such match: the run as without it",
         Batch({"--strict", "--code-page", "932", "--pair", "plain", "PLAIN"}),
         0,
         Header + "c.htm\t0\t-\t-\t-\t-\t10\t13\t0\n"
                  "b.htm\t1\t-\t-\t-\t-\t6\t9\t0\n"
                  "a.htm\t0\t-\t-\t-\t-\t10\t13\t0\n"
                  "total\t1\t-\t-\t-\t-\t26\t35\t0\n",
         "",
         {{"a.htm", "file " + table.substr(0, 9) + "\r\n\r\n"},
          {"b.htm", "file PLAIN\r\n\r\n"},
          {"c.htm", "file " + table.substr(0, 9) + "\r\n\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "a.htm", table);
        WriteBytes(dir / "b.htm", "plain\n");
        WriteBytes(dir / "c.htm", table);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(fs::exists(dir / "NewFile") ? Tree(dir / "NewFile") : TTree{}, c.Outputs);
    }
}

// --batch takes any number of rows, from --pair and from a pair file, under the window's rule:
// the last row first, each on what the rows below it left. The report has a column for each.
TEST(BatchMode, AnyNumberOfRows)
{
    // Builds a header with one column per row, so seven rows give row1 to row7.
    auto header = [](int rows) {
        std::string text = "page";
        for (int row = 1; row <= rows; ++row)
            text += "\trow" + std::to_string(row);
        return text + "\tread\toutput\tcut\tcodepage\n";
    };
    {
        SCOPED_TRACE("seven --pair options, an incomplete one among them");
        TTempDir dir;
        WriteBytes(dir / "p.htm", "a f");
        // Row 7 makes 'b' of 'a', row 6 is no pair, row 5 makes 'c' of the 'b', ... row 1 'e'.
        const TProgramResult run = Wordmill(
            Batch({"--pair", "d", "e", "--pair", "x", "y", "--pair", "c", "d", "--pair", "q", "r",
                   "--pair", "b", "c", "--pair", "f", "",  "--pair", "a", "b"}),
            dir.Path());
        // Row 6 ("f", "") is incomplete and shows "-". Rows 2 and 4 replaced nothing and are named
        // on stderr. "a f" is 3 bytes read, and "e f\r\n" is 5 bytes written.
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "NewFile/p.htm"), "e f\r\n");
        EXPECT_EQ(run.Out, header(7) + "p.htm\t1\t0\t1\t0\t1\t-\t1\t3\t5\t0\t65001\n" +
                               "total\t1\t0\t1\t0\t1\t-\t1\t3\t5\t0\t-\n");
        EXPECT_EQ(run.Err, "wordmill: row 2 (\"x\") replaced nothing on any page\n"
                           "wordmill: row 4 (\"q\") replaced nothing on any page\n");
    }
    {
        SCOPED_TRACE("a pair file of a thousand link renames");
        TTempDir dir;
        fs::create_directory(dir / "site");
        std::string rows = "# the site moves\n";
        for (int i = 0; i < 1000; ++i)
            rows +=
                "old/page" + std::to_string(i) + ".htm\tnew/page" + std::to_string(i) + ".html\n";
        WriteBytes(dir / "rows.txt", rows);
        // Every third page of the thousand is linked, and pages past the thousand are too.
        std::string page;
        std::string output;
        std::string counts;
        // Links i = 0, 3, 6 and so on up to 1197. Those below 1000 have a row that renames them;
        // those from 1002 up match none and are left as they were.
        for (int i = 0; i < 1200; i += 3) {
            const std::string n = std::to_string(i);
            page += "<a href=\"old/page" + n + ".htm\">" + n + "</a>\n";
            output += i < 1000 ? "<a href=\"new/page" + n + ".html\">" + n + "</a>\r\n"
                               : "<a href=\"old/page" + n + ".htm\">" + n + "</a>\r\n";
        }
        output += "\r\n";
        // 334 rows (i = 0, 3, ..., 999) count 1 and the other 666 count 0.
        for (int i = 0; i < 1000; ++i)
            counts += i % 3 == 0 ? "\t1" : "\t0";
        WriteBytes(dir / "site/links.htm", page);
        // --pairs reads the rows from rows.txt, and "site" is the folder worked in, so the outputs
        // go to site/NewFile.
        const TProgramResult run = Wordmill(Batch({"--pairs", "rows.txt", "site"}), dir.Path());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "site/NewFile/links.htm"), output);
        const std::string sizes =
            "\t" + std::to_string(page.size()) + "\t" + std::to_string(output.size()) + "\t0";
        EXPECT_EQ(run.Out, header(1000) + "links.htm" + counts + sizes + "\t65001\ntotal" + counts +
                               sizes + "\t-\n");
        // The rows that met no link are counted past the first few.
        EXPECT_EQ(run.Err, "wordmill: row 2 (\"old/page1.htm\") replaced nothing on any page\n"
                           "wordmill: row 3 (\"old/page2.htm\") replaced nothing on any page\n"
                           "wordmill: row 5 (\"old/page4.htm\") replaced nothing on any page\n"
                           "wordmill: row 6 (\"old/page5.htm\") replaced nothing on any page\n"
                           "wordmill: row 8 (\"old/page7.htm\") replaced nothing on any page\n"
                           "wordmill: 661 more rows replaced nothing on any page\n");
    }
}

TEST(BatchMode, PairsFromAFile)
{
    struct Case {
        const char* What;
        std::string File; // the pair file's text
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
        TTree Outputs;
    };
    const std::string usage = "Run \"wordmill --help\" for the usage.\n";
    // The "#" line is no row, the blank line stands as row 2 and shows "-", and "ab\tc" holds a
    // written tab that matches the page's real one. "old ab\tc\n" and "new x\r\n\r\n" are 9 bytes
    // each. Rows parsing errors, and --pair together with --pairs, end with 2 and the usage line
    // even without --batch.
    const Case cases[] = {
        {"the rows of the file",
         "# rows\nold\tnew\n\nab\\tc\tx\n",
         Batch({"--pairs", "rows.txt", "site"}),
         0,
         EachPageHeader +
             "p.htm\t1\t-\t1\t-\t-\t9\t9\t0\t65001\ntotal\t1\t-\t1\t-\t-\t9\t9\t0\t-\n",
         "",
         {{"p.htm", "file new x\r\n\r\n"}}},
        {"a line it cannot take",
         "old\tnew\nab c\n",
         Batch({"--pairs", "rows.txt", "site"}),
         2,
         "",
         "wordmill: rows.txt: line 2: no tab between the search text and the replacement\n" + usage,
         {}},
        {"the window is not opened either",
         "old\tnew\ta\n",
         {"--pairs", "rows.txt", "site"},
         2,
         "",
         "wordmill: rows.txt: line 1: more than one tab (a tab inside a text is written \\t)\n" +
             usage,
         {}},
        {"with --pair",
         "old\tnew\n",
         Batch({"--pairs", "rows.txt", "--pair", "a", "b", "site"}),
         2,
         "",
         "wordmill: --pair and --pairs cannot be given together: the rows come from one or the "
         "other\n" +
             usage,
         {}},
        {"no complete row",
         "old\t\n",
         Batch({"--pairs", "rows.txt", "site"}),
         0,
         "",
         "wordmill: no complete row in rows.txt (both texts non-empty); nothing converted\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        fs::create_directory(dir / "site");
        WriteBytes(dir / "site/p.htm", "old ab\tc\n");
        WriteBytes(dir / "rows.txt", c.File);
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(fs::exists(dir / "site/NewFile") ? Tree(dir / "site/NewFile") : TTree{},
                  c.Outputs);
    }
}

TEST(BatchMode, EachPageInItsOwnCodePage)
{
    TTempDir dir;
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    WriteBytes(dir / "jp.htm", "<meta charset=\"Shift_JIS\">\n" + Sjis("お知らせ"));
    WriteBytes(dir / "kr.htm", "<meta charset=\"EUC-KR\">\n" + *uhc.FromUtf8("お知らせ"));
    WriteBytes(dir / "u8.htm", "<meta charset=\"UTF-8\">\nお知らせ");
    const TProgramResult run =
        Wordmill(Batch({"--code-page", "auto", "--pair", "お知らせ", "新着"}), dir.Path());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // Lines come last name first. u8.htm: the 22-byte tag, LF and 12 bytes of text make 35; the
    // output is 22 + 2 + 6 + 2 = 32. jp.htm: 26 + 1 + 8 = 35 becomes 26 + 2 + 4 + 2 = 34.
    EXPECT_EQ(run.Out, "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\tcodepage\n"
                       "u8.htm\t1\t-\t-\t-\t-\t35\t32\t0\t65001\n"
                       "kr.htm\t1\t-\t-\t-\t-\t32\t31\t0\t949\n"
                       "jp.htm\t1\t-\t-\t-\t-\t35\t34\t0\t932\n"
                       "total\t3\t-\t-\t-\t-\t102\t97\t0\t-\n");
    EXPECT_EQ(ReadBytes(dir / "NewFile/jp.htm"),
              "<meta charset=\"Shift_JIS\">\r\n" + Sjis("新着") + "\r\n");
    EXPECT_EQ(ReadBytes(dir / "NewFile/kr.htm"),
              "<meta charset=\"EUC-KR\">\r\n" + *uhc.FromUtf8("新着") + "\r\n");
    EXPECT_EQ(ReadBytes(dir / "NewFile/u8.htm"), "<meta charset=\"UTF-8\">\r\n新着\r\n");
}

// Under a UTF-8 locale, or the C locale, and no --code-page, each page is read in its own code
// page: Japanese pairs given on the command line replace their text in a Shift-JIS page that
// declares nothing and in an EUC-JP page that declares its charset; the report says which code
// page each page was read in, and the notes that one was told by its content.
TEST(BatchMode, UnderAUtf8LocaleEachPageInItsOwnCodePage)
{
    const TCodePage sjis = *TCodePage::FromName("932");
    const TCodePage euc = *TCodePage::FromName("EUC-JP");
    const std::string text = "当店は二〇〇三年から営業しています。お知らせ：年末年始の営業時間に"
                             "ついてご案内いたします。ご来店をお待ちしております。";
    const std::string replaced = "当店は2003年から営業しています。ニュース：年末年始の営業時間に"
                                 "ついてご案内いたします。ご来店をお待ちしております。";
    const std::string eucHead = "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>";
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        TTempDir dir;
        WriteBytes(dir / "euc.htm", eucHead + "\n<p>" + *euc.FromUtf8(text) + "</p>\n");
        WriteBytes(dir / "sjis.htm", "<p>" + *sjis.FromUtf8(text) + "</p>\n");
        const TProgramResult run =
            Wordmill(Batch({"--pair", "お知らせ", "ニュース", "--pair", "二〇〇三", "2003"}),
                     dir.Path(), ShellEnvironment(locale));
        EXPECT_EQ(run.Status, 0) << run.Err;
        // Only sjis.htm gets a note; euc.htm declares its charset in its XML declaration.
        EXPECT_EQ(run.Err, "wordmill: sjis.htm: declares no charset; converted in code page 932 "
                           "(CP932), detected from its content\n");
        // The Shift-JIS page loses 4 bytes (eight for the kanji year, four for "2003") and gains 3
        // (LF to CRLF, plus one CRLF), so 126 becomes 125. The EUC-JP page has two LFs, so it
        // gains 4 and loses 4, and stays at 166.
        EXPECT_EQ(run.Out, EachPageHeader + "sjis.htm\t1\t1\t-\t-\t-\t126\t125\t0\t932\n"
                                            "euc.htm\t1\t1\t-\t-\t-\t166\t166\t0\tEUC-JP\n"
                                            "total\t2\t2\t-\t-\t-\t292\t291\t0\t-\n");
        EXPECT_EQ(
            Tree(dir / "NewFile"),
            Files({{"sjis.htm", "<p>" + *sjis.FromUtf8(replaced) + "</p>\r\n\r\n"},
                   {"euc.htm", eucHead + "\r\n<p>" + *euc.FromUtf8(replaced) + "</p>\r\n\r\n"}}));
    }
}

TEST(BatchMode, PairFilesThatCannotBeTaken)
{
    // None is read further than the limit, nothing waits on a FIFO without a writer, and the
    // window is not opened for one either.
    TTempDir dir;
    fs::create_directory(dir / "site");
    WriteBytes(dir / "site/p.htm", "old\n");
    ASSERT_EQ(mkfifo((dir / "rows.fifo").c_str(), 0600), 0);
    {
        // 1.5 GB, none of it on the disk, more than the program may hold under its limit.
        std::ofstream big(dir / "big.txt", std::ios::binary);
    }
    // A sparse file: its size is set without writing any bytes.
    fs::resize_file(dir / "big.txt", 1'500'000'000);
    const std::string usage = "Run \"wordmill --help\" for the usage.\n";
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    };
    const Case cases[] = {
        {Batch({"--pairs", "/dev/zero", "site"}),
         "wordmill: /dev/zero: not a regular file\n" + usage},
        {{"--pairs", "/dev/zero", "site"}, "wordmill: /dev/zero: not a regular file\n" + usage},
        {Batch({"--pairs", "rows.fifo", "site"}),
         "wordmill: rows.fifo: not a regular file\n" + usage},
        {Batch({"--pairs", "big.txt", "site"}),
         "wordmill: big.txt: larger than 1 MiB, the most a pair file may be\n" + usage},
    };
    for (const auto& c : cases) {
        // Names the case by the pair file, which is always the second-to-last argument.
        SCOPED_TRACE(c.Args[c.Args.size() - 2]);
        // The address space is capped at 768 MiB, with a 20-second limit on the run.
        // AddressSanitizer reserves far more address space than that for itself, so no cap is set
        // under it.
        const TProgramResult run = RunProgram(
            WORDMILL_BINARY, c.Args, dir.Path(), ShellEnvironment(),
            UnderAddressSanitizer ? std::function<void()>{} : AddressSpace(rlim_t{768} << 20),
            std::chrono::seconds(20));
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, c.Err);
    }
    EXPECT_FALSE(fs::exists(dir / "site/NewFile"));
}

TEST(BatchMode, OutOfMemoryIsAnErrorNeverAnAbort)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer ends the process when an allocation fails; "
                        "std::bad_alloc is never raised";
    // The largest pair file and a page, under an address space that grows a MiB at a time from
    // less than the program's libraries take to room for the whole run: wherever memory runs
    // out (the libraries, the pair file, the list of pages, the run, its report), the program
    // says so and ends with 1.
    TTempDir dir;
    fs::create_directory(dir / "site");
    WriteBytes(dir / "site/p.htm", "old\n");
    // One pair, then a comment line of MaxPairsFileSize - 10 "x". With 8 + 1 + 1 bytes around it,
    // the file is exactly MaxPairsFileSize bytes.
    WriteBytes(dir / "rows.txt", "old\tnew\n#" + std::string(MaxPairsFileSize - 10, 'x') + "\n");
    const std::vector<std::string> args = Batch({"--pairs", "rows.txt", "site"});
    std::map<std::string, int> seen;
    bool done = false;
    // The cap rises one MiB at a time up to 1024 and stops at the first run that ends with 0.
    for (rlim_t mib = 1; mib <= 1024 && !done; ++mib) {
        SCOPED_TRACE(::testing::Message() << mib << " MiB");
        const TProgramResult run = RunProgram(WORDMILL_BINARY, args, dir.Path(), ShellEnvironment(),
                                              AddressSpace(mib << 20));
        if (run.Status == 127) {
            // The loader could not map a library: the program never started.
            EXPECT_NE(run.Err.find("error while loading shared libraries"), std::string::npos)
                << run.Err;
            continue;
        }
        // Whatever the cap, the program must end with a status below 128; anything else fails the
        // test here.
        ASSERT_LT(run.Status, 128) << run.Err;
        done = run.Status == 0;
        if (done) {
            EXPECT_EQ(
                run.Out,
                EachPageHeader +
                    "p.htm\t1\t-\t-\t-\t-\t4\t7\t0\t65001\ntotal\t1\t-\t-\t-\t-\t4\t7\t0\t-\n");
            break;
        }
        EXPECT_EQ(run.Status, 1) << run.Err;
        // Each distinct stderr text is counted, so one run's words cannot stand for another's.
        ++seen[run.Err];
    }
    EXPECT_TRUE(done);
    // Where the program's own code met the limit (a library's start-up may meet it first and
    // say so in its own words).
    EXPECT_GT(seen["wordmill: out of memory\n"], 0);
}

TEST(BatchMode, HiddenFilesThatEndedRunsLeftAreRemoved)
{
    // What `kill -9` leaves while an old output is swapped for the new one: the old one under a
    // hidden name. A dry run writes nothing and leaves it; the next real run removes it, says
    // so, and leaves a running process's hidden name alone.
    const pid_t ended = EndedProcessId();
    TTempDir dir;
    fs::create_directories(dir / "NewFile");
    WriteBytes(dir / "p.htm", "old\n");
    WriteBytes(dir / "NewFile/p.htm", "older\r\n");
    // The hidden name joins the process id and a 0. `running` uses this test's own process, which
    // is alive while the program runs.
    const std::string left = ".wordmill-" + std::to_string(ended) + "-0";
    const std::string running = ".wordmill-" + std::to_string(getpid()) + "-0";
    WriteBytes(dir / ("NewFile/" + left), "old output\r\n");
    WriteBytes(dir / ("NewFile/" + running), "being written\r\n");
    const std::string report =
        EachPageHeader + "p.htm\t1\t-\t-\t-\t-\t4\t7\t0\t65001\ntotal\t1\t-\t-\t-\t-\t4\t7\t0\t-\n";

    const TProgramResult dry = Wordmill(Batch({"--dry-run", "--pair", "old", "new"}), dir.Path());
    EXPECT_EQ(dry.Status, 0);
    EXPECT_EQ(dry.Err, "");
    EXPECT_TRUE(fs::exists(dir / ("NewFile/" + left)));

    const TProgramResult run = Wordmill(Batch({"--pair", "old", "new"}), dir.Path());
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, report);
    EXPECT_EQ(run.Err,
              "wordmill: removed 1 hidden file left in ./NewFile by a run that was ended\n");
    EXPECT_EQ(Tree(dir / "NewFile"),
              (TTree{{"p.htm", "file new\r\n\r\n"}, {running, "file being written\r\n"}}));

    // Nothing is left to remove, so the second run says nothing.
    const TProgramResult again = Wordmill(Batch({"--pair", "old", "new"}), dir.Path());
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Err, "");

    // A run of the tree left its hidden names in the subfolders it put outputs in.
    fs::create_directories(dir / "sub/deeper");
    fs::create_directories(dir / "NewFile/sub/deeper");
    WriteBytes(dir / "sub/deeper/q.htm", "old\n");
    // One leftover sits where q.htm's output goes and one a level above, where there is no output.
    // The count of 1 below shows that only the first folder was cleaned.
    WriteBytes(dir / ("NewFile/sub/deeper/" + left), "old output\r\n");
    WriteBytes(dir / ("NewFile/sub/" + left), "old output\r\n");
    const TProgramResult tree =
        Wordmill(Batch({"--recursive", "--pair", "old", "new"}), dir.Path());
    EXPECT_EQ(tree.Status, 0) << tree.Err;
    EXPECT_EQ(tree.Err,
              "wordmill: removed 1 hidden file left in ./NewFile by a run that was ended\n");
    EXPECT_FALSE(fs::exists(dir / ("NewFile/sub/deeper/" + left)));
    // A subfolder the run has no output in is not looked into.
    EXPECT_TRUE(fs::exists(dir / ("NewFile/sub/" + left)));
}

TEST(BatchMode, ATreeReportedByRelativePaths)
{
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string Out;
        std::map<std::string, std::string> Outputs;
    };
    // A folder named in Shift-JIS bytes. The report shows other bytes for its name, while NewFile
    // keeps the raw name.
    const std::string sjisFolder = Sjis("日本");
    // The report lists the paths last first in byte order. "*.TXT" selects d.txt, so the pattern
    // ignores case. Without --recursive the --pages patterns apply only to the folder itself, and
    // two --pages add up. Each "foo\n" of 4 bytes becomes "bar\r\n\r\n" of 7.
    const Case cases[] = {
        {"--recursive: each page by its path, shown as names are; the last path first",
         {"--recursive"},
         // A tab (0x09) comes before "." in byte order; the Shift-JIS bytes last.
         Header + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{/p.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" +
             "z.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" + "a.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" +
             "a\xE2\x90\x89"
             "b/c.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" +
             "total\t4\t-\t-\t-\t-\t16\t28\t0\n",
         {{"z.htm", "bar\r\n\r\n"},
          {sjisFolder + "/p.htm", "bar\r\n\r\n"},
          {"a\tb/c.htm", "bar\r\n\r\n"},
          {"a.htm", "bar\r\n\r\n"}}},
        {"--pages with --recursive",
         {"--recursive", "--pages", "*.TXT"},
         Header +
             "a\xE2\x90\x89"
             "b/d.txt\t1\t-\t-\t-\t-\t4\t7\t0\n" +
             "total\t1\t-\t-\t-\t-\t4\t7\t0\n",
         {{"a\tb/d.txt", "bar\r\n\r\n"}}},
        {"--pages alone: the folder itself",
         {"--pages", "*.txt", "--pages", "z.*"},
         Header + "z.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" + "total\t1\t-\t-\t-\t-\t4\t7\t0\n",
         {{"z.htm", "bar\r\n\r\n"}}},
        {"neither: the folder's own pages, as ever",
         {},
         Header + "z.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" + "a.htm\t1\t-\t-\t-\t-\t4\t7\t0\n" +
             "total\t2\t-\t-\t-\t-\t8\t14\t0\n",
         {{"z.htm", "bar\r\n\r\n"}, {"a.htm", "bar\r\n\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        for (const std::string& name : std::vector<std::string>{
                 "a.htm", "z.htm", "a\tb/c.htm", "a\tb/d.txt", sjisFolder + "/p.htm"}) {
            fs::create_directories((dir.Path() / name).parent_path());
            WriteBytes(dir / name, "foo\n");
        }
        // --code-page 932 puts the header in its one-code-page form, with no codepage column.
        std::vector<std::string> args = {"--batch", "--code-page", "932"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), {"--pair", "foo", "bar"});
        const TProgramResult result = Wordmill(args, dir.Path());
        EXPECT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(result.Out, c.Out);
        std::map<std::string, std::string> outputs;
        // Walks NewFile for regular files keyed by their path relative to it, so the Shift-JIS
        // folder's output is found under its raw bytes.
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "NewFile"))
            if (entry.is_regular_file())
                outputs[entry.path().lexically_relative(dir.Path() / "NewFile").string()] =
                    ReadBytes(entry.path().string());
        EXPECT_EQ(outputs, c.Outputs);
    }
}
