#include "platform/DirectorySearch.h"

// The name patterns and the attribute filter of a directory search, the same on every system.

namespace {

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Iterative wildcard match with one back-tracking point per '*': linear in practice and never
// exponential, whatever the name.
bool WildcardMatch(std::string_view name, std::string_view pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool EndsWithFolded(std::string_view s, std::string_view tail)
{
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (Fold(s[s.size() - tail.size() + i]) != Fold(tail[i]))
            return false;
    return true;
}

} // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern)
{
    if (WildcardMatch(name, pattern))
        return true;
    return EndsWithFolded(pattern, ".htm") && EndsWithFolded(name, ".html") &&
           WildcardMatch(name.substr(0, name.size() - 1), pattern);
}

bool AdmittedByMask(std::uint32_t attr, std::uint32_t mask)
{
    const std::uint32_t special = faHidden | faSysFile | faDirectory;
    return (attr & special) == 0 || (attr & special & mask) != 0;
}
