#include "app/Unit1.h"
#include "cli/BatchCommand.h"
#include "cli/CommandLine.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "platform/TApplication.h"

#include <cerrno>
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
    IgnoreLimitSignals();
    // Ended by a signal, a run leaves no hidden name of an output behind.
    RemoveTemporariesOnSignals();
    // The code page is fixed for the life of the program before anything can show a text.
    const std::string localeProblem = InitSystemCodePage();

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
        return 0;
    case TCommandLine::TMode::Version:
        std::cout << VersionText();
        return 0;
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
        std::cerr << "wordmill: cannot work in the folder " << commandLine.Folder << ": "
                  << std::strerror(errno) << '\n';
        return 2;
    }
    if (commandLine.Mode == TCommandLine::TMode::Batch)
        return RunBatch(commandLine, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);

    if (const std::string missing = TApplication::MissingDisplay(); !missing.empty()) {
        std::cerr << "wordmill: " << missing << '\n';
        return 1;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication application(qtArgc, qtArgv);
    return RunMainForm(application, Form1, [&](TForm1& form) {
        if (commandLine.PairsFileRows)
            form.FillBoxes(*commandLine.PairsFileRows);
        form.EachPageCodePage = commandLine.EachPageCodePage;
    });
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
