// The command line as on any Linux system: a report whose reader goes away early, a report that
// cannot be written, names and texts in the locale's codeset whatever the pages hold, the pair
// file from standard input. The real program, run from outside as a script or a shell runs it.

#include "cli/CommandLine.h"
#include "cli/TerminalOutput.h"
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Sjis(const std::string& utf8)
{
    return *TCodePage::FromName("932")->FromUtf8(utf8);
}

TProgramResult Wordmill(const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::string>& environment = ShellEnvironment(),
                        const std::function<void()>& inChild = {})
{
    return RunProgram(WORDMILL_BINARY, args, folder, environment, inChild);
}

const std::string Header = "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\n";
// Under a UTF-8 locale pages may differ in their code page, and the report says each one's.
const std::string EachPageHeader =
    "page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\tcodepage\n";

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

struct TCutRun {
    int Status = -1;
    std::string Read; // what the reader read before it went away
    std::string Err;
};

// The program's stdout goes into a pipe of one page (4096 bytes) that is read until the first
// line has come, then closed: a reader that goes away early, as `| head -1` does. A pipe that
// small holds the program back: by the time the reader is gone it cannot have written much more
// than two pages of bytes, whatever the timing.
TCutRun RunWithReaderGone(const std::vector<std::string>& args, const std::string& folder)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    TStartedProgram program(WORDMILL_BINARY, args, folder, ShellEnvironment(), [&] {
        dup2(out[1], 1);
        dup2(err[1], 2);
    });
    close(out[1]);
    close(err[1]);
    TCutRun run;
    char buffer[4096];
    for (ssize_t n;
         run.Read.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.Read.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    run.Status = program.Wait();
    run.Err = ReadAll(err[0]);
    close(err[0]);
    return run;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n') + 1);
}

} // namespace

// `wordmill --batch ... | head -1`: every output is written all the same, the exit status says
// the report was cut, and one line on stderr says why.
TEST(StandardStreams, TheRunGoesOnWhenTheReportsReaderGoesAway)
{
    const int pages = 400;
    auto name = [](int i) {
        char text[64];
        std::snprintf(text, sizeof text, "a-page-with-a-name-long-enough-to-fill-a-pipe-%03d.htm",
                      i);
        return std::string(text);
    };
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string FirstLine;
        std::string Err;
    };
    const Case cases[] = {
        {"the report",
         {"--batch", "--pair", "old", "new"},
         EachPageHeader,
         "wordmill: the report was cut: its reader went away; the run went on to its end\n"},
        {"the diff",
         {"--batch", "--diff", "--pair", "old", "new"},
         "--- " + name(pages - 1) + "\n",
         "wordmill: the diff was cut: its reader went away; the run went on to its end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        for (int i = 0; i < pages; ++i)
            WriteBytes(dir / name(i), "old\n");
        const TCutRun run = RunWithReaderGone(c.Args, dir.Path());
        EXPECT_EQ(run.Status, OutputCutStatus);
        EXPECT_EQ(FirstLine(run.Read), c.FirstLine);
        EXPECT_EQ(run.Err, c.Err);
        const TTree outputs = Tree(dir / "NewFile");
        EXPECT_EQ(outputs.size(), static_cast<std::size_t>(pages));
        for (const auto& [output, bytes] : outputs)
            EXPECT_EQ(bytes, "file new\r\n\r\n") << output;
    }
}

// GNU's write-error check: a report that cannot be written is an error, said on stderr; the
// outputs are written all the same.
TEST(StandardStreams, AReportThatCannotBeWrittenIsAnError)
{
    const std::function<void()> full = [] {
        const int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
    };
    const std::function<void()> closed = [] { close(1); };
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::function<void()> Stdout;
        int Status;
        std::string Err;
        bool Outputs;
    };
    const std::string noSpace = "wordmill: write error: No space left on device\n";
    const std::string badFd = "wordmill: write error: Bad file descriptor\n";
    const Case cases[] = {
        {"the report on a full disk",
         {"--batch", "--pair", "a", "b"},
         full,
         OutputCutStatus,
         noSpace,
         true},
        {"the report with stdout closed",
         {"--batch", "--pair", "a", "b"},
         closed,
         OutputCutStatus,
         badFd,
         true},
        {"the diff on a full disk",
         {"--batch", "--diff", "--pair", "a", "b"},
         full,
         OutputCutStatus,
         noSpace,
         true},
        {"--help on a full disk", {"--help"}, full, OutputCutStatus, noSpace, false},
        {"--version with stdout closed", {"--version"}, closed, OutputCutStatus, badFd, false},
        // As GNU's check has it: a closed stdout that nothing is written to has not failed.
        {"stdout closed, nothing to write",
         {"--batch", "--pair", "a", ""},
         closed,
         0,
         "wordmill: no complete --pair (both texts non-empty); nothing converted\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "1.htm", "a1");
        WriteBytes(dir / "2.htm", "a2");
        const TProgramResult run = Wordmill(c.Args, dir.Path(), ShellEnvironment(), c.Stdout);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        // With stdout closed, no file the program opens may take its number and the report.
        const TTree written =
            c.Outputs ? Files({{"1.htm", "b1\r\n"}, {"2.htm", "b2\r\n"}}) : TTree{};
        EXPECT_EQ(fs::exists(dir / "NewFile") ? Tree(dir / "NewFile") : TTree{}, written);
    }
}

