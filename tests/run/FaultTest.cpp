// Faults from outside the program during a run: a full disk, sources that change or vanish
// between the scan and the run, a NewFile the program may not write, entries that must never be
// opened, names that could garble a message, a folder of far too many pages, and memory running
// out. Each run must leave every source byte as it was, write nothing outside NewFile, and end
// with the error the user is shown.

#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "support/ChildProcess.h"
#include "support/FolderWatch.h"
#include "support/RunFolder.h"

#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

} // namespace

TEST(Fault, DiskFullWhileWriting)
{
    TRunFolder run;
    run.Page("a.htm", std::string(10000, 'o'));
    run.Page("b.htm", "boo");
    run.Scan();
    run.TakePicture();
    const int status = RunInChild([&] {
        // A file size limit stands in for the full disk: writes stop at 4096 bytes. The signal
        // that would end the process there is ignored, as the program's entry ignores it.
        IgnoreLimitSignals();
        const rlimit limit{4096, 4096};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(run.RunPages({{"o", "0"}}).Error, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    // The page converted before stays whole; the one being written is not there at all.
    EXPECT_EQ(run.Outputs(), Files({{"b.htm", "b00\r\n"}}));
}

TEST(Fault, ListedPagesChangingBetweenTheScanAndTheRun)
{
    struct Case {
        const char* What;
        std::function<void(const TRunFolder&)> Change;
        std::string Error;
        TTree Outputs;
    };
    const auto gone = [](const TRunFolder& r) { fs::remove(r.At("b.htm")); };
    const Case cases[] = {
        {"renamed", [](const TRunFolder& r) { fs::rename(r.At("b.htm"), r.At("b.txt")); },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"c.htm", "c\r\n"}})},
        {"renamed to another page name",
         [](const TRunFolder& r) { fs::rename(r.At("b.htm"), r.At("bb.htm")); },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"c.htm", "c\r\n"}})},
        {"replaced by a folder",
         [&](const TRunFolder& r) {
             gone(r);
             fs::create_directory(r.At("b.htm"));
         },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"c.htm", "c\r\n"}})},
        {"replaced by a FIFO",
         [&](const TRunFolder& r) {
             gone(r);
             ASSERT_EQ(mkfifo(r.At("b.htm").c_str(), 0644), 0);
         },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"c.htm", "c\r\n"}})},
        {"replaced by a link to nothing",
         [&](const TRunFolder& r) {
             gone(r);
             fs::create_symlink(r.Outside + "/nothing.htm", r.At("b.htm"));
         },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"c.htm", "c\r\n"}})},
        {"removed, its old output kept",
         [&](const TRunFolder& r) {
             fs::create_directory(r.Work + "/NewFile");
             WriteBytes(r.Work + "/NewFile/b.htm", "old");
             gone(r);
         },
         "ﾌｧｲﾙ b.htm は開けません", Files({{"b.htm", "old"}, {"c.htm", "c\r\n"}})},
        {"the first to be converted removed",
         [](const TRunFolder& r) { fs::remove(r.At("c.htm")); },
         "ﾌｧｲﾙ c.htm は開けません",
         {}},
    };
    // An open that blocked would hold the test for good; end it instead.
    alarm(120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.Page("a.htm", "a");
        run.Page("b.htm", "b");
        run.Page("c.htm", "c");
        EXPECT_EQ(run.Scan(), 3);
        c.Change(run);
        run.TakePicture();
        TFolderWatch watch(run.Work);
        EXPECT_EQ(run.RunPages({{"a", "A"}}).Error, c.Error);
        EXPECT_EQ(run.Outputs(), c.Outputs);
        for (const auto& name : watch.Opened())
            EXPECT_NE(name, "b.htm") << "what took the page's place was opened";
    }
    alarm(0);
}

