// The real program started from outside where there is no window to show: it says what is wrong
// and that --batch works without one, and ends with 1, never in Qt's abort (status 134,
// "Reinstalling the application may fix this problem"). And --version in the GNU form.

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An X display number that nothing serves.
std::string StaleDisplay()
{
    int number = 77;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    return ":" + std::to_string(number);
}

// The last line of a text, without its line break.
std::string LastLine(const std::string& text)
{
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line.substr(line.rfind('\n') + 1);
}

} // namespace

TEST(ProgramStart, WithoutADisplayTheWindowSaysSo)
{
    TTempDir dir;
    WriteBytes(dir / "a.htm", "x\n");
    const std::string runtime = dir / "runtime";
    std::filesystem::create_directory(runtime);
    const std::string stale = StaleDisplay();
    const std::string batchInstead = " wordmill --batch works without one.";
    struct Case {
        const char* What;
        std::vector<std::string> Environment;
        // The whole of stderr, or (when Qt's own words come before it) its last line.
        bool Whole;
        std::string Said;
    };
    const Case cases[] = {
        {"neither DISPLAY nor WAYLAND_DISPLAY",
         {},
         true,
         "wordmill: there is no display to show the window on (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)." +
             batchInstead},
        {"an X display that does not answer",
         {"DISPLAY=" + stale},
         false,
         "wordmill: the window cannot be shown: no display could be opened (DISPLAY=" + stale +
             ")." + batchInstead},
        {"a Wayland display that does not answer",
         {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wordmill-none", "XDG_RUNTIME_DIR=" + runtime},
         false,
         "wordmill: the window cannot be shown: no display could be opened "
         "(QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY=wordmill-none)." +
             batchInstead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> environment = ShellEnvironment();
        environment.push_back("HOME=" + dir.Path().string());
        environment.insert(environment.end(), c.Environment.begin(), c.Environment.end());
        const TProgramResult run =
            RunProgram(WORDMILL_BINARY, {}, dir.Path().string(), environment);
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        if (c.Whole)
            EXPECT_EQ(run.Err, c.Said + "\n");
        else
            EXPECT_EQ(LastLine(run.Err), c.Said) << run.Err;
        EXPECT_EQ(run.Err.find("Reinstalling"), std::string::npos) << run.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "NewFile"));
    }

    // As it says: --batch needs none.
    const TProgramResult batch = RunProgram(WORDMILL_BINARY, {"--batch", "--pair", "x", "y"},
                                            dir.Path().string(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(ReadBytes(dir / "NewFile/a.htm"), "y\r\n\r\n");
}

TEST(ProgramStart, VersionInTheGnuForm)
{
    TTempDir dir;
    const TProgramResult run =
        RunProgram(WORDMILL_BINARY, {"--version"}, dir.Path().string(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "wordmill " WORDMILL_VERSION "\n"
                       "Copyright (C) 2026 The Wordmill authors\n"
                       "License GPLv3+: GNU GPL version 3 or later "
                       "<https://gnu.org/licenses/gpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(run.Err, "");
}

// Qt is the window's alone: --batch, --help and --version load none of it, and the window loads it
// with its module. The dynamic loader names every library it loads.
TEST(ProgramStart, OnlyTheWindowLoadsQt)
{
    TTempDir dir;
    WriteBytes(dir / "a.htm", "x\n");
    struct Case {
        std::vector<std::string> Arguments;
        bool LoadsQt;
    };
    const Case cases[] = {
        {{"--batch", "--pair", "x", "y"}, false},
        {{"--help"}, false},
        {{"--version"}, false},
        // Without a display the window says so, after its module has loaded Qt.
        {{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.empty() ? "the window" : c.Arguments[0]);
        const TProgramResult run = RunProgram(WORDMILL_BINARY, c.Arguments, dir.Path().string(),
                                              {"LC_ALL=C.UTF-8", "LD_DEBUG=files"});
        // The loader did say what it loaded.
        ASSERT_NE(run.Err.find("file=libc.so.6"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("file=libQt6Core.so.6") != std::string::npos, c.LoadsQt);
        EXPECT_EQ(run.Err.find("wordmill-window.so") != std::string::npos, c.LoadsQt);
    }
}
