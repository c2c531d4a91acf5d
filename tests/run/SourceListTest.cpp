// Folders named like pages in the working folder: a plain one is passed over, whatever its
// permissions; a hidden one carries the hidden bit and is taken like a page, as the listing's
// rule has it, and the run ends there.

#include "BatchCommand.h"
#include "ChildProcess.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(SourceList, FolderNamedLikeAPage)
{
    struct Case {
        const char* What;
        const char* Folder;
        mode_t Mode;
        int Status;
        std::string Err;
    };
    const Case cases[] = {
        {"a folder the user may not write into", "old.htm", 0555, 0, ""},
        {"a folder the user may write into", "old.htm", 0777, 0, ""},
        {"a hidden folder", ".old.htm", 0555, 1,
         "ﾌｧｲﾙ .old.htm は開けません.\nwordmill: .old.htm: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
        WriteBytes(dir / "a.htm", "a1");
        ASSERT_EQ(chmod((dir / "a.htm").c_str(), 0644), 0);
        fs::create_directory(dir / c.Folder);
        ASSERT_EQ(chmod((dir / c.Folder).c_str(), c.Mode), 0);
        const std::string errFile = dir / "err.txt";
        // Root may write into any folder: the run is made by a user without rights of its own.
        const int status = RunInChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                return 100;
            prctl(PR_SET_DUMPABLE, 1);
            SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
            TChdir here(dir.Path());
            TCommandLine commandLine;
            commandLine.Mode = TCommandLine::TMode::Batch;
            commandLine.Pairs = {{"1", "2"}};
            std::ostringstream out, err;
            const int result = RunBatch(commandLine, out, err);
            std::ofstream(errFile) << err.str();
            return result;
        });
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(ReadBytes(errFile), c.Err);
        EXPECT_EQ(ReadBytes(dir / "NewFile/a.htm"), "a2\r\n");
    }
}
