// The test helpers that hold system resources: they must give them back when they fail.

#include "ChildProcess.h"
#include "FolderWatch.h"
#include "TestFiles.h"

#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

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
