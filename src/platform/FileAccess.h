#pragma once

#include "AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

// Whole-file access without sharing. Names are used exactly as passed (relative names from the
// working folder); error messages name them decoded for display.

// The identity of a file on disk, so that two paths can be told to reach the same bytes.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};
using TFileIdentities = std::vector<TFileIdentity>;

// The identity of what a name reaches (links followed); false when it reaches nothing.
bool IdentityOf(const AnsiString& name, TFileIdentity& identity);

// An open file descriptor, closed (and so unlocked) on destruction. A handle from OpenSourceFile
// or CreateOutputFile also knows the size the file had once it was open and locked.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd, std::uint64_t size = 0) noexcept : FFd(fd), FSize(size) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : FFd(other.Release()), FSize(other.FSize) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Fd() const noexcept { return FFd; }
    // The size in bytes as the open saw it; the file may change afterwards, which ReadWhole
    // notices.
    std::uint64_t Size() const noexcept { return FSize; }

    // Gives the descriptor up to the caller, who closes it from now on.
    int Release() noexcept;

private:
    int FFd = -1;
    std::uint64_t FSize = 0;
};

// Opens a source for reading. Only a regular file is opened, and only when no other process
// holds a lock on it; a directory, FIFO, socket or device fails at once without blocking. The
// lock taken is exclusive; where the file system cannot lock a file open for reading
// exclusively (NFS), it is shared, and where it cannot lock at all, there is none.
// Raises EFOpenError ("ﾌｧｲﾙ %s は開けません") naming the file.
TFileHandle OpenSourceFile(const AnsiString& name);

// Creates an output file, or replaces one, for writing; its handle's size is 0. A symbolic link
// in its place, anything that is not a regular file, a file locked by another process, a file
// with more than one name (a hard link, to a source or anything else), and a file that is one of
// `keepUnchanged` (a source reached through a link) all fail before a byte is truncated. It is
// locked as a source is, falling back the same way.
// `likelyNew`: the caller expects no entry of that name (it made the folder itself); the file is
// then made with O_EXCL, which no link or other entry can pass, and none of the checks a file
// that was there needs is made. Should an entry of that name have come meanwhile, it goes the
// usual way, with every check.
// Raises EFCreateError ("ﾌｧｲﾙ %s を作成できません") naming the path as passed.
TFileHandle CreateOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged = {},
                             bool likelyNew = false);

// Reads exactly `count` bytes from the start of the file, continuing after a read that stops
// short. Raises EReadError ("ｽﾄﾘｰﾑからの読み込みｴﾗｰ") when the file ends early, a read fails,
// or the file turns out longer than `count` (it changed while being read).
void ReadWhole(const TFileHandle& file, char* buffer, std::size_t count);
// ReadWhole in parts: the next `count` bytes (EReadError when the file ends before them), then,
// once all are read, ExpectEnd (EReadError when the file goes on).
void ReadExactly(const TFileHandle& file, char* buffer, std::size_t count);
void ExpectEnd(const TFileHandle& file);

// ReadExactly and ExpectEnd at an offset, leaving the file's position alone: a page read a piece
// at a time may be read twice.
void ReadExactlyAt(const TFileHandle& file, std::uint64_t offset, char* buffer,
                   std::size_t count);
void ExpectEndAt(const TFileHandle& file, std::uint64_t offset);

// Writes all `count` bytes, repeating a write that stops short. Raises EWriteError
// ("ｽﾄﾘｰﾑへの書き込みｴﾗｰ") when not all of them reach the file.
void WriteWhole(const TFileHandle& file, const char* data, std::size_t count);

// What CreateOutputFile would refuse, found without creating, opening or changing anything, for
// a run that only shows what it would do: anything but a regular file in the output's place, a
// file that is one of `keepUnchanged`, one with another name (a second link), and a path whose
// folder part is not a folder. A missing output, or a missing folder, is no refusal: a real run
// creates them. Raises the same EFCreateError.
void CheckOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged = {});

// A write beyond the file-size limit (ulimit -f) would end the process with SIGXFSZ, leaving a
// cut output and no word; ignored, the write fails instead and is reported as a write error.
void IgnoreLimitSignals();

// Creates a folder; whether it worked is the caller's business.
bool CreateFolder(const AnsiString& name);
