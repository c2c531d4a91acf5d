#pragma once

#include "CodePage.h"
#include "Pairs.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The program's own arguments. Qt never sees them: an option meant for Qt's own parser
// (-qwindowtitle, -stylesheet, -reverse, ...) is an unknown option here like any other.
//
//     wordmill [--code-page CP] [FOLDER]
//     wordmill --batch [--dry-run] [--code-page CP] [--pair SEARCH REPLACEMENT]... [FOLDER]
//     wordmill --help | --version
struct TCommandLine {
    enum class TMode { Window, Batch, Help, Version };

    TMode Mode = TMode::Window;
    bool DryRun = false;
    // The code page named with --code-page; none: the locale's.
    std::optional<TCodePage> CodePage;
    // The rows given with --pair, row 1 first, their texts as the arguments hold them (in the
    // locale's codeset). An empty text makes its row incomplete, as an empty box does.
    std::vector<std::pair<std::string, std::string>> Pairs;
    // Empty: the current folder.
    std::string Folder;
};

// A command line the program cannot take; what() says why, in one line.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Options and FOLDER may come in any order; "--"
// ends the options; "--code-page=CP" is taken as well. Raises EUsageError for an unknown option,
// an option without its argument (a --pair with one), a sixth --pair, an unknown code page, a
// second FOLDER, and --pair or --dry-run without --batch.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, for --help and after a usage error.
std::string UsageText();

// What --version prints, in the GNU form: the name and the version the build was made as, the
// copyright and the licence.
std::string VersionText();