TEST(Fault, NewFileThatTheUserMayNotWrite)
{
    struct Case {
        const char* What;
        std::function<void(const TRunFolder&)> Prepare;
        TTree Outputs;
    };
    const Case cases[] = {
        {"NewFile read-only",
         [](const TRunFolder& r) {
             fs::create_directory(r.Work + "/NewFile");
             chmod((r.Work + "/NewFile").c_str(), 0555);
         },
         {}},
        {"an old output read-only",
         [](const TRunFolder& r) {
             fs::create_directory(r.Work + "/NewFile");
             chmod((r.Work + "/NewFile").c_str(), 0777);
             WriteBytes(r.Work + "/NewFile/b.htm", "old");
             chmod((r.Work + "/NewFile/b.htm").c_str(), 0444);
         },
         Files({{"b.htm", "old"}})},
        {"no NewFile, the working folder read-only",
         [](const TRunFolder& r) { chmod(r.Work.c_str(), 0555); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        run.Page("a.htm", "a");
        run.Page("b.htm", "b");
        // The user may go through every folder and read every page.
        chmod(run.Root.Path().c_str(), 0755);
        chmod(run.Work.c_str(), 0755);
        c.Prepare(run);
        run.Scan();
        run.TakePicture();
        const int status = RunInChild([&] {
            // Root may write anything; the run is made by a user without any rights of its own.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                return 100;
            EXPECT_EQ(run.RunPages({{"b", "B"}}).Error, "ﾌｧｲﾙ ./NewFile/b.htm を作成できません");
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(run.Outputs(), c.Outputs);
    }
}

TEST(Fault, EntriesThatAreNeverOpened)
{
    struct Case {
        const char* What;
        std::function<void(const std::string&)> Make;
        std::string Kind;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "fifo"},
        {"a socket", [](const std::string& p) { MakeSocket(p); }, "socket"},
        {"a link to nothing", [](const std::string& p) { fs::create_symlink("../nothing.htm", p); },
         "link to ../nothing.htm"},
        {"a link to itself", [](const std::string& p) { fs::create_symlink("x.htm", p); },
         "link to x.htm"},
    };
    // An open that blocked would hold the test for good; end it instead.
    alarm(120);
    for (const auto& c : cases) {
        for (const bool inNewFile : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (inNewFile ? " in NewFile" : " among the pages"));
            TRunFolder run;
            run.Page("a.htm", "a");
            std::string folder = run.Work;
            if (inNewFile) {
                run.Page("x.htm", "x");
                folder += "/NewFile";
                fs::create_directory(folder);
            }
            c.Make(folder + "/x.htm");
            const std::int32_t listed = run.Scan();
            run.TakePicture();
            TFolderWatch watch(folder);
            const TRunOutcome outcome = run.RunPages({{"a", "A"}});
            if (inNewFile) {
                EXPECT_EQ(listed, 2);
                EXPECT_EQ(outcome.Error, "ﾌｧｲﾙ ./NewFile/x.htm を作成できません");
                EXPECT_EQ(run.Outputs(), (TTree{{"x.htm", c.Kind}}));
            } else {
                EXPECT_EQ(listed, 1);
                EXPECT_EQ(outcome.Error, "");
                EXPECT_EQ(run.Outputs(), Files({{"a.htm", "A\r\n"}}));
            }
            for (const auto& name : watch.Opened())
                EXPECT_NE(name, "x.htm") << "the entry was opened";
        }
    }
    alarm(0);
}

TEST(Fault, NamesThatCouldGarbleTheMessage)
{
    struct Case {
        const char* Codeset;
        std::string Name;
        std::string Shown;
    };
    const Case cases[] = {
        {"UTF-8", "bad\xFF\xFE.htm", "bad\uFFFD\uFFFD.htm"},
        {"UTF-8", "ctl\x01\x1B[31m\x7F.htm", "ctl\u2401\u241B[31m\u2421.htm"},
        {"UTF-8", "two\nlines\r.htm", "two\u240Alines\u240D.htm"},
        {"UTF-8", "nel\xC2\x85rlo\xE2\x80\xAEmth.htm", "nel\uFFFDrlo\uFFFDmth.htm"},
        {"UTF-8", "far\xF6\xB0\xB0\xB0.htm", "far\uFFFD\uFFFD\uFFFD\uFFFD.htm"},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B\x80\xFD.htm", "日本\uFFFD\uFFFD.htm"},
        {"SHIFT_JIS", "cut\x82.htm", "cut\uFFFD.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        TRunFolder run;
        SetSystemCodePage(TCodePage::FromCodeset(c.Codeset));
        run.Page(c.Name, "x");
        EXPECT_EQ(run.Scan(), 1);
        fs::remove(run.At(c.Name));
        EXPECT_EQ(run.RunPages({{"x", "y"}}).Error, "ﾌｧｲﾙ " + c.Shown + " は開けません");
    }
}

TEST(Fault, TenThousandPagesTakeTheFirstFiveHundred)
{
    TRunFolder run;
    TTree expected;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%05d.htm", i);
        run.Page(name, "o");
        if (i < 500)
            expected[name] = "file 0\r\n";
    }
    EXPECT_EQ(run.Scan(), 500);
    const TRunOutcome outcome = run.RunPages({{"o", "0"}});
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(outcome.Done.size(), 500u);
    EXPECT_EQ(run.Outputs(), expected);
}

TEST(Fault, MemoryRunningOutDuringAConversion)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer ends the process when an allocation fails; "
                        "std::bad_alloc is never raised";
    const std::string growth(600, 'a');
    TRunFolder run;
    run.Page("a.htm", std::string(std::size_t{1} << 20, 'a'));
    run.Page("b.htm", "bab");
    run.Scan();
    run.TakePicture();
    const int status = RunInChild([&] {
        // Room for what the process holds now, not for the 600 MiB that the second page grows
        // to.
        std::ifstream procStatus("/proc/self/status");
        std::uint64_t kib = 0;
        for (std::string line; std::getline(procStatus, line);)
            if (line.rfind("VmSize:", 0) == 0)
                kib = std::stoull(line.substr(7));
        EXPECT_GT(kib, 0u);
        const rlim_t bytes = (kib << 10) + (rlim_t{256} << 20);
        const rlimit limit{bytes, bytes};
        EXPECT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        EXPECT_EQ(run.RunPages({{"a", growth}}).Error, "メモリが不足しています");
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.Outputs(), Files({{"b.htm", "b" + growth + "b\r\n"}}));
}
