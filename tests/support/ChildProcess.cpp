/*
 * Runs test code and programs in child processes. StartChild forks and runs a body, and
 * WaitForChild reaps the child, killing it once a deadline passes. RunTestInChild runs this same
 * test binary again, limited to the current test, and passes a role and a folder through the
 * environment; ChildRole and ChildFolder read them back. TStartedProgram runs a program in a
 * folder and kills it when destroyed unless Wait has taken it, and RunProgram builds on it to
 * collect standard output and error through pipes. TLockingChild holds an exclusive flock in a
 * child until it is destroyed.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* ChildRoleVariable = "WORDMILL_TEST_CHILD";
constexpr const char* ChildFolderVariable = "WORDMILL_TEST_FOLDER";

using TClock = std::chrono::steady_clock;

// Forks a child that runs `body` and ends with what it returns, 126 when it raises. What this
// process has buffered goes out first, or the child would write it a second time.
pid_t StartChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        // _exit runs no atexit handlers or static destructors and flushes no stdio buffers copied
        // from the parent.
        _exit(code);
    }
    return pid;
}

// Waits for the child to end and returns its status; with a deadline, a child still running then
// is killed.
int WaitForChild(pid_t pid, std::optional<TClock::time_point> deadline = std::nullopt)
{
    int status = 0;
    for (;;) {
        // Only with a deadline does waitpid use WNOHANG and return 0 while the child runs. Without
        // one it blocks, so the deadline check below is reached only when a deadline exists.
        const pid_t done = waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("waitpid failed");
        }
        if (TClock::now() >= *deadline) {
            kill(pid, SIGKILL);
            // The killed child is still reaped, retrying on EINTR, so no zombie is left.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // For example, exit(3) gives 3, and death by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An argument or environment vector for execve over `texts`. Made before the fork: between fork
// and exec a process that has threads may not allocate.
std::vector<char*> ExecVector(const std::vector<std::string>& texts)
{
    // The pointers point into the strings of `texts`, which must outlive this vector and the
    // execve that uses it.
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    // execve needs the closing null entry.
    pointers.push_back(nullptr);
    return pointers;
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and one set to nothing read alike.
    return value ? value : "";
}

} // namespace

int RunInChild(const std::function<int()>& body)
{
    return WaitForChild(StartChild(body));
}

int RunTestInChild(const std::string& role, const std::string& folder, std::chrono::seconds limit)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names "Suite.Test", so the child binary runs only the test that is running now.
    const std::vector<std::string> args = {"/proc/self/exe", std::string("--gtest_filter=") +
                                                                 test->test_suite_name() + "." +
                                                                 test->name()};
    std::vector<std::string> environment;
    // Any role or folder already inherited is dropped, so the child sees each once, with the new
    // values.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with(std::string(ChildRoleVariable) + "=") &&
            !text.starts_with(std::string(ChildFolderVariable) + "="))
            environment.push_back(text);
    }
    environment.push_back(std::string(ChildRoleVariable) + "=" + role);
    environment.push_back(std::string(ChildFolderVariable) + "=" + folder);
    const std::vector<char*> argv = ExecVector(args);
    const std::vector<char*> envp = ExecVector(environment);
    const auto deadline = TClock::now() + limit;
    const pid_t pid = StartChild([&] {
        execve(argv[0], argv.data(), envp.data());
        // execve returns only on failure.
        return 127;
    });
    return WaitForChild(pid, deadline);
}

std::string ChildRole()
{
    return Variable(ChildRoleVariable);
}

std::string ChildFolder()
{
    return Variable(ChildFolderVariable);
}

TStartedProgram::TStartedProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder,
                                 const std::vector<std::string>& environment,
                                 const std::function<void()>& inChild, std::chrono::seconds limit)
    : FDeadline(TClock::now() + limit)
{
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    const std::vector<char*> argv = ExecVector(argTexts);
    const std::vector<char*> envp = ExecVector(environment);
    FPid = StartChild([&] {
        // A failed chdir ends the child with 126 before anything runs.
        if (chdir(folder.c_str()) != 0)
            return 126;
        // inChild runs in the child after the chdir and before the exec.
        if (inChild)
            inChild();
        execve(program.c_str(), argv.data(), envp.data());
        return 127;
    });
}

TStartedProgram::~TStartedProgram()
{
    // Wait has already taken and reaped the child.
    if (FPid < 0)
        return;
    kill(FPid, SIGKILL);
    try {
        WaitForChild(FPid);
    } catch (...) {
        // Nothing to wait for: the system has reaped it already.
    }
}

int TStartedProgram::Wait()
{
    const pid_t pid = FPid;
    // The id is cleared first, so the destructor never kills or waits on this child a second time,
    // even if WaitForChild throws.
    FPid = -1;
    return WaitForChild(pid, FDeadline);
}

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::vector<std::string>& environment,
                          const std::function<void()>& inChild, std::chrono::seconds limit)
{
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // With O_CLOEXEC the pipe ends do not pass into the program. Only the dup2 copies on 1 and 2
    // do.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        for (const int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("pipe failed");
    }
    const std::function<void()> intoThePipes = [&] {
        // The copies dup2 makes stay open across exec; the pipes' own ends close there.
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (inChild)
            inChild();
    };
    std::optional<TStartedProgram> started;
    try {
        // If the fork fails, all four ends are closed before the error goes on.
        started.emplace(program, args, folder, environment, intoThePipes, limit);
    } catch (...) {
        for (const int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        throw;
    }
    // The parent drops its write ends so that a read reaches end of file once the program closes
    // its own. Otherwise the loop would last until the deadline.
    close(out[1]);
    close(err[1]);

    TProgramResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.Out, &result.Err};
    // The loop ends when both pipes are closed or the deadline passes. The 100 ms poll timeout
    // makes sure the deadline is checked.
    for (int open = 2; open > 0 && TClock::now() < started->Deadline();) {
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count too, so a finished pipe is read to its end of file and
            // closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    // The same deadline applies. A program still running then is killed, and the status is
    // TimedOut.
    result.Status = started->Wait();
    return result;
}

pid_t EndedProcessId()
{
    // The child exits at once and is reaped, so the id returned belongs to no running process.
    const pid_t ended = fork();
    if (ended < 0)
        throw std::runtime_error("fork failed");
    if (ended == 0)
        _exit(0);
    if (waitpid(ended, nullptr, 0) != ended)
        throw std::runtime_error("waitpid failed");
    return ended;
}

TLockingChild::TLockingChild(const std::string& path)
{
    // The child writes 'y' into this pipe once it holds the lock, and 'n' if open or flock failed.
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    try {
        FPid = StartChild([&] {
            close(ready[0]);
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            // LOCK_EX without LOCK_NB waits until the lock is free.
            const char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                return 1;
            // pause keeps the lock held until the destructor's SIGKILL.
            pause();
            return 0;
        });
    } catch (...) {
        close(ready[0]);
        close(ready[1]);
        throw;
    }
    // With the parent's write end closed, the read below gets 0 rather than hanging if the child
    // ends without writing.
    close(ready[1]);
    char ok = 'n';
    const ssize_t got = read(ready[0], &ok, 1);
    close(ready[0]);
    if (got != 1 || ok != 'y') {
        kill(FPid, SIGKILL);
        WaitForChild(FPid);
        throw std::runtime_error("the locking child could not lock " + path);
    }
}

TLockingChild::~TLockingChild()
{
    // The killed child's descriptor closes, and its lock goes with it.
    kill(FPid, SIGKILL);
    try {
        WaitForChild(FPid);
    } catch (...) {
        // Nothing to wait for: the system has reaped it already.
    }
}
