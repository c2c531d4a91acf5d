// What a run leaves in NewFile when it cannot finish: every output whole or absent, whatever
// stops it (a full disk, a file-size limit, a failing call, a signal), the old output of a page
// that could not be written whole as it was, and nothing else; NewFile opened once, so that what
// happens to its name during a run cannot send a write elsewhere; and the cause of each refusal
// on stderr beside the unchanged message. The run is driven in this process where a call can be
// made to fail, and the real program is started where only a process of its own shows it (a
// signal, a limit, a small file system).

#include "cli/BatchCommand.h"
#include "cli/CommandLine.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "support/CallFaults.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files by name, each with its bytes: the pages a case puts in the working folder, or in NewFile.
using TFiles = std::map<std::string, std::string>;

// `wordmill --batch` with these rows, made in this process in the working folder.
TProgramResult Batch(const std::vector<std::pair<std::string, std::string>>& pairs,
                     bool dryRun = false)
{
    TCommandLine commandLine;
    commandLine.Mode = TCommandLine::TMode::Batch;
    commandLine.Pairs = pairs;
    commandLine.DryRun = dryRun;
    std::ostringstream out, err;
    TProgramResult result;
    result.Status = RunBatch(commandLine, out, err);
    result.Out = out.str();
    result.Err = err.str();
    return result;
}

// A working folder of its own; the cases' preparations use its helpers.
class Outputs : public ::testing::Test {
public:
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }

    std::string At(const std::string& name) const { return Dir / name; }
    void Pages(const TFiles& pages)
    {
        for (const auto& [name, bytes] : pages)
            WriteBytes(At(name), bytes);
    }
    // NewFile made afresh, holding these files.
    void NewFile(const TFiles& files)
    {
        fs::remove_all(At("NewFile"));
        fs::create_directory(At("NewFile"));
        for (const auto& [name, bytes] : files)
            WriteBytes(At("NewFile/" + name), bytes);
    }

    TTempDir Dir;
    TChdir Here{Dir.Path()};
};

const std::string WriteErrorText = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ.\n";

std::string CreateErrorText(const std::string& name)
{
    return "ﾌｧｲﾙ ./NewFile/" + name + " を作成できません.\n";
}

