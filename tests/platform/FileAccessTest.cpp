/*
 * Tests the platform file access layer: sources opened with a lock and read whole, outputs created
 * with a lock and written whole, and hidden names of ended runs removed from output folders. Each
 * test builds its files in the fixture's temporary folder and drives the layer through the two
 * helpers below. It checks both the message of any raised error and what is left on disk.
 * TCallFaults scripts errors or short transfers for chosen system calls and counts or records
 * them. A lock held by another program comes from TLockingChild, and changes another program must
 * make run through RunInChild.
 */
#include "platform/FileAccess.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "support/CallFaults.h"
#include "support/ChildProcess.h"
#include "support/ErrorMessage.h"
#include "support/TestFiles.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The read is exactly as long as the size the handle reports, and ReadWhole raises when the file
// yields more or fewer bytes, so a file that changes after opening surfaces here as EReadError.
std::string ReadThrough(const std::string& path)
{
    const TFileHandle file = OpenSourceFile(path);
    std::string bytes(file.Size(), '\0');
    ReadWhole(file, bytes.data(), bytes.size());
    return bytes;
}

// keep lists identities the output must not share; the create-failure test passes the source's
// identity and expects a name hard-linked to the source to be refused. likelyNew tells creation
// the name is expected to be free.
void SaveThrough(const std::string& path, const std::string& bytes,
                 const TFileIdentities& keep = {}, bool likelyNew = false)
{
    const TFileHandle file = CreateOutputFile(path, keep, likelyNew);
    WriteWhole(file, bytes.data(), bytes.size());
}

class FileAccess : public ::testing::Test {
protected:
    // Every test runs under a UTF-8 system code page, in which the expected messages are built by
    // joining the path's bytes into the text.
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }
    // A fresh temporary folder for each test; Dir / name gives the path string used throughout.
    TTempDir Dir;
};

} // namespace

TEST_F(FileAccess, ReadsAndWritesWholeFiles)
{
    // A zero byte, CR LF and a byte above 0x7F lead the 100006 bytes, so the data shows that
    // reading does not stop at a zero, line ends are not translated and high bytes pass unchanged.
    const std::string bytes = std::string("a\0b\r\n\x82", 6) + std::string(100000, 'x');
    WriteBytes(Dir / "in.htm", bytes);
    EXPECT_EQ(ReadThrough(Dir / "in.htm"), bytes);
    SaveThrough(Dir / "out.htm", bytes);
    EXPECT_EQ(ReadBytes(Dir / "out.htm"), bytes);
}

TEST_F(FileAccess, SourceOpenFailuresNameTheFile)
{
    // Four names that cannot be opened as sources: one missing, a directory, a FIFO and a file
    // locked by another process.
    std::filesystem::create_directory(Dir / "dir.htm");
    ASSERT_EQ(mkfifo((Dir / "fifo.htm").c_str(), 0644), 0);
    WriteBytes(Dir / "locked.htm", "x");
    // Another process holds a lock on locked.htm, so the source open's own lock is refused.
    const TLockingChild holder(Dir / "locked.htm");
    // A FIFO or a directory must fail at once: an alarm ends the test if an open blocks.
    alarm(20);
    // Whatever the cause, each failure raises EFOpenError with one message that names the full
    // path.
    for (const char* name : {"missing.htm", "dir.htm", "fifo.htm", "locked.htm"}) {
        SCOPED_TRACE(name);
        const std::string path = Dir / name;
        EXPECT_EQ(MessageOf<EFOpenError>([&] { OpenSourceFile(path); }),
                  "ﾌｧｲﾙ " + path + " は開けません");
    }
    // Cancels the pending alarm so it cannot fire during a later test.
    alarm(0);
}

