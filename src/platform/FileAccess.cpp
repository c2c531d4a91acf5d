#include "FileAccess.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "SystemCalls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>

namespace {

// Errors by which flock says it cannot lock this way at all, rather than that another program
// holds a lock: NFS emulates flock with fcntl locks, which refuse an exclusive lock on a file
// open only for reading (EBADF), and a mount without a lock service has none (ENOLCK, EOPNOTSUPP).
bool LockingUnavailable(int error)
{
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP;
}

// Locks the whole file so that no other program that locks can use it meanwhile. Where an
// exclusive lock cannot be had, a shared one still keeps every writer that locks away, and where
// neither can, the file is used unlocked rather than not at all. False only when another program
// holds a lock.
bool LockAgainstOthers(int fd)
{
    if (Sys::Flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (!LockingUnavailable(errno))
        return false;
    return Sys::Flock(fd, LOCK_SH | LOCK_NB) == 0 || LockingUnavailable(errno);
}

[[noreturn]] void RaiseOpenError(const AnsiString& name)
{
    throw EFOpenError(FormatFileMessage(Messages::FOpenError, name));
}

[[noreturn]] void RaiseCreateError(const AnsiString& name)
{
    throw EFCreateError(FormatFileMessage(Messages::FCreateError, name));
}

bool IsOneOf(const struct stat& st, const TFileIdentities& identities)
{
    for (const auto& id : identities)
        if (id.Device == st.st_dev && id.Inode == st.st_ino)
            return true;
    return false;
}

// Moves `count` bytes by repeated calls of `transfer` (a read or a write of the rest, from
// `done` bytes on), continuing after one that moves fewer; false when one fails or moves none.
template <class TTransfer> bool TransferAll(std::size_t count, TTransfer transfer)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t moved = transfer(done);
        if (moved <= 0)
            return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

} // namespace

bool IdentityOf(const AnsiString& name, TFileIdentity& identity)
{
    struct stat st;
    if (Sys::Stat(name.c_str(), &st) != 0)
        return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        Sys::Close(FFd);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            Sys::Close(FFd);
        FSize = other.FSize;
        FFd = other.Release();
    }
    return *this;
}

int TFileHandle::Release() noexcept
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

TFileHandle OpenSourceFile(const AnsiString& name)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseOpenError(name);
    // Opening a device can have effects of its own, and a FIFO could stall the open, so only
    // what is a regular file already is opened, without blocking, and checked again once open.
    struct stat before;
    if (Sys::Stat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        RaiseOpenError(name);
    TFileHandle file(Sys::Open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0)
        RaiseOpenError(name);
    if (!LockAgainstOthers(file.Fd()))
        RaiseOpenError(name);
    // Looked at under the lock, so the size is the one a writer that locks leaves behind.
    struct stat st;
    if (Sys::Fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
        RaiseOpenError(name);
    return TFileHandle(file.Release(), static_cast<std::uint64_t>(st.st_size));
}

TFileHandle CreateOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged,
                             bool likelyNew)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseCreateError(name);
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (likelyNew) {
        // A file this open makes is new: a regular file, of one name, empty, and no source.
        TFileHandle made(Sys::Open(name.c_str(), flags | O_EXCL, 0666));
        if (made.Fd() >= 0) {
            if (!LockAgainstOthers(made.Fd()))
                RaiseCreateError(name);
            return made;
        }
        if (errno != EEXIST)
            RaiseCreateError(name);
    }
    // Opening a device or FIFO can have effects of its own, so look before opening.
    struct stat before;
    if (Sys::Lstat(name.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        RaiseCreateError(name);
    // No O_TRUNC: the bytes may only go once the lock is held and the file is known to be
    // nothing but this output.
    TFileHandle file(Sys::Open(name.c_str(), flags, 0666));
    if (file.Fd() < 0)
        RaiseCreateError(name);
    if (!LockAgainstOthers(file.Fd()))
        RaiseCreateError(name);
    // A second name means the bytes are also something else's: a source listed or not, a
    // hidden page, any file at all. Truncating would destroy it under that other name.
    struct stat st;
    if (Sys::Fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
        IsOneOf(st, keepUnchanged))
        RaiseCreateError(name);
    // An empty file needs no truncation, and on ext4 truncating one would still make its close
    // start writing back at once.
    if (st.st_size != 0 && Sys::Ftruncate(file.Fd(), 0) != 0)
        RaiseCreateError(name);
    return file;
}

void ReadExactly(const TFileHandle& file, char* buffer, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Read(file.Fd(), buffer + done, count - done);
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEnd(const TFileHandle& file)
{
    // A file that grew while it was read would lose its tail without a word; say so instead.
    char probe;
    if (Sys::Read(file.Fd(), &probe, 1) != 0)
        throw EReadError(Messages::ReadError);
}

void ReadExactlyAt(const TFileHandle& file, std::uint64_t offset, char* buffer,
                   std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Pread(file.Fd(), buffer + done, count - done,
                              static_cast<off_t>(offset + done));
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEndAt(const TFileHandle& file, std::uint64_t offset)
{
    char probe;
    if (Sys::Pread(file.Fd(), &probe, 1, static_cast<off_t>(offset)) != 0)
        throw EReadError(Messages::ReadError);
}

void ReadWhole(const TFileHandle& file, char* buffer, std::size_t count)
{
    ReadExactly(file, buffer, count);
    ExpectEnd(file);
}

void WriteWhole(const TFileHandle& file, const char* data, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Write(file.Fd(), data + done, count - done);
        }))
        throw EWriteError(Messages::WriteError);
}

void CheckOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseCreateError(name);
    struct stat st;
    if (Sys::Lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            RaiseCreateError(name);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || IsOneOf(st, keepUnchanged))
        RaiseCreateError(name);
}

void IgnoreLimitSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool CreateFolder(const AnsiString& name)
{
    return Sys::Mkdir(name.c_str(), 0777) == 0;
}
