#pragma once

// Child processes for the parts of a test that must happen in a process of their own: a run
// under a resource limit or without root's rights, another process holding a lock, the test
// program started afresh on the current test, another program run as a shell runs it. Each is
// started, waited for and, past its time, ended by the same code.
//
// A child's status is its exit code, 128 + the signal that ended it, or TimedOut when it did not
// end within its time and was killed.
//
// Errors: std::runtime_error when a child cannot be started ("fork failed", "pipe failed") or
// its end cannot be learnt ("waitpid failed": with SIGCHLD ignored the system reaps it).

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr int TimedOut = 124;

// Runs `body` in a forked child and returns the child's status: what `body` returns, or 126
// when it raises. Only for a process without threads of Qt's: a program with windows cannot
// fork safely (RunTestInChild instead). A failed gtest check in `body` is printed by the child
// as it fails; `body` returns ::testing::Test::HasFailure() for the parent to see it.
int RunInChild(const std::function<int()>& body);

// Starts the test program again on the current test alone, with `role` and `folder` in its
// environment, and returns its status: 0 when the test passed there. The new process finds its
// part with ChildRole() and ChildFolder(); in the test program as ctest starts it, both are
// empty.
int RunTestInChild(const std::string& role, const std::string& folder,
                   std::chrono::seconds limit = std::chrono::seconds(120));
std::string ChildRole();
std::string ChildFolder();

// A program started in a child process as a user would start it from a shell: in `folder`, with
// `args` and `environment` (the whole environment, "NAME=value"). `inChild` runs in the child
// before the program starts (a resource limit, a signal's disposition, where its output goes);
// it must not allocate, as nothing may between fork and exec in a process with threads. A program
// that cannot be started ends with 127, one whose folder cannot be entered with 126. Its time,
// `limit`, runs from its start; a child not waited for is killed with the object.
class TStartedProgram {
public:
    TStartedProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder, const std::vector<std::string>& environment,
                    const std::function<void()>& inChild = {},
                    std::chrono::seconds limit = std::chrono::seconds(60));
    ~TStartedProgram();
    TStartedProgram(const TStartedProgram&) = delete;
    TStartedProgram& operator=(const TStartedProgram&) = delete;

    pid_t Pid() const { return FPid; }
    std::chrono::steady_clock::time_point Deadline() const { return FDeadline; }
    // Waits for the program to end and returns its status; still running at its deadline, it is
    // killed and the status is TimedOut. Once only.
    int Wait();

private:
    std::chrono::steady_clock::time_point FDeadline;
    pid_t FPid = -1;
};

// What a shell started from a minimal desktop session hands a program: a plain PATH and the
// locale, no display, so that a QApplication could not even start.
inline std::vector<std::string> ShellEnvironment(const std::string& locale = "C.UTF-8")
{
    return {"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
}

struct TProgramResult {
    int Status = -1; // the child's status, TimedOut when it hung
    std::string Out;
    std::string Err;
};

// Runs a program as TStartedProgram starts it, collecting its standard output and standard error.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::vector<std::string>& environment,
                          const std::function<void()>& inChild = {},
                          std::chrono::seconds limit = std::chrono::seconds(60));

// The id of a process that has ended and been reaped: what a run killed long ago leaves in the
// names of its hidden files. Raises std::runtime_error when the child cannot be started.
pid_t EndedProcessId();

// A child that holds an exclusive flock on a file until the object is destroyed. Raises
// std::runtime_error when the child cannot take the lock.
class TLockingChild {
public:
    explicit TLockingChild(const std::string& path);
    ~TLockingChild();
    TLockingChild(const TLockingChild&) = delete;
    TLockingChild& operator=(const TLockingChild&) = delete;

private:
    pid_t FPid = -1;
};
