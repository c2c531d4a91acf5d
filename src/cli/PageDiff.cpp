#include "cli/PageDiff.h"

#include <algorithm>
#include <ostream>

TTextLines CutLines(std::string_view text, const TLeadByteSet& leads)
{
    // Counted first, so that the lines of a large page are held once, in a vector of their size.
    auto eachLine = [&](auto&& take) {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte == '\n' || byte == '\r') {
                take(begin, i - begin);
                i += byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
                begin = i;
            } else {
                i += leads[byte] && i + 1 < text.size() ? 2 : 1;
            }
        }
        if (begin < text.size())
            take(begin, text.size() - begin);
    };
    std::size_t count = 0;
    eachLine([&](std::size_t, std::size_t) { ++count; });
    TTextLines lines(text);
    lines.Reserve(count);
    eachLine([&](std::size_t begin, std::size_t length) { lines.Add(begin, length); });
    return lines;
}

std::vector<std::string_view> SplitLines(std::string_view text, const TLeadByteSet& leads)
{
    const TTextLines lines = CutLines(text, leads);
    std::vector<std::string_view> views;
    views.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        views.push_back(lines[i]);
    return views;
}

void TPageDiff::Colour(const char* sequence)
{
    if (FColour)
        FOut << sequence;
}

namespace {

// "start,count" of a hunk's side as unified diffs write it: the count left out when it is one,
// and the line before the hunk named when it has none.
std::string Range(std::size_t start, std::size_t count)
{
    if (count == 0)
        return std::to_string(start) + ",0";
    return count == 1 ? std::to_string(start + 1)
                      : std::to_string(start + 1) + "," + std::to_string(count);
}

const char* const Bold = "\x1b[1m";
const char* const Cyan = "\x1b[36m";
const char* const Red = "\x1b[31m";
const char* const Green = "\x1b[32m";
const char* const Plain = "\x1b[m";

} // namespace

void TPageDiff::Show(const std::string& name, std::string_view source, std::string_view output,
                     const TCodePage& codePage)
{
    if (output.ends_with("\r\n"))
        output.remove_suffix(2);
    const TTextLines before = CutLines(source, codePage.LeadByteSet());
    const TTextLines after = CutLines(output, codePage.LeadByteSet());
    const std::vector<TLineChange> changes = DiffLines(before, after);
    if (std::all_of(changes.begin(), changes.end(),
                    [](TLineChange c) { return c == TLineChange::Kept; })) {
        FOut << "Only line breaks change: " << name << '\n' << std::flush;
        return;
    }
    Colour(Bold);
    FOut << "--- " << name << '\n' << "+++ NewFile/" << name;
    Colour(Plain);
    FOut << '\n';

    // A hunk: the changes with no more than twice the context of kept lines between them, and
    // the context around them. `i` and `j` are where change `s` stands in both texts; the lines
    // of context before a hunk are kept lines, since the hunk before ends further back.
    std::size_t i = 0, j = 0;
    for (std::size_t s = 0; s < changes.size();) {
        if (changes[s] == TLineChange::Kept) {
            ++s;
            ++i;
            ++j;
            continue;
        }
        std::size_t last = s; // the last change of the hunk
        for (std::size_t t = s + 1; t < changes.size() && t - last <= 2 * ContextLines + 1; ++t) {
            if (changes[t] != TLineChange::Kept)
                last = t;
        }
        const std::size_t context = std::min(s, ContextLines);
        const std::size_t first = s - context;
        const std::size_t end = std::min(changes.size(), last + 1 + ContextLines);
        std::size_t beforeCount = 0, afterCount = 0;
        for (std::size_t t = first; t < end; ++t) {
            beforeCount += changes[t] != TLineChange::Added;
            afterCount += changes[t] != TLineChange::Removed;
        }
        i -= context;
        j -= context;
        Colour(Cyan);
        FOut << "@@ -" << Range(i, beforeCount) << " +" << Range(j, afterCount) << " @@";
        Colour(Plain);
        FOut << '\n';
        for (std::size_t t = first; t < end; ++t) {
            const TLineChange change = changes[t];
            if (change == TLineChange::Kept) {
                FOut << ' ' << codePage.ToTerminal(before[i]) << '\n';
            } else {
                const bool removed = change == TLineChange::Removed;
                Colour(removed ? Red : Green);
                FOut << (removed ? '-' : '+')
                     << codePage.ToTerminal(removed ? before[i] : after[j]);
                Colour(Plain);
                FOut << '\n';
            }
            i += change != TLineChange::Added;
            j += change != TLineChange::Removed;
        }
        s = end;
    }
    FOut << std::flush;
}
