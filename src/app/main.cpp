#include "app/WindowModule.h"
#include "cli/BatchCommand.h"
#include "cli/CommandLine.h"
#include "cli/TerminalOutput.h"
#include "platform/FileAccess.h"
#include "platform/LocaleCodePage.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Main(int argc, char* argv[])
{
    // Before anything opens a file, so that none takes the number of a closed stdout.
    const TClosedStreams closed = ReserveStandardStreams();
    IgnoreLimitSignals();
    // Ended by a signal, a run leaves no hidden name of an output behind.
    RemoveTemporariesOnSignals();
    // The code page is fixed for the life of the program before anything can show a text.
    const std::string localeProblem = InitSystemCodePage();
    InitLocaleCodePage();
    TStandardStreams streams(closed, LocaleCodePage());

    TCommandLine commandLine;
    try {
        commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Help and version read no file.
        if (commandLine.Mode == TCommandLine::TMode::Batch ||
            commandLine.Mode == TCommandLine::TMode::Window)
            LoadPairsFile(commandLine);
    } catch (const EUsageError& error) {
        std::cerr << "wordmill: " << error.what() << "\nRun \"wordmill --help\" for the usage.\n";
        return 2;
    }
    switch (commandLine.Mode) {
    case TCommandLine::TMode::Help:
        std::cout << UsageText();
        return streams.Close(0);
    case TCommandLine::TMode::Version:
        std::cout << VersionText();
        return streams.Close(0);
    default:
        break;
    }
    if (commandLine.CodePage)
        SetSystemCodePage(*commandLine.CodePage);
    else if (!localeProblem.empty())
        // Japanese pairs would silently match nothing on Shift-JIS pages; say why up front.
        std::cerr << "wordmill: " << localeProblem << '\n';
    // The working folder is the program's only input: pages are listed, read and written
    // relative to it, and messages name them so.
    if (!commandLine.Folder.empty() && chdir(commandLine.Folder.c_str()) != 0) {
        std::cerr << "wordmill: cannot work in the folder " << ShowFileName(commandLine.Folder)
                  << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    if (commandLine.Mode == TCommandLine::TMode::Batch) {
        // A reader that goes away (| head) must not end the run halfway: the pages still to
        // come matter more than the report. The write fails instead, and Close says so.
        std::signal(SIGPIPE, SIG_IGN);
        const bool colour = DiffInColour(commandLine.Colour, isatty(STDOUT_FILENO) == 1,
                                         std::getenv("NO_COLOR"), std::getenv("TERM"));
        const int status = RunBatch(commandLine, std::cout, std::cerr, colour);
        return streams.Close(status, commandLine.Diff ? "the diff" : "the report");
    }

    // Started from the menu, the folder is the user's to choose, before the window lists one.
    // The module's copy of the code page is set, not read from the locale: whether each page
    // goes in its own code page is decided here, as for --batch.
    const std::string rowsNote =
        commandLine.PairsFileRows
            ? RowsPastWindowText(*commandLine.PairsFileRows, PairsFileShown(commandLine.PairsFile))
            : std::string();
    return RunWindowModule({argv[0], &SystemCodePage(), &commandLine.PairsFileRows, rowsNote,
                            commandLine.EachPageCodePage || EachPageCodePageByDefault(),
                            commandLine.AskFolder && commandLine.Folder.empty(),
                            &commandLine.Target, &commandLine.Listing});
}

} // namespace

int main(int argc, char* argv[])
{
    // Memory can run out anywhere, in reading the arguments or the pair file as in a run or in
    // saying its error; wherever nothing nearer said so, it is said here, and the program ends
    // as on any other error instead of by an abort. The words are written without allocating.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    static constexpr char OutOfMemory[] = "wordmill: out of memory\n";
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, OutOfMemory, sizeof OutOfMemory - 1);
    return 1;
}
