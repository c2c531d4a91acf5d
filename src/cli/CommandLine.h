#pragma once

#include "platform/CodePage.h"
#include "run/Pairs.h"
#include "run/SourceList.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The program's own arguments. Qt never sees them: an option meant for Qt's own parser
// (-qwindowtitle, -stylesheet, -reverse, ...) is an unknown option here like any other.
//
//     wordmill [--code-page CP|auto] [--to CP] [--pairs FILE] [--recursive] [--pages GLOB]...
//              [--ask-folder] [FOLDER]
//     wordmill --batch [--dry-run] [--diff] [--color[=WHEN]] [--strict] [--code-page CP|auto]
//              [--to CP] [--recursive] [--pages GLOB]... [--pair SEARCH REPLACEMENT]...
//              | [--pairs FILE] [FOLDER]
//     wordmill --help | --version
struct TCommandLine {
    enum class TMode { Window, Batch, Help, Version };
    // --color=WHEN: when --diff is coloured.
    enum class TColourWhen { Auto, Always, Never };

    TMode Mode = TMode::Window;
    bool DryRun = false;
    // --diff: the changes each page gets, shown on stdout in place of the report.
    bool Diff = false;
    TColourWhen Colour = TColourWhen::Auto;
    // --strict: a match that cuts a two-byte character is an error, found before anything is
    // written.
    bool Strict = false;
    // The code page named with --code-page; none: the locale's.
    std::optional<TCodePage> CodePage;
    // --code-page auto: each page in its own code page, as a UTF-8 locale has it without
    // --code-page, under any locale (CodePage stays empty).
    bool EachPageCodePage = false;
    // --to: the code page each output is moved into after the rows; none: each stays in its own.
    std::optional<TCodePage> Target;
    // The rows given with --pair, row 1 first, their texts as the arguments hold them (in the
    // locale's codeset). An empty text makes its row incomplete, as an empty box does.
    std::vector<std::pair<std::string, std::string>> Pairs;
    // The file named with --pairs, as given ("-": standard input); and its rows once
    // LoadPairsFile has read them.
    std::string PairsFile;
    std::optional<TBoxTexts> PairsFileRows;
    // --recursive and --pages: which pages the run takes; neither, the seed's listing.
    TPageListing Listing;
    // Empty: the current folder.
    std::string Folder;
    // --ask-folder, which the desktop entry gives: without FOLDER the window asks for one with the
    // desktop's folder dialog, since a menu starts it in a folder the user never chose.
    bool AskFolder = false;
};

// A command line the program cannot take; what() says why, in one line.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Options and FOLDER may come in any order; "--"
// ends the options; "--code-page=CP", "--to=CP", "--pairs=FILE" and "--pages=GLOB" are taken as
// well. "--color" takes its WHEN only after "=", as GNU's tools do; alone it is "always". Raises
// EUsageError for an unknown option, an option without its argument (a --pair with one), an
// unknown code page or one the program refuses (TCodePage::Refused, said why), a --to code page
// that does not keep ASCII as it is (KeepsAscii) or WHEN, an empty GLOB or one with a "/" (it is
// matched against names, never paths), a second FOLDER or
// --pairs, --pair with --pairs, --pair, --dry-run, --diff or --strict without --batch, and
// --ask-folder with it. Arguments are shown in it decoded from the locale's codeset. The pair
// file is not read here (LoadPairsFile).
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Reads the file --pairs names into PairsFileRows, standard input for "-"; nothing without
// --pairs. Before the working folder changes: the name is the user's, relative to where the
// program was started. Raises EUsageError naming the file, and the line where one cannot be taken
// (PairsFile.h).
void LoadPairsFile(TCommandLine& line);

// The pair file as messages name it: decoded from the locale's codeset, "standard input" for "-".
std::string PairsFileShown(const std::string& file);

// Whether --diff is coloured. As no-color.org asks, a NO_COLOR that is set and not empty turns
// the colours off unless the command line asks for them (--color, --color=always); so does a
// TERM of "dumb". `terminal`: stdout is one. `noColor`, `term`: the variables, null when unset.
bool DiffInColour(TCommandLine::TColourWhen when, bool terminal, const char* noColor,
                  const char* term);

// The usage text, for --help and after a usage error.
std::string UsageText();

// What --version prints, in the GNU form: the name and the version the build was made as, the
// copyright and the licence.
std::string VersionText();