// The program started as a user starts it from a shell, ended by a signal `delay` after its
// start; its exit code, 128 + the signal that ended it, or TimedOut when it has not ended within a
// minute.
int StartAndSignal(const std::string& folder, const std::vector<std::string>& args, int signal,
                   std::chrono::milliseconds delay, bool ignoreTheSignal = false)
{
    // Its output goes nowhere; the signal as the shell leaves it: its default, or ignored as nohup
    // ignores SIGHUP.
    const std::function<void()> asTheShellLeavesIt = [&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::signal(signal, ignoreTheSignal ? SIG_IGN : SIG_DFL);
    };
    TStartedProgram program(WORDMILL_BINARY, args, folder, ShellEnvironment(), asTheShellLeavesIt);
    std::this_thread::sleep_for(delay);
    kill(program.Pid(), signal);
    return program.Wait();
}

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST_F(Outputs, AnOutputThatCannotBeWrittenWholeIsNotThere)
{
    struct Case {
        const char* What;
        bool OldOutputs;
        std::map<TCall, std::vector<int>> Faults; // call by call; 0 lets a call through
        std::string Err;
        TFiles After;
    };
    const TFiles old = {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "old c"}};
    // The pages go last first: c's output is whole before b's is begun.
    const Case cases[] = {
        {"the disk fills while a new output is written",
         false,
         {{TCall::Write, {0, ENOSPC}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: No space left on device\n",
         {{"c.htm", "c2\r\n"}}},
        {"the disk fills while an old output is replaced",
         true,
         {{TCall::Write, {0, ENOSPC}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: No space left on device\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
        {"the quota is used up",
         true,
         {{TCall::Write, {0, EDQUOT}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: Disk quota exceeded\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
        {"the complete new output cannot take its name",
         false,
         {{TCall::Linkat, {0, ENOSPC}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: No space left on device\n",
         {{"c.htm", "c2\r\n"}}},
        {"the complete output cannot take its hidden name",
         true,
         {{TCall::Linkat, {0, EMLINK}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: Too many links\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
        {"the complete output cannot take the old one's place",
         true,
         {{TCall::Renameat, {0, EIO}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: Input/output error\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
        // Swapped with the new one, the old output is removed under the hidden name; one that
        // cannot be is swapped back.
        {"the old output cannot be removed once swapped",
         true,
         {{TCall::Unlinkat, {0, EIO}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: Input/output error\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
        {"the folder can take no new file",
         false,
         {{TCall::Openat, {0, ENOSPC}}},
         CreateErrorText("b.htm") + "wordmill: ./NewFile/b.htm: No space left on device\n",
         {{"c.htm", "c2\r\n"}}},
        // Each page's old output is opened (and locked) before its new file is made: the
        // second call is c's new file, refused, so every output has a hidden name from then on.
        {"no unnamed files, and the disk fills",
         true,
         {{TCall::Openat, {0, EOPNOTSUPP}}, {TCall::Write, {0, ENOSPC}}},
         WriteErrorText + "wordmill: ./NewFile/b.htm: No space left on device\n",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "c2\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Pages({{"a.htm", "a1"}, {"b.htm", "b1"}, {"c.htm", "c1"}});
        if (c.OldOutputs)
            NewFile(old);
        else
            fs::remove_all(At("NewFile"));
        TProgramResult run;
        {
            TCallFaults faults;
            for (const auto& [call, errors] : c.Faults)
                faults.Script(call, errors);
            run = Batch({{"1", "2"}});
            for (const auto& [call, errors] : c.Faults)
                EXPECT_EQ(faults.Unused(call), 0u);
        }
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(Tree(At("NewFile")), Files(c.After));
    }
}

TEST_F(Outputs, EachOutputIsWholeWhereverItGoes)
{
    struct Case {
        const char* What;
        std::function<void(Outputs&)> Prepare;
        std::map<TCall, std::vector<int>> Faults; // call by call; 0 lets a call through
        TFiles After;
    };
    const TFiles written = {{"a.htm", "a2\r\n"}, {"b.htm", "bb2\r\n"}};
    const Case cases[] = {
        {"no NewFile: the run makes it",
         [](Outputs& t) { fs::remove_all(t.At("NewFile")); },
         {},
         written},
        {"an empty NewFile", [](Outputs& t) { t.NewFile({}); }, {}, written},
        {"old outputs, longer and shorter, and a file of another name",
         [](Outputs& t) {
             t.NewFile({{"a.htm", std::string(5000, 'o')}, {"b.htm", "o"}, {"keep.txt", "keep"}});
         },
         {},
         {{"a.htm", "a2\r\n"}, {"b.htm", "bb2\r\n"}, {"keep.txt", "keep"}}},
        {"no unnamed files here: hidden names instead",
         [](Outputs& t) {
             t.NewFile({{"a.htm", "old"}});
         },
         {{TCall::Openat, {EOPNOTSUPP}}},
         written},
        {"O_TMPFILE unknown to the kernel",
         [](Outputs& t) { t.NewFile({}); },
         {{TCall::Openat, {EISDIR}}},
         written},
        {"a file system that cannot swap two names: renamed over the old output",
         [](Outputs& t) {
             t.NewFile({{"a.htm", "old"}, {"b.htm", "old"}});
         },
         {{TCall::Renameat, {EINVAL}}},
         written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Pages({{"a.htm", "a1"}, {"b.htm", "bb1"}});
        c.Prepare(*this);
        TProgramResult run;
        {
            TCallFaults faults;
            for (const auto& [call, errors] : c.Faults)
                faults.Script(call, errors);
            run = Batch({{"1", "2"}});
            for (const auto& [call, errors] : c.Faults)
                EXPECT_EQ(faults.Unused(call), 0u);
        }
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(Tree(At("NewFile")), Files(c.After));
    }
}

TEST_F(Outputs, WithoutProcTheNewFileIsWrittenAgainUnderAHiddenName)
{
    // As in a container without /proc: an unnamed file cannot be linked in.
    TSystemCalls calls = RealSystemCalls();
    calls.Linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
        if (std::string_view(from).starts_with("/proc/")) {
            errno = ENOENT;
            return -1;
        }
        return RealSystemCalls().Linkat(fromFolder, from, toFolder, to, flags);
    };
    calls.Faccessat = [](int folder, const char* name, int mode, int flags) {
        if (std::string_view(name).starts_with("/proc/")) {
            errno = ENOENT;
            return -1;
        }
        return RealSystemCalls().Faccessat(folder, name, mode, flags);
    };
    Pages({{"a.htm", "a1"}, {"b.htm", "b1"}});
    NewFile({{"b.htm", "old"}});
    TProgramResult run;
    {
        TSystemCallsOverride noProc(calls);
        run = Batch({{"1", "2"}});
    }
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Tree(At("NewFile")), Files({{"a.htm", "a2\r\n"}, {"b.htm", "b2\r\n"}}));
}

TEST_F(Outputs, AReplacedOutputKeepsItsPermissionsAndOwner)
{
    Pages({{"a.htm", "a1"}, {"b.htm", "b1"}, {"c.htm", "c1"}});
    NewFile({{"a.htm", "old"}, {"b.htm", "old"}});
    ASSERT_EQ(chmod(At("NewFile/a.htm").c_str(), 0640), 0);
    ASSERT_EQ(chmod(At("NewFile/b.htm").c_str(), 0444), 0);
    ASSERT_EQ(chown(At("NewFile/b.htm").c_str(), 65534, 65534), 0);
    const TProgramResult run = Batch({{"1", "2"}});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Tree(At("NewFile")),
              Files({{"a.htm", "a2\r\n"}, {"b.htm", "b2\r\n"}, {"c.htm", "c2\r\n"}}));
    struct Case {
        const char* Name;
        mode_t Mode;
        uid_t Owner;
    };
    const mode_t mask = umask(0);
    umask(mask);
    const Case cases[] = {{"a.htm", 0640, 0}, {"b.htm", 0444, 65534}, {"c.htm", 0666 & ~mask, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        struct stat st;
        ASSERT_EQ(stat(At(std::string("NewFile/") + c.Name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Mode);
        EXPECT_EQ(st.st_uid, c.Owner);
        EXPECT_EQ(st.st_gid, c.Owner);
    }
}

TEST_F(Outputs, EveryRefusalSaysItsCauseOnStderr)
{
    struct Case {
        const char* What;
        std::function<std::unique_ptr<TLockingChild>(Outputs&)> Prepare;
        bool DryRun;
        std::string Err;
    };
    auto newFile = [](Outputs& t) { t.NewFile({}); };
    const std::string createError = CreateErrorText("b.htm");
    const Case cases[] = {
        {"a page another program has locked",
         [](Outputs& t) { return std::make_unique<TLockingChild>(t.At("b.htm")); }, false,
         "ﾌｧｲﾙ b.htm は開けません.\nwordmill: b.htm: locked by another program\n"},
        {"a hidden folder named like a page: taken as a page",
         [](Outputs& t) {
             fs::create_directory(t.At(".b.htm"));
             return nullptr;
         },
         false, "ﾌｧｲﾙ .b.htm は開けません.\nwordmill: .b.htm: not a regular file\n"},
        {"an output another program has locked",
         [&](Outputs& t) {
             newFile(t);
             WriteBytes(t.At("NewFile/b.htm"), "old");
             return std::make_unique<TLockingChild>(t.At("NewFile/b.htm"));
         },
         false, createError + "wordmill: ./NewFile/b.htm: locked by another program\n"},
        {"a symbolic link in NewFile",
         [&](Outputs& t) {
             newFile(t);
             fs::create_symlink("../b.htm", t.At("NewFile/b.htm"));
             return nullptr;
         },
         false,
         createError + "wordmill: ./NewFile/b.htm: a symbolic link: no output is written through "
                       "one\n"},
        {"a symbolic link in NewFile, in a dry run",
         [&](Outputs& t) {
             newFile(t);
             fs::create_symlink("../b.htm", t.At("NewFile/b.htm"));
             return nullptr;
         },
         true,
         createError + "wordmill: ./NewFile/b.htm: a symbolic link: no output is written through "
                       "one\n"},
        {"an output with a second name",
         [&](Outputs& t) {
             newFile(t);
             WriteBytes(t.At("notes.txt"), "notes");
             fs::create_hard_link(t.At("notes.txt"), t.At("NewFile/b.htm"));
             return nullptr;
         },
         false,
         createError + "wordmill: ./NewFile/b.htm: the file has another name as well (a hard "
                       "link): no output is written through one\n"},
        {"NewFile a link to the working folder",
         [](Outputs& t) {
             fs::create_directory_symlink(".", t.At("NewFile"));
             return nullptr;
         },
         false,
         createError +
             "wordmill: ./NewFile/b.htm: one of the pages of the run: no page is ever written\n"},
        {"a folder in the output's place",
         [&](Outputs& t) {
             newFile(t);
             fs::create_directory(t.At("NewFile/b.htm"));
             return nullptr;
         },
         false, createError + "wordmill: ./NewFile/b.htm: not a regular file\n"},
        {"NewFile a plain file",
         [](Outputs& t) {
             WriteBytes(t.At("NewFile"), "not a folder");
             return nullptr;
         },
         false, createError + "wordmill: ./NewFile: not a folder\n"},
        {"NewFile a plain file, in a dry run",
         [](Outputs& t) {
             WriteBytes(t.At("NewFile"), "not a folder");
             return nullptr;
         },
         true, createError + "wordmill: ./NewFile: not a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(At("NewFile"));
        fs::remove_all(At(".b.htm"));
        Pages({{"b.htm", "b1"}});
        const auto holder = c.Prepare(*this);
        const TProgramResult run = Batch({{"1", "2"}}, c.DryRun);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(ReadBytes(At("b.htm")), "b1");
    }
}

// A NewFile the run cannot make: the cause on stderr is why the folder could not be made, not
// that it is missing afterwards; the box's text stays. A folder that comes meanwhile is used.
TEST_F(Outputs, NewFileThatCannotBeMadeSaysWhy)
{
    struct Case {
        const char* What;
        std::function<void(Outputs&)> Prepare;
        std::map<TCall, std::vector<int>> Faults; // call by call; 0 lets a call through
        int Status;
        std::string Err;
        TFiles After; // in NewFile, when there is one
    };
    const std::string createError = CreateErrorText("b.htm");
    const Case cases[] = {
        {"a read-only medium",
         [](Outputs&) {},
         {{TCall::Mkdir, {EROFS}}},
         1,
         createError + "wordmill: ./NewFile: Read-only file system\n",
         {}},
        {"a working folder the user may not write",
         [](Outputs&) {},
         {{TCall::Mkdir, {EACCES}}},
         1,
         createError + "wordmill: ./NewFile: Permission denied\n",
         {}},
        {"the quota used up",
         [](Outputs&) {},
         {{TCall::Mkdir, {EDQUOT}}},
         1,
         createError + "wordmill: ./NewFile: Disk quota exceeded\n",
         {}},
        // The name is taken, by a link that leads nowhere: the folder is still missing.
        {"NewFile a dangling symbolic link",
         [](Outputs& t) { fs::create_directory_symlink("gone", t.At("NewFile")); },
         {},
         1,
         createError + "wordmill: ./NewFile: No such file or directory\n",
         {}},
        // The first open is the listing of the working folder; the second, NewFile's, misses it,
        // and the folder is there when it is to be made.
        {"NewFile made by another program meanwhile",
         [](Outputs& t) {
             t.NewFile({{"b.htm", "old b"}});
         },
         {{TCall::Open, {0, ENOENT}}},
         0,
         "",
         {{"b.htm", "b2\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(At("NewFile"));
        Pages({{"b.htm", "b1"}});
        c.Prepare(*this);
        TProgramResult run;
        {
            TCallFaults faults;
            for (const auto& [call, errors] : c.Faults)
                faults.Script(call, errors);
            run = Batch({{"1", "2"}});
            for (const auto& [call, errors] : c.Faults)
                EXPECT_EQ(faults.Unused(call), 0u);
        }
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        if (fs::is_directory(At("NewFile")))
            EXPECT_EQ(Tree(At("NewFile")), Files(c.After));
        else
            EXPECT_TRUE(c.After.empty());
        EXPECT_EQ(ReadBytes(At("b.htm")), "b1");
    }
}

// A run whose NewFile is swapped for a link to another folder after its first output: the name
// now leads elsewhere, but the run goes on writing into the folder it opened.
namespace {
std::atomic<int> WritesSeen{0};
}

TEST_F(Outputs, NewFileSwappedDuringARunIsNotFollowed)
{
    struct Case {
        const char* What;
        bool Swap;
        bool LinkAtStart;
    };
    const Case cases[] = {
        {"swapped after the first output", true, false},
        {"a link to another folder when the run starts: followed, as the user made it", false,
         true},
    };
    TFiles pages;
    TFiles outputs;
    for (char c = 'a'; c <= 'e'; ++c) {
        pages[std::string(1, c) + ".htm"] = std::string(1, c) + "1";
        outputs[std::string(1, c) + ".htm"] = std::string(1, c) + "2\r\n";
    }
    const TFiles others = {{"a.htm", "other a"}, {"d.htm", "other d"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(At("NewFile"));
        fs::remove_all(At("moved"));
        fs::remove_all(At("other"));
        Pages(pages);
        fs::create_directory(At("other"));
        for (const auto& [name, bytes] : others)
            WriteBytes(At("other/" + name), bytes);
        if (c.LinkAtStart)
            fs::create_directory_symlink("other", At("NewFile"));
        TSystemCalls calls = RealSystemCalls();
        if (c.Swap) {
            calls.Write = [](int fd, const void* data, std::size_t count) -> ssize_t {
                const ssize_t written = RealSystemCalls().Write(fd, data, count);
                if (WritesSeen.fetch_add(1) == 0) {
                    fs::rename("NewFile", "moved");
                    fs::create_directory_symlink("other", "NewFile");
                }
                return written;
            };
        }
        WritesSeen = 0;
        TProgramResult run;
        {
            TSystemCallsOverride swapping(calls);
            run = Batch({{"1", "2"}});
        }
        EXPECT_EQ(run.Status, 0) << run.Err;
        if (c.Swap) {
            EXPECT_EQ(Tree(At("other")), Files(others));
            EXPECT_EQ(Tree(At("moved")), Files(outputs));
        } else {
            EXPECT_EQ(Tree(At("other")), Files(outputs));
        }
    }
}

// Stand-ins of the calls that end the process by a signal at a chosen point of an output's
// making; everything else goes to the system.
namespace {

// The rename is the swap of the new file's hidden name with the old output's name; the removal is
// of the old output, under the hidden name once swapped.
enum class TStop {
    DuringTheWrite,
    BeforeTheRename,
    BeforeTheRenameOnTheWriterThread,
    BeforeTheOldOneIsRemoved
};
TStop StopAt = TStop::DuringTheWrite;
int StopSignal = SIGTERM;
bool NoUnnamedFilesHere = false;
std::atomic<bool> RenameReached{false};

TSystemCalls StoppingCalls()
{
    TSystemCalls calls = RealSystemCalls();
    calls.Openat = [](int folder, const char* name, int flags, mode_t mode) {
        if (NoUnnamedFilesHere && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return RealSystemCalls().Openat(folder, name, flags, mode);
    };
    calls.Write = [](int fd, const void* data, std::size_t count) -> ssize_t {
        if (StopAt != TStop::DuringTheWrite)
            return RealSystemCalls().Write(fd, data, count);
        const ssize_t half = RealSystemCalls().Write(fd, data, count / 2);
        raise(StopSignal);
        return half;
    };
    calls.Unlinkat = [](int folder, const char* name, int flags) {
        if (StopAt == TStop::BeforeTheOldOneIsRemoved)
            raise(StopSignal);
        return RealSystemCalls().Unlinkat(folder, name, flags);
    };
    calls.Renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) {
        if (StopAt == TStop::BeforeTheRename)
            raise(StopSignal);
        if (StopAt == TStop::BeforeTheRenameOnTheWriterThread) {
            // The signal comes to the other thread meanwhile and ends the process.
            RenameReached = true;
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
        return RealSystemCalls().Renameat2(fromFolder, from, toFolder, to, flags);
    };
    return calls;
}

} // namespace

TEST_F(Outputs, SignalThatEndsTheProgramLeavesNoHiddenName)
{
    const std::string newText(100000, 'n');
    struct Case {
        const char* What;
        TStop Stop;
        bool NoUnnamedFiles;
        int Signal;
        bool Replaced; // the new output has taken the old one's name
    };
    const Case cases[] = {
        {"SIGTERM while an unnamed file is written", TStop::DuringTheWrite, false, SIGTERM, false},
        {"SIGTERM while a file under a hidden name is written", TStop::DuringTheWrite, true,
         SIGTERM, false},
        {"SIGINT between the hidden name and the swap", TStop::BeforeTheRename, false, SIGINT,
         false},
        {"SIGHUP to another thread before the swap", TStop::BeforeTheRenameOnTheWriterThread, false,
         SIGHUP, false},
        {"SIGQUIT before a hidden name's swap", TStop::BeforeTheRename, true, SIGQUIT, false},
        {"SIGPIPE before the swap", TStop::BeforeTheRename, false, SIGPIPE, false},
        {"SIGTERM between the swap and the old output's removal", TStop::BeforeTheOldOneIsRemoved,
         false, SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        NewFile({{"b.htm", "old"}});
        const std::string folder = At("NewFile");
        const int status = RunInChild([&] {
            // No core file for SIGQUIT: the test wants its status only.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            RemoveTemporariesOnSignals();
            StopAt = c.Stop;
            StopSignal = c.Signal;
            NoUnnamedFilesHere = c.NoUnnamedFiles;
            const TSystemCallsOverride calls(StoppingCalls());
            TOutputFolder outputs(folder, false);
            auto save = [&] { outputs.Save("b.htm", newText.data(), newText.size()); };
            if (c.Stop != TStop::BeforeTheRenameOnTheWriterThread) {
                save();
                return 2;
            }
            sigset_t signals, before;
            sigemptyset(&signals);
            sigaddset(&signals, c.Signal);
            pthread_sigmask(SIG_BLOCK, &signals, &before);
            std::thread writer(save);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            while (!RenameReached)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            kill(getpid(), c.Signal);
            writer.join();
            return 3;
        });
        EXPECT_EQ(status, 128 + c.Signal);
        EXPECT_EQ(Tree(folder), Files({{"b.htm", c.Replaced ? newText : "old"}}));
    }
}

TEST_F(Outputs, ProgramEndedBySignalsLeavesOnlyWholeOutputs)
{
    // Eight pages of 4 MiB: a run that takes long enough for a signal to meet it at work.
    constexpr int PageCount = 8;
    const std::string page = Repeated("hello world, hello pages\n", (std::size_t{4} << 20) / 25);
    const std::string output = Repeated("hell0 w0rld, hell0 pages\r\n", page.size() / 25) + "\r\n";
    TFiles pages;
    for (int i = 0; i < PageCount; ++i)
        pages["p" + std::to_string(i) + ".htm"] = page;
    Pages(pages);
    struct Case {
        int Signal;
        int Delay; // ms after the start
        bool OldOutputs;
    };
    const Case cases[] = {
        {SIGINT, 10, true},  {SIGTERM, 30, true},  {SIGHUP, 50, true},   {SIGINT, 70, true},
        {SIGTERM, 90, true}, {SIGHUP, 120, true},  {SIGINT, 160, true},  {SIGTERM, 220, true},
        {SIGINT, 40, false}, {SIGTERM, 80, false}, {SIGHUP, 120, false}, {SIGINT, 200, false},
    };
    const std::vector<std::string> args = {"--batch", "--pair", "o", "0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.Signal)) + " after " + std::to_string(c.Delay) +
                     " ms" + (c.OldOutputs ? ", replacing outputs" : ", into a new NewFile"));
        fs::remove_all(At("NewFile"));
        if (c.OldOutputs) {
            fs::create_directory(At("NewFile"));
            for (const auto& [name, bytes] : pages)
                WriteBytes(At("NewFile/" + name), "old " + name);
        }
        const int status =
            StartAndSignal(Dir.Path(), args, c.Signal, std::chrono::milliseconds(c.Delay));
        EXPECT_TRUE(status == 128 + c.Signal || status == 0) << status;
        if (!fs::exists(At("NewFile")))
            continue;
        for (const auto& [name, entry] : Tree(At("NewFile"))) {
            SCOPED_TRACE(name);
            ASSERT_EQ(pages.count(name), 1u) << "an entry that is no output";
            // A regular file's bytes; anything else as Tree names it, which no output equals.
            const std::string bytes = entry.starts_with("file ") ? entry.substr(5) : entry;
            const bool whole = bytes.size() == output.size() && bytes == output;
            EXPECT_TRUE(whole || (c.OldOutputs && bytes == "old " + name))
                << "an output of " << bytes.size() << " bytes of " << output.size();
        }
    }
}

TEST_F(Outputs, SignalTheProgramWasStartedToIgnoreStaysIgnored)
{
    Pages({{"a.htm", Repeated("hello\n", 1 << 20)}, {"b.htm", "boo"}});
    const int status = StartAndSignal(Dir.Path(), {"--batch", "--pair", "o", "0"}, SIGHUP,
                                      std::chrono::milliseconds(30), true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(At("NewFile/b.htm")), "b00\r\n");
    EXPECT_EQ(ReadBytes(At("NewFile/a.htm")), Repeated("hell0\r\n", 1 << 20) + "\r\n");
}

TEST_F(Outputs, FileSizeLimitIsAWriteError)
{
    struct Case {
        const char* What;
        bool OldOutputs;
        TFiles After;
    };
    const Case cases[] = {
        {"into a new NewFile: the output that did not fit is not there at all, not even cut short",
         false,
         {{"b.htm", "b00\r\n"}}},
        {"replacing outputs: the old one stays", true, {{"a.htm", "old a"}, {"b.htm", "b00\r\n"}}},
    };
    // As `ulimit -f 4` leaves it, with the signal's default, which would end the program.
    const std::function<void()> limited = [] {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Pages({{"a.htm", std::string(10000, 'o')}, {"b.htm", "boo"}});
        if (c.OldOutputs)
            NewFile({{"a.htm", "old a"}, {"b.htm", "old b"}});
        else
            fs::remove_all(At("NewFile"));
        const TProgramResult run = RunProgram(WORDMILL_BINARY, {"--batch", "--pair", "o", "0"},
                                              Dir.Path(), ShellEnvironment(), limited);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, WriteErrorText + "wordmill: ./NewFile/a.htm: File too large\n");
        EXPECT_EQ(Tree(At("NewFile")), Files(c.After));
    }
}

TEST_F(Outputs, FullDiskOfTwoMebibytes)
{
    // Pages of 528,000 bytes give outputs of 528,002; three fit into 2 MiB, a fourth does not.
    const std::string page(528000, 'x');
    const std::string output = std::string(528000, 'X') + "\r\n";
    struct Case {
        const char* What;
        TFiles Pages;
        TFiles Before; // in NewFile, a file system of 2 MiB
        std::string Failing;
        TFiles After;
    };
    const std::string filler(1200000, 'f');
    const Case cases[] = {
        {"the first run: the fourth output does not fit",
         {{"a.htm", page}, {"b.htm", page}, {"c.htm", page}, {"d.htm", page}},
         {},
         "a.htm",
         {{"b.htm", output}, {"c.htm", output}, {"d.htm", output}}},
        {"replacing: the second output does not fit beside the rest",
         {{"a.htm", page}, {"b.htm", page}, {"c.htm", page}},
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", "old c"}, {"keep.bin", filler}},
         "b.htm",
         {{"a.htm", "old a"}, {"b.htm", "old b"}, {"c.htm", output}, {"keep.bin", filler}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir work;
        for (const auto& [name, bytes] : c.Pages)
            WriteBytes(work / name, bytes);
        const std::string newFile = work / "NewFile";
        fs::create_directory(newFile);
        if (mount("tmpfs", newFile.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
            GTEST_SKIP() << "mounting a tmpfs as NewFile is not allowed here (" << strerror(errno)
                         << "); the full disk is tested with a file-size "
                         << "limit and failing calls only";
        struct TUnmount {
            std::string Path;
            ~TUnmount() { umount2(Path.c_str(), MNT_DETACH); }
        } unmount{newFile};
        for (const auto& [name, bytes] : c.Before)
            WriteBytes(newFile + "/" + name, bytes);
        const TProgramResult run = RunProgram(WORDMILL_BINARY, {"--batch", "--pair", "x", "X"},
                                              work.Path(), ShellEnvironment());
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, WriteErrorText + "wordmill: ./NewFile/" + c.Failing +
                               ": No space left on device\n");
        EXPECT_EQ(Tree(newFile), Files(c.After));
    }
}