// From a 10-byte file, reading 11 bytes runs past the end and reading 9 leaves one byte unread;
// both are errors.
TEST_F(FileAccess, ReadStoppingShortOrRunningLongIsAnError)
{
    WriteBytes(Dir / "ten.htm", "0123456789");
    for (std::size_t count : {std::size_t{11}, std::size_t{9}}) {
        SCOPED_TRACE(count);
        const TFileHandle file = OpenSourceFile(Dir / "ten.htm");
        std::string buffer(count + 1, '\0');
        EXPECT_EQ(MessageOf<EReadError>([&] { ReadWhole(file, buffer.data(), count); }),
                  "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
        // The same in one read that sees the end, from the start and from further on.
        for (std::uint64_t offset : {0, 4}) {
            // ReadToEndAt asks for count - offset bytes from offset and expects them to end
            // exactly at the file's end. With count 11 and offset 4 it asks for 7 where 6 remain;
            // with count 9 it asks for 5 and leaves one.
            EXPECT_EQ(MessageOf<EReadError>(
                          [&] { ReadToEndAt(file, offset, buffer.data(), count - offset); }),
                      "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
        }
    }
    // The file's exact rest, in reads that stop short as well.
    const TFileHandle file = OpenSourceFile(Dir / "ten.htm");
    // A limit of 0 scripts no faults, and 3 caps each read at three bytes, so the six bytes arrive
    // in more than one read.
    for (std::size_t most : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(most);
        TCallFaults faults;
        if (most != 0)
            faults.ShortTransfers(most);
        std::string buffer(7, '-');
        // Six bytes from offset 4 are 456789; the seventh buffer byte stays '-', so nothing is
        // stored past the requested count.
        ReadToEndAt(file, 4, buffer.data(), 6);
        EXPECT_EQ(buffer, "456789-");
    }
}

// Every name here must be refused as an output: a locked file, a symbolic link, a directory, a
// FIFO, a hard link to the kept source, a hard link to an unrelated file and a name in a folder
// that does not exist.
TEST_F(FileAccess, OutputCreateFailuresTouchNothing)
{
    WriteBytes(Dir / "locked.htm", "old bytes");
    WriteBytes(Dir / "target.htm", "target bytes");
    WriteBytes(Dir / "source.htm", "source bytes");
    std::filesystem::create_symlink(Dir / "target.htm", Dir / "link.htm");
    std::filesystem::create_directory(Dir / "dir.htm");
    ASSERT_EQ(mkfifo((Dir / "fifo.htm").c_str(), 0644), 0);
    std::filesystem::create_hard_link(Dir / "source.htm", Dir / "hardlink.htm");
    WriteBytes(Dir / "notes.txt", "notes");
    std::filesystem::create_hard_link(Dir / "notes.txt", Dir / "notes.htm");
    TFileIdentity source;
    // The source's identity is passed as keep, so a name that shares it must not be written over.
    ASSERT_TRUE(IdentityOf(Dir / "source.htm", source));
    const TLockingChild holder(Dir / "locked.htm");

    alarm(20);
    // The same when the caller expected a new name: whatever stands there meanwhile is checked.
    for (const bool likelyNew : {false, true}) {
        for (const char* name : {"locked.htm", "link.htm", "dir.htm", "fifo.htm", "hardlink.htm",
                                 "notes.htm", "missing/out.htm"}) {
            SCOPED_TRACE(std::string(name) + (likelyNew ? ", expected new" : ""));
            const std::string path = Dir / name;
            // Each refusal raises EFCreateError naming the path.
            EXPECT_EQ(
                MessageOf<EFCreateError>([&] { SaveThrough(path, "new", {source}, likelyNew); }),
                "ﾌｧｲﾙ " + path + " を作成できません");
        }
    }
    alarm(0);
    // Afterwards no file's content has changed, the link is still a link and the missing folder
    // was not made.
    EXPECT_EQ(ReadBytes(Dir / "locked.htm"), "old bytes");
    EXPECT_EQ(ReadBytes(Dir / "target.htm"), "target bytes");
    EXPECT_EQ(ReadBytes(Dir / "source.htm"), "source bytes");
    EXPECT_EQ(ReadBytes(Dir / "notes.txt"), "notes");
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "link.htm"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "missing"));
}

// A 5000-byte old output replaced by 3 bytes must leave no tail of 'o', whether or not the caller
// expected the name to be new.
TEST_F(FileAccess, LongerOldOutputIsReplacedWhole)
{
    for (const bool likelyNew : {false, true}) {
        SCOPED_TRACE(likelyNew ? "expected new" : "expected to be there");
        WriteBytes(Dir / "out.htm", std::string(5000, 'o'));
        SaveThrough(Dir / "out.htm", "new", {}, likelyNew);
        EXPECT_EQ(ReadBytes(Dir / "out.htm"), "new");
    }
}

