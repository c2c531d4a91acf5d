#include "platform/ComposeTable.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view Spaces = " \t\r\v\f";
// Where the system keeps the X locale files when XLOCALEDIR names none.
constexpr const char* SystemLocaleDir = "/usr/share/X11/locale";

enum class TColumn { Left, Right };

// The X locale files pair names a line each, "LEFT: RIGHT" (the colon may be missing), with
// comments from "#". The other name of the first line whose `column` is `name`; empty when none
// is. Read as the input method reads them, so that both come to the same file.
std::string Lookup(const std::string& file, TColumn column, const std::string& name)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(Spaces);
        if (at == std::string::npos || line[at] == '#')
            continue;
        const std::size_t leftEnd =
            std::min(line.find_first_of(":", at), line.find_first_of(Spaces, at));
        const std::string left = line.substr(at, leftEnd - at);
        at = leftEnd;
        if (at < line.size() && line[at] == ':')
            ++at;
        at = line.find_first_not_of(Spaces, at);
        const std::string right = at == std::string::npos
                                      ? std::string()
                                      : line.substr(at, line.find_first_of(Spaces, at) - at);
        if ((column == TColumn::Left ? left : right) == name)
            return column == TColumn::Left ? right : left;
    }
    return {};
}

// The compose file the input method would take for `locale`, one that can be read; empty where
// there is none.
std::string ComposeFileOf(const std::string& locale, const std::string& localeDir)
{
    std::string resolved = Lookup(localeDir + "/locale.alias", TColumn::Left, locale);
    if (resolved.empty())
        resolved = locale;
    std::string file = Lookup(localeDir + "/compose.dir", TColumn::Right, resolved);
    if (file.empty())
        return {};
    if (file.front() != '/')
        file = localeDir + "/" + file;
    return access(file.c_str(), R_OK) == 0 ? file : std::string();
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool Readable(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

} // namespace

std::string StandInComposeFile(const std::string& locale, const std::string& localeDir)
{
    if (locale.empty() || locale == "C" || locale == "POSIX" ||
        !ComposeFileOf(locale, localeDir).empty())
        return {};
    // Language and territory, without the codeset and the modifier: "ja_JP" of "ja_JP.CP932".
    const std::string utf8 = locale.substr(0, locale.find_first_of(".@")) + ".UTF-8";
    if (utf8 == locale || utf8.front() == '.')
        return {};
    return ComposeFileOf(utf8, localeDir);
}

void UseStandInComposeFile()
{
    // The user's own compose file is taken before the locale's: then there is nothing to stand in
    // for, and the user's must not be passed over.
    if (!Variable("XCOMPOSEFILE").empty())
        return;
    const std::string home = Variable("HOME");
    std::string userConfig = Variable("XDG_CONFIG_HOME");
    if (userConfig.empty() || userConfig.front() != '/')
        userConfig = home.empty() ? std::string() : home + "/.config";
    if ((!userConfig.empty() && Readable(userConfig + "/XCompose")) ||
        (!home.empty() && Readable(home + "/.XCompose")))
        return;

    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = Variable(variable);
        if (!locale.empty())
            break;
    }
    std::string localeDir = Variable("XLOCALEDIR");
    if (localeDir.empty())
        localeDir = SystemLocaleDir;
    const std::string file = StandInComposeFile(locale, localeDir);
    if (!file.empty())
        setenv("XCOMPOSEFILE", file.c_str(), 1);
}
