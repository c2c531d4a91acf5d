// The test helpers that hold system resources: they must give them back when they fail, and end
// a child that does not end by itself.

#include "support/ChildProcess.h"
#include "support/FolderWatch.h"
#include "support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

TEST(Support, FolderWatchThatCannotWatchKeepsNoDescriptor)
{
    TTempDir dir;
    const std::size_t before = OpenDescriptorCount();
    EXPECT_THROW(TFolderWatch(dir / "missing"), std::runtime_error);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(Support, ChildWhoseEndCannotBeLearntRaises)
{
    // With SIGCHLD ignored the system reaps the child and waitpid can only fail with ECHILD.
    // That happens in a child of its own, under an alarm, as waiting for ever is the fault.
    const int code = RunInChild([] {
        signal(SIGCHLD, SIG_IGN);
        alarm(20);
        try {
            RunInChild([] { return 0; });
        } catch (const std::runtime_error& error) {
            return std::string(error.what()) == "waitpid failed" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(Support, TestStartedAgainHasItsRoleAndFolder)
{
    if (ChildRole() == "again") {
        EXPECT_EQ(ChildFolder(), "/a folder");
        return;
    }
    EXPECT_EQ(ChildRole(), "");
    EXPECT_EQ(RunTestInChild("again", "/a folder"), 0);
}

TEST(Support, ChildThatDoesNotEndIsKilledAtItsLimit)
{
    if (ChildRole() == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTestInChild("hang", "", std::chrono::seconds(1)), TimedOut);
    const TProgramResult sleeper = RunProgram("/bin/sh", {"-c", "echo started; exec sleep 60"}, "/",
                                              {"PATH=/usr/bin:/bin"}, {}, std::chrono::seconds(1));
    EXPECT_EQ(sleeper.Status, TimedOut);
    EXPECT_EQ(sleeper.Out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