// With likelyNew and a free name, creation takes one open and one flock and makes no fstat or
// ftruncate call, the checks that an existing file would need.
TEST_F(FileAccess, NewOutputInAFolderMadeForItTakesTwoCalls)
{
    TCallFaults calls;
    SaveThrough(Dir / "fresh.htm", "bytes", {}, true);
    EXPECT_EQ(ReadBytes(Dir / "fresh.htm"), "bytes");
    EXPECT_EQ(calls.Count(TCall::Open), 1);
    EXPECT_EQ(calls.Count(TCall::Flock), 1);
    EXPECT_EQ(calls.Count(TCall::Fstat), 0);
    EXPECT_EQ(calls.Count(TCall::Ftruncate), 0);
}

TEST_F(FileAccess, ShortWriteRaisesAndKeepsWhatWasWritten)
{
    const std::string path = Dir / "out.htm";
    const std::string bytes(10000, 'w');
    // A file size limit stands in for a full disk: the write stops at 4096 bytes.
    const int code = RunInChild([&] {
        // Ignoring SIGXFSZ makes a write beyond the limit fail with an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            SaveThrough(path, bytes);
        } catch (const EWriteError& error) {
            // The child exits 0 for the expected write error, 2 for a wrong message and 1 when
            // nothing was raised.
            return error.Message() == "ｽﾄﾘｰﾑへの書き込みｴﾗｰ" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
    // The 4096 bytes written before the failure stay in the file; the failed write does not remove
    // it.
    EXPECT_EQ(ReadBytes(path), std::string(4096, 'w'));
}

// The file is opened at 10 bytes and then changed by another process before it is read; each
// change must end in EReadError.
TEST_F(FileAccess, SourceChangingBetweenItsSizeAndItsRead)
{
    struct Case {
        const char* What;
        std::function<int(const std::string&)> Change; // by another process; 0 when done
        std::string After;
    };
    const Case cases[] = {
        {"grows by a byte",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
             return fd >= 0 && write(fd, "+", 1) == 1 ? 0 : 1;
         },
         "0123456789+"},
        {"shrinks by a byte", [](const std::string& path) { return truncate(path.c_str(), 9); },
         "012345678"},
        {"shrinks to nothing", [](const std::string& path) { return truncate(path.c_str(), 0); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = Dir / "page.htm";
        WriteBytes(path, "0123456789");
        const TFileHandle file = OpenSourceFile(path);
        ASSERT_EQ(file.Size(), 10u);
        // The change runs in a separate process, whose exit status 0 means it was made.
        ASSERT_EQ(RunInChild([&] { return c.Change(path); }), 0);
        // The expected error rests on file.Size() still giving 10, the size seen at opening; the
        // grown file, read at its new size of 11, would read whole.
        std::string buffer(file.Size(), '\0');
        EXPECT_EQ(MessageOf<EReadError>([&] { ReadWhole(file, buffer.data(), buffer.size()); }),
                  "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
        // Failing the read must not alter the file, whatever size it now has.
        EXPECT_EQ(ReadBytes(path), c.After) << "the reader changed the file";
    }
}

TEST_F(FileAccess, InterruptedCallsAreMadeAgain)
{
    struct Case {
        const char* What;
        TCall Call;
    };
    const Case cases[] = {
        {"open", TCall::Open},   {"read", TCall::Read},   {"write", TCall::Write},
        {"flock", TCall::Flock}, {"fstat", TCall::Fstat}, {"ftruncate", TCall::Ftruncate},
    };
    const std::string bytes(5000, 'b');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(Dir / "in.htm", bytes);
        // The output already exists, so creation also makes its fstat and ftruncate calls and each
        // of them can be interrupted.
        WriteBytes(Dir / "out.htm", "old");
        TCallFaults faults;
        // The chosen call fails twice with EINTR before the real call runs; the copy must still
        // finish.
        faults.Script(c.Call, {EINTR, EINTR});
        SaveThrough(Dir / "out.htm", ReadThrough(Dir / "in.htm"));
        // Both scripted EINTRs were consumed, so the call was made again after each one.
        EXPECT_EQ(faults.Unused(c.Call), 0u);
        EXPECT_EQ(ReadBytes(Dir / "out.htm"), bytes);
    }
}

TEST_F(FileAccess, ShortTransfersAreContinued)
{
    // 5 + 10000 = 10005 bytes, which in steps of 7 are 1429 full steps and one of 2 bytes, 1430 in
    // all.
    const std::string bytes = std::string("a\0b\r\n", 5) + std::string(10000, 'x');
    WriteBytes(Dir / "in.htm", bytes);
    TCallFaults faults;
    faults.ShortTransfers(7);
    SaveThrough(Dir / "out.htm", ReadThrough(Dir / "in.htm"));
    EXPECT_EQ(ReadBytes(Dir / "out.htm"), bytes);
    // Every byte went by in steps of seven at most: a read and a write for each step, and the
    // read that finds the end.
    EXPECT_EQ(faults.Count(TCall::Read), 1430 + 1);
    EXPECT_EQ(faults.Count(TCall::Write), 1430);
}

// Each case fails one call once with the given errno and checks which error type and message
// follow: an fstat failure counts as an open failure for a source and as a create failure for an
// output, as a failed ftruncate does.
TEST_F(FileAccess, FailingCallsRaiseWithTheirTexts)
{
    const std::string in = Dir / "in.htm";
    const std::string out = Dir / "out.htm";
    struct Case {
        const char* What;
        TCall Call;
        int Error;
        std::function<std::string()> Message; // of the error the access raises
        std::string Expected;
    };
    const Case cases[] = {
        {"read", TCall::Read, EIO, [&] { return MessageOf<EReadError>([&] { ReadThrough(in); }); },
         "ｽﾄﾘｰﾑからの読み込みｴﾗｰ"},
        {"write", TCall::Write, ENOSPC,
         [&] { return MessageOf<EWriteError>([&] { SaveThrough(out, "new"); }); },
         "ｽﾄﾘｰﾑへの書き込みｴﾗｰ"},
        {"open of a source", TCall::Open, EMFILE,
         [&] { return MessageOf<EFOpenError>([&] { OpenSourceFile(in); }); },
         "ﾌｧｲﾙ " + in + " は開けません"},
        {"fstat of a source", TCall::Fstat, EIO,
         [&] { return MessageOf<EFOpenError>([&] { OpenSourceFile(in); }); },
         "ﾌｧｲﾙ " + in + " は開けません"},
        {"open of an output", TCall::Open, EMFILE,
         [&] { return MessageOf<EFCreateError>([&] { SaveThrough(out, "new"); }); },
         "ﾌｧｲﾙ " + out + " を作成できません"},
        {"fstat of an output", TCall::Fstat, EIO,
         [&] { return MessageOf<EFCreateError>([&] { SaveThrough(out, "new"); }); },
         "ﾌｧｲﾙ " + out + " を作成できません"},
        {"truncation of an output", TCall::Ftruncate, EIO,
         [&] { return MessageOf<EFCreateError>([&] { SaveThrough(out, "new"); }); },
         "ﾌｧｲﾙ " + out + " を作成できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(in, "source");
        WriteBytes(out, "old output");
        TCallFaults faults;
        faults.Script(c.Call, {c.Error});
        EXPECT_EQ(c.Message(), c.Expected);
        EXPECT_EQ(faults.Unused(c.Call), 0u);
        // The source is never altered by any failure.
        EXPECT_EQ(ReadBytes(in), "source");
        // Only a failing write may have touched the output, after truncating it.
        EXPECT_EQ(ReadBytes(out), c.Call == TCall::Write ? "" : "old output");
    }
}

// Where flock cannot lock a file exclusively (NFS, for a file open for reading) or at all, the
// file is still opened, with a shared lock or none; a lock another program holds still refuses.
TEST_F(FileAccess, LockFallsBackWhereExclusiveLocksAreUnavailable)
{
    const int exclusive = LOCK_EX | LOCK_NB;
    const int shared = LOCK_SH | LOCK_NB;
    struct Case {
        const char* What;
        std::vector<int> Flock; // what flock fails with, call by call; 0 lets it lock
        bool Opens;
        // The operation passed to each flock call in order: exclusive non-blocking first, then
        // shared non-blocking as a fallback.
        std::vector<int> Operations;
    };
    // For example, EBADF on the exclusive attempt is followed by a shared one that locks, and the
    // file opens. EWOULDBLOCK on the exclusive attempt refuses with no shared try, and EINTR
    // repeats the exclusive attempt. ENOLCK or EOPNOTSUPP on both attempts opens with no lock.
    const Case cases[] = {
        {"exclusive", {0}, true, {exclusive}},
        {"held by another program", {EWOULDBLOCK}, false, {exclusive}},
        {"interrupted, then exclusive", {EINTR, 0}, true, {exclusive, exclusive}},
        {"NFS, shared", {EBADF, 0}, true, {exclusive, shared}},
        {"NFS, shared held against it", {EBADF, EWOULDBLOCK}, false, {exclusive, shared}},
        {"no lock service", {ENOLCK, ENOLCK}, true, {exclusive, shared}},
        {"no locks on this file system", {EOPNOTSUPP, EOPNOTSUPP}, true, {exclusive, shared}},
        {"shared only, then none", {EOPNOTSUPP, EBADF}, true, {exclusive, shared}},
    };
    const std::string in = Dir / "in.htm";
    const std::string out = Dir / "out.htm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(in, "source");
        WriteBytes(out, "old output");
        {
            SCOPED_TRACE("source");
            TCallFaults faults;
            faults.Script(TCall::Flock, c.Flock);
            if (c.Opens)
                EXPECT_EQ(ReadThrough(in), "source");
            else
                EXPECT_EQ(MessageOf<EFOpenError>([&] { OpenSourceFile(in); }),
                          "ﾌｧｲﾙ " + in + " は開けません");
            // The same flock sequence must be seen for a source and for an output.
            EXPECT_EQ(faults.FlockOperations(), c.Operations);
        }
        {
            SCOPED_TRACE("output");
            TCallFaults faults;
            faults.Script(TCall::Flock, c.Flock);
            if (c.Opens)
                SaveThrough(out, "new");
            else
                EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveThrough(out, "new"); }),
                          "ﾌｧｲﾙ " + out + " を作成できません");
            EXPECT_EQ(faults.FlockOperations(), c.Operations);
            // The output holds the new bytes only where it could be opened.
            EXPECT_EQ(ReadBytes(out), c.Opens ? "new" : "old output");
        }
    }
}