// Under a UTF-8 locale a page named in UTF-8 shows as itself, whatever code page its bytes are
// converted in: in the report, in an error and in the diff's header.
TEST(StandardStreams, NamesInTheLocalesCodesetWhateverThePagesHold)
{
    const std::string page = Sjis("<p>価格</p>\n");
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        bool LinkInNewFile;
        int Status;
        std::string Out;
        std::string Err;
    };
    const std::vector<std::string> sjisRun = {"--batch", "--code-page", "932",
                                              "--pair",  "価格",        "値段"};
    auto with = [&](std::vector<std::string> args, const char* option) {
        args.insert(args.begin() + 1, option);
        return args;
    };
    const Case cases[] = {
        {"the report", sjisRun, false, 0,
         Header + "価格.htm\t1\t-\t-\t-\t-\t12\t15\t0\n" + "total\t1\t-\t-\t-\t-\t12\t15\t0\n", ""},
        {"an error", sjisRun, true, 1, Header + "total\t0\t-\t-\t-\t-\t0\t0\t0\n",
         "ﾌｧｲﾙ ./NewFile/価格.htm を作成できません.\nwordmill: ./NewFile/価格.htm: a symbolic "
         "link: no output is written through one\n"},
        {"the diff", with(with(sjisRun, "--diff"), "--dry-run"), false, 0,
         "--- 価格.htm\n+++ NewFile/価格.htm\n@@ -1 +1 @@\n-<p>価格</p>\n+<p>値段</p>\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "価格.htm", page);
        if (c.LinkInNewFile) {
            fs::create_directory(dir / "NewFile");
            fs::create_symlink("../価格.htm", dir / "NewFile/価格.htm");
        }
        const TProgramResult run = Wordmill(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
}

namespace {

// A Shift-JIS locale of the tests' own: made once with localedef into a scratch folder that
// LOCPATH names, so nothing is installed on the machine. Empty, with the reason in `why`, where
// it cannot be made.
class TCp932Locale {
public:
    static const TCp932Locale& Get()
    {
        static const TCp932Locale locale;
        return locale;
    }
    std::vector<std::string> Environment() const
    {
        return {"PATH=/usr/bin:/bin", "LOCPATH=" + FDir.Path().string(), "LC_ALL=ja_JP.CP932"};
    }
    std::string Why;

private:
    TCp932Locale()
    {
        const char* localedef = "/usr/bin/localedef";
        if (access(localedef, X_OK) != 0) {
            Why = "localedef is not installed";
            return;
        }
        // -c: the charmap's warnings are no reason to stop. The "/" makes the output a folder
        // of its own rather than an entry in the machine's locale archive.
        const TProgramResult made =
            RunProgram(localedef, {"-c", "-f", "WINDOWS-31J", "-i", "ja_JP", "./ja_JP.CP932"},
                       FDir.Path(), {"PATH=/usr/bin:/bin"});
        if (!fs::exists(FDir / "ja_JP.CP932/LC_CTYPE"))
            Why = "localedef -f WINDOWS-31J -i ja_JP failed (" + std::to_string(made.Status) +
                  "): " + made.Err;
    }
    TTempDir FDir;
};

} // namespace

// Under a Shift-JIS locale the report, the errors and the diff are Shift-JIS as the terminal
// shows them, names included; a character the codeset cannot hold is escaped, not lost.
TEST(StandardStreams, WrittenInTheLocalesCodeset)
{
    const TCp932Locale& locale = TCp932Locale::Get();
    if (!locale.Why.empty())
        GTEST_SKIP() << "no ja_JP.CP932 locale to run under: " << locale.Why;
    const std::string kakaku = Sjis("価格") + ".htm";
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        bool LinkInNewFile;
        int Status;
        std::string Out;
        std::string Err;
    };
    const Case cases[] = {
        {"the report",
         {"--batch", "--pair", "old", "new"},
         false,
         0,
         Header + kakaku + "\t1\t-\t-\t-\t-\t16\t19\t0\n" + "u.htm\t1\t-\t-\t-\t-\t31\t35\t0\n" +
             "total\t2\t-\t-\t-\t-\t47\t54\t0\n",
         Sjis("wordmill: u.htm: declares charset utf-8, but the code page in use is 932 (CP932); "
              "converted byte for byte all the same\n")},
        {"an error",
         {"--batch", "--pair", "old", "new"},
         true,
         1,
         Header + "total\t0\t-\t-\t-\t-\t0\t0\t0\n",
         Sjis("ﾌｧｲﾙ ./NewFile/価格.htm を作成できません.\nwordmill: ./NewFile/価格.htm: a symbolic "
              "link: no output is written through one\n")},
        {"the diff: 한 has no place in code page 932",
         {"--batch", "--dry-run", "--diff", "--code-page", "auto", "--pair", "old", "new"},
         false,
         0,
         Sjis("--- 価格.htm\n+++ NewFile/価格.htm\n@@ -1 +1 @@\n-<p>価格 old</p>\n+<p>価格 "
              "new</p>\n") +
             "--- u.htm\n+++ NewFile/u.htm\n@@ -1,2 +1,2 @@\n <meta charset=\"utf-8\">\n"
             "-\\xED\\x95\\x9C old\n+\\xED\\x95\\x9C new\n",
         Sjis("wordmill: 価格.htm: declares no charset, and its content does not tell its code "
              "page; converted in code page 932 (CP932), the locale's\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / kakaku, Sjis("<p>価格 old</p>\n"));
        WriteBytes(dir / "u.htm", "<meta charset=\"utf-8\">\n한 old\n");
        if (c.LinkInNewFile) {
            fs::create_directory(dir / "NewFile");
            fs::create_symlink("../u.htm", dir / ("NewFile/" + kakaku));
        }
        const TProgramResult run = Wordmill(c.Args, dir.Path(), locale.Environment());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
}

// The stream underneath: a character whose bytes come in two writes is converted whole, one the
// codeset cannot hold is escaped, and a write that fails is remembered while the rest is dropped.
TEST(StandardStreams, TheTerminalBuffer)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string ka = "価";
    {
        TTerminalBuffer buffer(ends[1], *TCodePage::FromName("932"));
        std::ostream out(&buffer);
        out << "a" << ka.substr(0, 1) << std::flush << ka.substr(1) << "한\n" << std::flush;
        out << "b\xFF";
        EXPECT_EQ(buffer.Error(), 0);
    }
    close(ends[1]);
    EXPECT_EQ(ReadAll(ends[0]), "a" + Sjis("価") + "\\xED\\x95\\x9C\nb\\xFF");
    close(ends[0]);

    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
        TTerminalBuffer buffer(full, *TCodePage::FromName("utf-8"));
        std::ostream out(&buffer);
        out << "report\n" << std::flush;
        EXPECT_EQ(buffer.Error(), ENOSPC);
        out << "more\n" << std::flush;
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buffer.Error(), ENOSPC);
    }
    close(full);
}

// `--pairs -`: the rows from standard input.
TEST(StandardStreams, PairsFromStandardInput)
{
    struct Case {
        const char* What;
        std::string Rows;
        int Status;
        std::string Out;
        std::string Err;
    };
    const Case cases[] = {
        {"the rows", "# rows\nold\tnew\n", 0,
         EachPageHeader +
             "p.htm\t1\t-\t-\t-\t-\t4\t7\t0\t65001\ntotal\t1\t-\t-\t-\t-\t4\t7\t0\t-\n",
         ""},
        {"a line it cannot take", "old\tnew\nab c\n", 2, "",
         "wordmill: standard input: line 2: no tab between the search text and the "
         "replacement\nRun \"wordmill --help\" for the usage.\n"},
        {"no complete row", "old\t\n", 0, "",
         "wordmill: no complete row in standard input (both texts non-empty); nothing "
         "converted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "p.htm", "old\n");
        WriteBytes(dir / "rows.txt", c.Rows);
        const TProgramResult run =
            Wordmill({"--batch", "--pairs", "-"}, dir.Path(), ShellEnvironment(), [] {
                const int fd = open("rows.txt", O_RDONLY);
                dup2(fd, 0);
            });
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
}
