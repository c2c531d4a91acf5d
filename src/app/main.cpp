#include "cli/BatchCommand.h"
#include "platform/CodePage.h"
#include "cli/CommandLine.h"
#include "platform/FileAccess.h"
#include "platform/TApplication.h"
#include "app/Unit1.h"
#include "app/FolderChoice.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[])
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
    // Started from the menu: the folder is the user's to choose, before the window lists one.
    if (commandLine.AskFolder && commandLine.Folder.empty())
        if (const TFolderChoice choice = ChooseWorkingFolder(); choice != TFolderChoice::Chosen)
            return choice == TFolderChoice::Cancelled ? 0 : 2;
    return RunMainForm(application, Form1, [&](TForm1& form) {
        if (commandLine.PairsFileRows)
            form.FillBoxes(*commandLine.PairsFileRows);
        form.EachPageCodePage = commandLine.EachPageCodePage;
    });
}
