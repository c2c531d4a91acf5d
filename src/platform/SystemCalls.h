#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// The one door through which the platform layer reaches the operating system. A call that a
// signal interrupts (EINTR) is made again here, so callers never see EINTR; everything else comes
// back as the system returned it, with errno as the call left it. Nothing here raises, except
// what a test's stand-in raises on purpose.

// The calls themselves, as plain function pointers so that a test can put its own in place.
struct TSystemCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    int (*Openat)(int folderFd, const char* name, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* buffer, std::size_t count);
    ssize_t (*Pread)(int fd, void* buffer, std::size_t count, off_t offset);
    ssize_t (*Write)(int fd, const void* data, std::size_t count);
    int (*Stat)(const char* path, struct stat* status);
    int (*Lstat)(const char* path, struct stat* status);
    int (*Fstat)(int fd, struct stat* status);
    int (*Fstatat)(int folderFd, const char* name, struct stat* status, int flags);
    int (*Faccessat)(int folderFd, const char* name, int mode, int flags);
    int (*Flock)(int fd, int operation);
    int (*Ftruncate)(int fd, off_t length);
    int (*Fchmod)(int fd, mode_t mode);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
    int (*Linkat)(int fromFolderFd, const char* from, int toFolderFd, const char* to, int flags);
    int (*Renameat2)(int fromFolderFd, const char* from, int toFolderFd, const char* to,
                     unsigned int flags);
    int (*Unlinkat)(int folderFd, const char* name, int flags);
    int (*Close)(int fd);
    int (*Dup)(int fd);
    int (*Mkdir)(const char* path, mode_t mode);
    int (*Mkdirat)(int folderFd, const char* name, mode_t mode);
    DIR* (*Fdopendir)(int fd);
    dirent* (*Readdir)(DIR* dir);
    int (*Closedir)(DIR* dir);
};

// The system's own calls, for a stand-in that passes a call on.
const TSystemCalls& RealSystemCalls() noexcept;

// Puts other calls in place for the life of the object, and the previous ones back afterwards.
// For tests only; the program never changes its calls.
class TSystemCallsOverride {
public:
    explicit TSystemCallsOverride(const TSystemCalls& calls) noexcept;
    ~TSystemCallsOverride();
    TSystemCallsOverride(const TSystemCallsOverride&) = delete;
    TSystemCallsOverride& operator=(const TSystemCallsOverride&) = delete;

private:
    TSystemCalls FSaved;
};

namespace Sys {
int Open(const char* path, int flags, mode_t mode = 0);
int Openat(int folderFd, const char* name, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t Write(int fd, const void* data, std::size_t count);
int Stat(const char* path, struct stat* status);
int Lstat(const char* path, struct stat* status);
int Fstat(int fd, struct stat* status);
int Fstatat(int folderFd, const char* name, struct stat* status, int flags);
int Faccessat(int folderFd, const char* name, int mode, int flags);
int Flock(int fd, int operation);
int Ftruncate(int fd, off_t length);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
int Linkat(int fromFolderFd, const char* from, int toFolderFd, const char* to, int flags);
// renameat2: with flags 0 a plain renameat, with RENAME_NOREPLACE one that fails (EEXIST) rather
// than replace, with RENAME_EXCHANGE one that swaps two names; EINVAL where the file system
// cannot do what the flag asks.
int Renameat2(int fromFolderFd, const char* from, int toFolderFd, const char* to,
              unsigned int flags);
int Unlinkat(int folderFd, const char* name, int flags);
// Not repeated: on Linux the descriptor is gone even when close reports EINTR.
int Close(int fd);
int Dup(int fd);
int Mkdir(const char* path, mode_t mode);
int Mkdirat(int folderFd, const char* name, mode_t mode);
DIR* Fdopendir(int fd);
dirent* Readdir(DIR* dir);
int Closedir(DIR* dir);
} // namespace Sys
