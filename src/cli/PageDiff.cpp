#include "cli/PageDiff.h"

#include <algorithm>
#include <ostream>

namespace {

// The lines of a text one after the other, by the rule CutLines gives, without holding them.
class TLineCursor {
public:
    TLineCursor(std::string_view text, const TLeadByteSet& leads) : FText(text), FLeads(leads) {}

    // The next line, without its break; false past the last.
    bool Next(std::size_t& begin, std::size_t& length)
    {
        if (FAt >= FText.size())
            return false;
        begin = FAt;
        for (std::size_t i = FAt; i < FText.size();) {
            const auto byte = static_cast<unsigned char>(FText[i]);
            if (byte == '\n' || byte == '\r') {
                length = i - begin;
                FAt = i + (byte == '\r' && i + 1 < FText.size() && FText[i + 1] == '\n' ? 2 : 1);
                return true;
            }
            i += FLeads[byte] && i + 1 < FText.size() ? 2 : 1;
        }
        length = FText.size() - begin;
        FAt = FText.size();
        return true;
    }

private:
    std::string_view FText;
    const TLeadByteSet& FLeads;
    std::size_t FAt = 0;
};

// Calls take(begin, length) for each line of `text`.
template <typename TTake>
void EachLine(std::string_view text, const TLeadByteSet& leads, TTake&& take)
{
    TLineCursor lines(text, leads);
    std::size_t begin = 0, length = 0;
    while (lines.Next(begin, length))
        take(begin, length);
}

std::size_t CountLines(std::string_view text, const TLeadByteSet& leads)
{
    std::size_t count = 0;
    EachLine(text, leads, [&](std::size_t, std::size_t) { ++count; });
    return count;
}

} // namespace

TTextLines CutLines(std::string_view text, const TLeadByteSet& leads)
{
    // Counted first, so that the lines of a large page are held once, in a vector of their size.
    TTextLines lines(text);
    lines.Reserve(CountLines(text, leads));
    EachLine(text, leads, [&](std::size_t begin, std::size_t length) { lines.Add(begin, length); });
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

void TPageDiff::Header(const std::string& name)
{
    Colour(Bold);
    FOut << "--- " << name << '\n' << "+++ NewFile/" << name;
    Colour(Plain);
    FOut << '\n';
}

void TPageDiff::ShowWhole(const std::string& name, std::string_view source, std::string_view output,
                          const TCodePage& codePage, std::size_t beforeCount,
                          std::size_t afterCount)
{
    const TLeadByteSet& leads = codePage.LeadByteSet();
    // The lines side by side, the page's against the output's, without holding either.
    if (beforeCount == afterCount) {
        TLineCursor before(source, leads), after(output, leads);
        std::size_t b = 0, bl = 0, a = 0, al = 0;
        bool same = true;
        while (same && before.Next(b, bl) && after.Next(a, al))
            same = source.substr(b, bl) == output.substr(a, al);
        if (same) {
            FOut << "Only line breaks change: " << name << '\n' << std::flush;
            return;
        }
    }
    Header(name);
    Colour(Cyan);
    FOut << "@@ -" << Range(0, beforeCount) << " +" << Range(0, afterCount) << " @@";
    Colour(Plain);
    FOut << '\n';
    for (const auto& [text, removed] : {std::pair{source, true}, {output, false}}) {
        EachLine(text, leads, [&](std::size_t begin, std::size_t length) {
            Colour(removed ? Red : Green);
            FOut << (removed ? '-' : '+') << codePage.ToTerminal(text.substr(begin, length));
            Colour(Plain);
            FOut << '\n';
        });
    }
    FOut << std::flush;
}

void TPageDiff::Show(const std::string& name, std::string_view source, std::string_view output,
                     const TCodePage& codePage)
{
    if (output.ends_with("\r\n"))
        output.remove_suffix(2);
    const TLeadByteSet& leads = codePage.LeadByteSet();
    const std::size_t beforeCount = CountLines(source, leads);
    const std::size_t afterCount = CountLines(output, leads);
    if (beforeCount + afterCount > FLineBudget) {
        ShowWhole(name, source, output, codePage, beforeCount, afterCount);
        return;
    }
    const TTextLines before = CutLines(source, codePage.LeadByteSet());
    const TTextLines after = CutLines(output, codePage.LeadByteSet());
    const std::vector<TLineChange> changes = DiffLines(before, after);
    if (std::all_of(changes.begin(), changes.end(),
                    [](TLineChange c) { return c == TLineChange::Kept; })) {
        FOut << "Only line breaks change: " << name << '\n' << std::flush;
        return;
    }
    Header(name);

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
