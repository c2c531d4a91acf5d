#include "platform/DirectorySearch.h"

#include "platform/win32/Win32Text.h"

#include <algorithm>
#include <utility>
#include <windows.h>

// The search lists every name itself (FindFirstFileW, each name converted as FindFirstFileA
// would, without its best fit) and matches it with MatchesPattern, rather than let the system
// match the pattern: the system's own match also takes a name whose short (8.3)
// name matches, which differs from drive to drive. The attribute words are the file system's own.

namespace {

// The attribute bits the search reports; the system's others (normal, not indexed, ...) are no
// part of its word.
constexpr DWORD ReportedAttributes =
    faReadOnly | faHidden | faSysFile | faVolumeId | faDirectory | faArchive;

// A name as the system code page holds it. FindFirstFileA would give a character the code page
// cannot hold as its best fit ("café.htm" as "cafe.htm", another file's name) or as '?': here it
// is always '?', which no file name holds, so that such a page fails its open by its own name
// and no other file is ever read in its place.
AnsiString NameInSystemCodePage(const wchar_t* wide)
{
    const bool unicode = GetACP() == CP_UTF8;
    const DWORD flags = unicode ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* standIn = unicode ? nullptr : "?";
    const int size = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, standIn, nullptr);
    if (size <= 1)
        return "?";
    AnsiString name(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide, -1, name.data(), size, standIn, nullptr);
    name.resize(static_cast<std::size_t>(size) - 1);
    return name;
}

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
    std::wstring wideFolder;
    if (!WideName(folder, wideFolder))
        return;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wideFolder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::pair<AnsiString, std::uint32_t>> entries;
    do {
        const AnsiString name = NameInSystemCodePage(found.cFileName);
        if (MatchesPattern(name, filePattern))
            entries.emplace_back(name, found.dwFileAttributes & ReportedAttributes);
    } while (FindNextFileW(search, &found));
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