// Only the exclusive attempt is scripted to fail; the shared attempt goes to the real flock and
// meets the lock the other process holds, so the open is refused for a source and for an output
// alike.
TEST_F(FileAccess, SharedLockStillRefusesAFileAnotherProgramHolds)
{
    struct Case {
        const char* What;
        std::function<std::string(const std::string&)> Message; // of the error opening raises
        std::string Expected;
    };
    const Case cases[] = {
        {"source",
         [](const std::string& path) {
             return MessageOf<EFOpenError>([&] { OpenSourceFile(path); });
         },
         " は開けません"},
        {"output",
         [](const std::string& path) {
             return MessageOf<EFCreateError>([&] { CreateOutputFile(path); });
         },
         " を作成できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = Dir / "held.htm";
        WriteBytes(path, "held");
        const TLockingChild holder(path);
        TCallFaults faults;
        // As on NFS: no exclusive lock for this open, so the shared one meets the holder's.
        faults.Script(TCall::Flock, {EBADF});
        EXPECT_EQ(c.Message(path), "ﾌｧｲﾙ " + path + c.Expected);
        EXPECT_EQ(faults.FlockOperations(),
                  (std::vector<int>{LOCK_EX | LOCK_NB, LOCK_SH | LOCK_NB}));
        // The held file is left unchanged by the refusal.
        EXPECT_EQ(ReadBytes(path), "held");
    }
}

TEST_F(FileAccess, HiddenNamesOfEndedRunsAreRemoved)
{
    // A process that has ended, one that runs (this one, and a child), and names that only look
    // like the program's own.
    const pid_t ended = EndedProcessId();
    // A child that waits in pause() until it is killed, giving a running process other than this
    // one.
    const pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        pause();
        _exit(0);
    }
    const std::string gone = std::to_string(ended);
    const std::string own = std::to_string(getpid());
    const std::string child = std::to_string(running);
    const std::filesystem::path folder = Dir / "NewFile";
    std::filesystem::create_directory(folder);
    auto file = [&](const std::string& name) { WriteBytes(folder / name, "old page"); };
    // Of all these names only gone-0 and gone-17 are removable. The rest keep a running ID, have
    // leading zeros, an extra suffix, no counter, an extra dash, no leading dot or a capital, or
    // carry a counter of 99999999999.
    file(".wordmill-" + gone + "-0");
    file(".wordmill-" + gone + "-17");
    file(".wordmill-" + own + "-0");
    file(".wordmill-" + child + "-2");
    file(".wordmill-0" + gone + "-1");
    file(".wordmill-" + gone + "-01");
    file(".wordmill-" + gone + "-1.htm");
    file(".wordmill-" + gone);
    file(".wordmill--" + gone + "-1");
    file("wordmill-" + gone + "-1");
    file(".Wordmill-" + gone + "-1");
    file(".wordmill-" + gone + "-99999999999");
    file("a.htm");
    // A symbolic link, a directory and a FIFO under the removable form, none of them a regular
    // file, must also stay.
    std::filesystem::create_symlink("a.htm", folder / (".wordmill-" + gone + "-3"));
    std::filesystem::create_directory(folder / (".wordmill-" + gone + "-4"));
    ASSERT_EQ(mkfifo((folder / (".wordmill-" + gone + "-5")).c_str(), 0600), 0);
    file(".wordmill-" + gone + "-6");
    // The expected tree is the folder as it is now, less the two names that may be removed.
    TTree expected = Tree(folder);
    expected.erase(".wordmill-" + gone + "-0");
    expected.erase(".wordmill-" + gone + "-17");
    std::size_t removed = 0;
    {
        // Held by a program that locks it: a run of another PID namespace at work.
        TLockingChild lock((folder / (".wordmill-" + gone + "-6")).string());
        TOutputFolder outputs(folder.string(), false);
        // Gives the number of names removed, checked below as 2.
        removed = outputs.RemoveEndedRunsHiddenNames();
    }
    // The paused child is killed and reaped before the checks.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(Tree(folder), expected);
    // A folder that is not there holds nothing to remove.
    EXPECT_EQ(TOutputFolder(Dir / "missing", false).RemoveEndedRunsHiddenNames(), 0u);
}

