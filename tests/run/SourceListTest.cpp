// The list of source pages made at the program's start, in the table of slots the window keeps.

#include "run/SourceList.h"
#include "platform/CodePage.h"
#include "support/TestFiles.h"

#include "cli/BatchCommand.h"
#include "cli/CommandLine.h"
#include "support/ChildProcess.h"
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <memory>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// Root may write anything; an immutable folder is one that even root may not write.
class TImmutable {
public:
    explicit TImmutable(const std::string& path) : FPath(path) { FDone = SetFlag(true); }
    ~TImmutable()
    {
        if (FDone)
            SetFlag(false);
    }
    bool Done() const { return FDone; }

private:
    bool SetFlag(bool on)
    {
        const int fd = open(FPath.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    std::string FPath;
    bool FDone = false;
};

class SourceList : public ::testing::Test {
protected:
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }

    // Lists the folder into a table that starts all zero, as the window's does.
    std::vector<std::string> Scan()
    {
        const TChdir here(Dir.Path());
        Count = ScanSourceFiles(Table.get());
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < Count; ++i)
            names.emplace_back(Table[i]);
        return names;
    }

    // Pages p000.htm, p001.htm, ... in the folder.
    void MakePages(int count)
    {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d.htm", i);
            WriteBytes(Dir / name, "x");
        }
    }

    // Every byte of the table that no name stands in is zero.
    void ExpectRestOfTableZero() const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&Table[0][0]);
        std::size_t nonZero = 0;
        for (int slot = 0; slot < MaxFiles; ++slot) {
            const std::size_t used = slot < Count ? std::strlen(Table[slot]) : 0;
            for (std::size_t i = used; i < NameSlotSize; ++i)
                nonZero += bytes[slot * NameSlotSize + i] != 0;
        }
        EXPECT_EQ(nonZero, 0u);
    }

    TTempDir Dir;
    std::unique_ptr<TFileNameSlot[]> Table = std::make_unique<TFileNameSlot[]>(MaxFiles);
    std::int32_t Count = -1;
};

} // namespace

TEST_F(SourceList, TakesWhatTheSearchAndTheDirectoryTestLetThrough)
{
    WriteBytes(Dir / "plain.htm", "x");
    WriteBytes(Dir / "upper.HTM", "x");
    WriteBytes(Dir / "long.html", "x");
    WriteBytes(Dir / ".hidden.htm", "x");
    WriteBytes(Dir / "a.txt", "x");
    ASSERT_EQ(mkfifo((Dir / "fifo.htm").c_str(), 0644), 0);
    std::filesystem::create_directory(Dir / "dir.htm");
    std::filesystem::create_directory(Dir / ".hiddendir.htm");
    std::filesystem::create_directory(Dir / "readonly.htm");
    TImmutable readOnly(Dir / "readonly.htm");
    if (!readOnly.Done())
        GTEST_SKIP() << "this file system cannot make a folder read-only for root";

    // Byte order of the names: '.' < 'l' < 'p' < 'u'. A folder that may not be written into is
    // a plain directory and passed over; a hidden one carries the hidden bit, and is taken.
    EXPECT_EQ(Scan(),
              (std::vector<std::string>{".hiddendir.htm", "long.html", "plain.htm", "upper.HTM"}));
    ExpectRestOfTableZero();
}

TEST_F(SourceList, NothingListedLeavesTheTableZero)
{
    WriteBytes(Dir / "a.txt", "x");
    std::filesystem::create_directory(Dir / "only.htm");
    EXPECT_EQ(Scan(), std::vector<std::string>{});
    EXPECT_EQ(Count, 0);
    ExpectRestOfTableZero();
}

TEST_F(SourceList, TakesTheFirstFiveHundredInOrder)
{
    MakePages(502);
    // A plain directory in the middle takes no slot: the names around it stay consecutive, and
    // of the 501 pages the last is left out.
    std::filesystem::remove(Dir / "p100.htm");
    std::filesystem::create_directory(Dir / "p100.htm");
    const auto names = Scan();
    ASSERT_EQ(names.size(), 500u);
    EXPECT_EQ(names[99], "p099.htm");
    EXPECT_EQ(names[100], "p101.htm");
    EXPECT_EQ(names[499], "p500.htm");
    ExpectRestOfTableZero();
}

TEST_F(SourceList, CountsWhatTheCapLeavesOutWhenAsked)
{
    MakePages(503);
    const TChdir here(Dir.Path());
    std::size_t leftOut = 0;
    EXPECT_EQ(ScanSourceFiles(Table.get(), &leftOut), 500);
    EXPECT_EQ(leftOut, 3u);
    EXPECT_STREQ(Table[499], "p499.htm");
}

TEST_F(SourceList, LongestNameReadsBackWhole)
{
    const std::string longest = std::string(251, 'n') + ".htm"; // 255 bytes, the most a name has
    const std::string shiftJis = "\x93\xFA\x96\x7B.htm";
    WriteBytes(Dir / longest, "x");
    WriteBytes(Dir / shiftJis, "x");
    EXPECT_EQ(Scan(), (std::vector<std::string>{longest, shiftJis}));
    ExpectRestOfTableZero();
}

// Folders named like pages in the working folder: a plain one is passed over, whatever its
// permissions; a hidden one carries the hidden bit and is taken like a page, as the listing's
// rule has it, and the run ends there.
TEST(SourceListFolders, FolderNamedLikeAPageIsPassedOverUnlessHidden)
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
        std::filesystem::create_directory(dir / c.Folder);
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
