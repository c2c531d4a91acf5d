#include "app/FolderChoice.h"
#include "app/Unit1.h"
#include "app/WindowModule.h"
#include "platform/CodePage.h"
#include "platform/ComposeTable.h"
#include "platform/FileAccess.h"
#include "platform/LocaleCodePage.h"
#include "platform/TApplication.h"

#include <iostream>
#include <string>

extern "C" __attribute__((visibility("default"))) int WordmillWindowMain(const TWindowStart& start)
{
    // This module's copies of the platform layer are the ones the window's run uses: they take
    // the program's code page and the locale's (file names), and a signal removes the hidden
    // names that they make.
    SetSystemCodePage(*start.CodePage);
    InitLocaleCodePage();
    RemoveTemporariesOnSignals();
    if (const std::string missing = TApplication::MissingDisplay(); !missing.empty()) {
        std::cerr << "wordmill: " << missing << '\n';
        return 1;
    }
    // Dead keys type nothing where the locale's codeset has no compose table; read when the
    // application object is made.
    UseStandInComposeFile();
    int qtArgc = 1;
    char* qtArgv[] = {start.ProgramName, nullptr};
    TApplication application(qtArgc, qtArgv);
    if (start.AskFolder)
        if (const TFolderChoice choice = ChooseWorkingFolder(); choice != TFolderChoice::Chosen)
            return choice == TFolderChoice::Cancelled ? 0 : 2;
    // The list is made as the window is, before it is first shown.
    return RunMainForm(
        application, Form1,
        [&](TForm1& form) {
            if (*start.Rows)
                form.FillBoxes(**start.Rows, start.RowsNote);
            form.EachPageCodePage = start.EachPageCodePage;
            form.Target = *start.Target;
        },
        nullptr, TDocumentBuffer::DefaultCapacity, *start.Listing);
}