TEST_F(FileAccess, HiddenNamesOfEndedRunsAreRemovedFromTheSubfoldersOfTheOutputs)
{
    const pid_t ended = EndedProcessId();
    // A hidden name left by the ended run, placed in several folders.
    const std::string left = ".wordmill-" + std::to_string(ended) + "-0";
    const std::filesystem::path folder = Dir / "NewFile";
    // A run's subfolders, one it has no output in, and one that a link leads to (outside
    // NewFile): only the run's own are cleaned, and no link is followed to another folder.
    for (const char* sub : {"a", "a/b/c", "other", "outside"})
        std::filesystem::create_directories(
            (std::string_view(sub) == "outside" ? Dir.Path() : folder) / sub);
    // A link inside NewFile leads to a folder outside it that holds the same leftover name.
    std::filesystem::create_directory_symlink(Dir / "outside", folder / "linked");
    for (const char* sub : {"a", "a/b/c", "other"})
        WriteBytes(folder / sub / left, "old page");
    WriteBytes(Dir.Path() / "outside" / left, "old page");
    WriteBytes(folder / "a/b/c/p.htm", "output");
    // Only a and a/b/c are cleaned: the listed outputs lie in them. other holds none, linked is
    // not followed, and missing and a/b/c/d do not exist and are not created. The top folder holds
    // no leftover, so the count is 2.
    TTree expected = Tree(folder);
    expected.erase("a/" + left);
    expected.erase("a/b/c/" + left);

    TOutputFolder outputs(folder.string(), false);
    EXPECT_EQ(
        outputs.RemoveEndedRunsHiddenNames({"top.htm", "a/p.htm", "a/q.htm", "a/b/c/p.htm",
                                            "linked/p.htm", "missing/p.htm", "a/b/c/d/p.htm"}),
        2u);
    EXPECT_EQ(Tree(folder), expected);
    EXPECT_TRUE(std::filesystem::exists(Dir.Path() / "outside" / left));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}
