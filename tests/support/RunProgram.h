#pragma once

// Runs a program as a user would from a shell: in a folder, with arguments and an environment of
// the test's choosing, collecting its standard output, standard error and exit status.
//
// Errors: std::runtime_error when the program cannot be started.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct TProgramResult {
    int Status = -1; // the exit code, 128 + the signal that ended it, or 124 when it hung
    std::string Out;
    std::string Err;
};

// `environment` is the whole environment ("NAME=value"); `inChild` runs in the child before the
// program starts (a resource limit, a signal's disposition).
inline TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder,
                                 const std::vector<std::string>& environment,
                                 const std::function<void()>& inChild = {},
                                 std::chrono::seconds limit = std::chrono::seconds(60))
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        if (inChild)
            inChild();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    TProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.Out, &result.Err};
    int open = 2;
    bool hung = false;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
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
    for (const auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung)
        result.Status = 124;
    else if (WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    else
        result.Status = 128 + WTERMSIG(status);
    return result;
}
