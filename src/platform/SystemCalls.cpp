/*
 * Routes every Sys function through the table Calls, which starts as the system's own calls and
 * which a TSystemCallsOverride swaps for a test's table for its lifetime. Each override saves the
 * table it found and puts it back when destroyed, so overrides must end in the reverse order of
 * their creation. Otherwise an earlier table stays in place. Most Sys functions wrap their call in
 * Repeated. Close, Fdopendir, Readdir and Closedir pass the call's result straight back.
 */
#include "platform/SystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Open and Openat are lambdas because ::open and ::openat are variadic, and a variadic function
// cannot be stored in these fixed-argument pointer types.
constexpr TSystemCalls SystemsOwn = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int folderFd, const char* name, int flags, mode_t mode) {
        return ::openat(folderFd, name, flags, mode);
    },
    ::read,
    ::pread,
    ::write,
    ::stat,
    ::lstat,
    ::fstat,
    ::fstatat,
    ::faccessat,
    ::flock,
    ::ftruncate,
    ::fchmod,
    ::fchown,
    ::linkat,
    ::renameat2,
    ::unlinkat,
    ::close,
    ::dup,
    ::mkdir,
    ::mkdirat,
    ::fdopendir,
    ::readdir,
    ::closedir,
};

// Because of constinit, Calls holds the real calls before any dynamic initialisation runs, so a
// Sys call from another file's static constructor never meets null pointers.
constinit TSystemCalls Calls = SystemsOwn;

// Only suits calls that report failure as -1 and set errno. The call is repeated with the same
// arguments, so an interrupted Read starts again whole.
template <class TCall> auto Repeated(TCall call)
{
    for (;;) {
        const auto result = call();
        // errno is looked at only after a -1, because a successful call may leave an old EINTR in
        // it.
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace

const TSystemCalls& RealSystemCalls() noexcept
{
    return SystemsOwn;
}

// FSaved copies the current table before the new one goes in, so a nested override restores the
// outer test's table, not the system's.
TSystemCallsOverride::TSystemCallsOverride(const TSystemCalls& calls) noexcept : FSaved(Calls)
{
    Calls = calls;
}

TSystemCallsOverride::~TSystemCallsOverride()
{
    Calls = FSaved;
}

namespace Sys {

int Open(const char* path, int flags, mode_t mode)
{
    return Repeated([&] { return Calls.Open(path, flags, mode); });
}

int Openat(int folderFd, const char* name, int flags, mode_t mode)
{
    return Repeated([&] { return Calls.Openat(folderFd, name, flags, mode); });
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    return Repeated([&] { return Calls.Read(fd, buffer, count); });
}

ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    return Repeated([&] { return Calls.Pread(fd, buffer, count, offset); });
}

ssize_t Write(int fd, const void* data, std::size_t count)
{
    return Repeated([&] { return Calls.Write(fd, data, count); });
}

int Stat(const char* path, struct stat* status)
{
    return Repeated([&] { return Calls.Stat(path, status); });
}

int Lstat(const char* path, struct stat* status)
{
    return Repeated([&] { return Calls.Lstat(path, status); });
}

int Fstat(int fd, struct stat* status)
{
    return Repeated([&] { return Calls.Fstat(fd, status); });
}

int Fstatat(int folderFd, const char* name, struct stat* status, int flags)
{
    return Repeated([&] { return Calls.Fstatat(folderFd, name, status, flags); });
}

int Faccessat(int folderFd, const char* name, int mode, int flags)
{
    return Repeated([&] { return Calls.Faccessat(folderFd, name, mode, flags); });
}

int Flock(int fd, int operation)
{
    return Repeated([&] { return Calls.Flock(fd, operation); });
}

int Ftruncate(int fd, off_t length)
{
    return Repeated([&] { return Calls.Ftruncate(fd, length); });
}

int Fchmod(int fd, mode_t mode)
{
    return Repeated([&] { return Calls.Fchmod(fd, mode); });
}

int Fchown(int fd, uid_t owner, gid_t group)
{
    return Repeated([&] { return Calls.Fchown(fd, owner, group); });
}

int Linkat(int fromFolderFd, const char* from, int toFolderFd, const char* to, int flags)
{
    return Repeated([&] { return Calls.Linkat(fromFolderFd, from, toFolderFd, to, flags); });
}

int Renameat2(int fromFolderFd, const char* from, int toFolderFd, const char* to,
              unsigned int flags)
{
    return Repeated([&] { return Calls.Renameat2(fromFolderFd, from, toFolderFd, to, flags); });
}

int Unlinkat(int folderFd, const char* name, int flags)
{
    return Repeated([&] { return Calls.Unlinkat(folderFd, name, flags); });
}

int Close(int fd)
{
    return Calls.Close(fd);
}

int Dup(int fd)
{
    return Repeated([&] { return Calls.Dup(fd); });
}

int Mkdir(const char* path, mode_t mode)
{
    return Repeated([&] { return Calls.Mkdir(path, mode); });
}

int Mkdirat(int folderFd, const char* name, mode_t mode)
{
    return Repeated([&] { return Calls.Mkdirat(folderFd, name, mode); });
}

// Not repeated: these return pointers, and Repeated only tests for -1.
DIR* Fdopendir(int fd)
{
    return Calls.Fdopendir(fd);
}

dirent* Readdir(DIR* dir)
{
    return Calls.Readdir(dir);
}

int Closedir(DIR* dir)
{
    return Calls.Closedir(dir);
}

} // namespace Sys
