#include "platform/DirectorySearch.h"

#include <algorithm>
#include <utility>
#include <windows.h>

// The search lists every name itself and matches it with MatchesPattern, rather than let
// FindFirstFileA match the pattern: the system's own match also takes a name whose short (8.3)
// name matches, which differs from drive to drive. The attribute words are the file system's own.

namespace {

// The attribute bits the search reports; the system's others (normal, not indexed, ...) are no
// part of its word.
constexpr DWORD ReportedAttributes =
    faReadOnly | faHidden | faSysFile | faVolumeId | faDirectory | faArchive;

} // namespace

TDirectorySearch::TDirectorySearch(const AnsiString& pattern, std::uint32_t mask) : FMask(mask)
{
    // The folder part ends at the last '/', as the program writes patterns: a backslash may be the
    // second byte of a Shift-JIS character of the folder's name.
    const auto slash = pattern.rfind('/');
    AnsiString folder = slash == AnsiString::npos ? AnsiString(".") : pattern.substr(0, slash);
    if (folder.empty())
        folder = "\\";
    const std::string_view filePattern = slash == AnsiString::npos
                                             ? std::string_view(pattern)
                                             : std::string_view(pattern).substr(slash + 1);
    if (folder.find('\0') != AnsiString::npos)
        return;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::pair<AnsiString, std::uint32_t>> entries;
    do {
        std::string_view name(found.cFileName);
        if (MatchesPattern(name, filePattern))
            entries.emplace_back(name, found.dwFileAttributes & ReportedAttributes);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end());
    // The names in order, each with its attribute word kept beside it: FNames holds the word
    // after the name's zero byte, which no name has.
    for (auto& [name, attr] : entries) {
        name += '\0';
        name += std::to_string(attr);
        FNames.push_back(std::move(name));
    }
}

bool TDirectorySearch::Next(TSearchRec& entry)
{
    while (FNext < FNames.size()) {
        const AnsiString& held = FNames[FNext++];
        const auto zero = held.find('\0');
        const auto attr = static_cast<std::uint32_t>(std::stoul(held.substr(zero + 1)));
        if (AdmittedByMask(attr, FMask)) {
            entry.Attr = attr;
            entry.Name = held.substr(0, zero);
            return true;
        }
    }
    return false;
}
