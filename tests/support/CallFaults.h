#pragma once

// Faults of the system calls the platform layer makes, for the life of the object: a call can be
// made to fail with chosen errors before it goes through, and reads and writes to move fewer
// bytes than asked. Calls not scripted go to the system as usual. One object at a time.
//
// Errors: none of its own; a scripted call fails with the errno it is given.

#include "platform/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <map>
#include <new>
#include <optional>
#include <vector>

// Mkdir, Openat, Linkat, Renameat (renameat2) and Unlinkat are the calls of the output folder.
enum class TCall {
    Open,
    Read,
    Write,
    Fstat,
    Flock,
    Ftruncate,
    Readdir,
    Openat,
    Linkat,
    Renameat,
    Unlinkat,
    Mkdir
};

class TCallFaults {
public:
    TCallFaults() : FOverride(StandIns()) { Active() = this; }
    ~TCallFaults() { Active() = nullptr; }
    TCallFaults(const TCallFaults&) = delete;
    TCallFaults& operator=(const TCallFaults&) = delete;

    // The next calls of `call` take the errors in turn: each fails with its error, except that a
    // 0 lets its call go through. After the last, calls go through again.
    void Script(TCall call, std::vector<int> errors)
    {
        FScripts[call].assign(errors.begin(), errors.end());
    }

    // The next call of `call` raises std::bad_alloc, as running out of memory there would.
    void Throw(TCall call) { FThrowing = call; }

    // Scripted errors not yet used up.
    std::size_t Unused(TCall call) { return FScripts[call].size(); }

    // Every read and write moves at most `bytes` bytes from now on.
    void ShortTransfers(std::size_t bytes) { FMostBytes = bytes; }

    // The operation of every flock so far, in order.
    const std::vector<int>& FlockOperations() const { return FFlockOperations; }

    // How many calls of `call` were made, failed ones included.
    int Count(TCall call) { return FCounts[call]; }

private:
    static TCallFaults*& Active()
    {
        static TCallFaults* active = nullptr;
        return active;
    }

    // The error the next call of `call` fails with; 0 when it goes through.
    static int Next(TCall call)
    {
        TCallFaults& self = *Active();
        ++self.FCounts[call];
        if (self.FThrowing == call) {
            self.FThrowing.reset();
            throw std::bad_alloc();
        }
        auto& script = self.FScripts[call];
        if (script.empty())
            return 0;
        const int error = script.front();
        script.pop_front();
        errno = error;
        return error;
    }

    static std::size_t Limited(std::size_t count) { return std::min(count, Active()->FMostBytes); }

    static TSystemCalls StandIns()
    {
        TSystemCalls calls = RealSystemCalls();
        calls.Open = [](const char* path, int flags, mode_t mode) {
            return Next(TCall::Open) ? -1 : RealSystemCalls().Open(path, flags, mode);
        };
        calls.Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
            return Next(TCall::Read) ? -1 : RealSystemCalls().Read(fd, buffer, Limited(count));
        };
        // A read at an offset fails and stops short as a read does.
        calls.Pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
            return Next(TCall::Read) ? -1
                                     : RealSystemCalls().Pread(fd, buffer, Limited(count), offset);
        };
        calls.Write = [](int fd, const void* data, std::size_t count) -> ssize_t {
            return Next(TCall::Write) ? -1 : RealSystemCalls().Write(fd, data, Limited(count));
        };
        calls.Fstat = [](int fd, struct stat* status) {
            return Next(TCall::Fstat) ? -1 : RealSystemCalls().Fstat(fd, status);
        };
        calls.Flock = [](int fd, int operation) {
            Active()->FFlockOperations.push_back(operation);
            return Next(TCall::Flock) ? -1 : RealSystemCalls().Flock(fd, operation);
        };
        calls.Ftruncate = [](int fd, off_t length) {
            return Next(TCall::Ftruncate) ? -1 : RealSystemCalls().Ftruncate(fd, length);
        };
        calls.Readdir = [](DIR* dir) -> dirent* {
            return Next(TCall::Readdir) ? nullptr : RealSystemCalls().Readdir(dir);
        };
        calls.Openat = [](int folder, const char* name, int flags, mode_t mode) {
            return Next(TCall::Openat) ? -1 : RealSystemCalls().Openat(folder, name, flags, mode);
        };
        calls.Linkat = [](int fromFolder, const char* from, int toFolder, const char* to,
                          int flags) {
            return Next(TCall::Linkat)
                       ? -1
                       : RealSystemCalls().Linkat(fromFolder, from, toFolder, to, flags);
        };
        calls.Renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                             unsigned int flags) {
            return Next(TCall::Renameat)
                       ? -1
                       : RealSystemCalls().Renameat2(fromFolder, from, toFolder, to, flags);
        };
        calls.Unlinkat = [](int folder, const char* name, int flags) {
            return Next(TCall::Unlinkat) ? -1 : RealSystemCalls().Unlinkat(folder, name, flags);
        };
        calls.Mkdir = [](const char* path, mode_t mode) {
            return Next(TCall::Mkdir) ? -1 : RealSystemCalls().Mkdir(path, mode);
        };
        return calls;
    }

    TSystemCallsOverride FOverride;
    std::map<TCall, std::deque<int>> FScripts;
    std::map<TCall, int> FCounts;
    std::vector<int> FFlockOperations;
    std::optional<TCall> FThrowing;
    std::size_t FMostBytes = static_cast<std::size_t>(-1);
};
