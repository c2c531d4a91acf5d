#include "conversion/ReplaceEngine.h"

#include "conversion/Characters.h"
#include "conversion/TextStorage.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <version>

namespace {

constexpr std::size_t NotFound = TByteFinder::NotFound;

[[noreturn]] void ThrowTooLarge()
{
    throw EInvalidOperation(Messages::MemoTooLarge);
}

// The text under the restart rule, held in one buffer: the settled text at the front, what is
// still to be read at the back, and a gap between them. A replacement takes the occurrence off
// the end of the settled text and puts the replacement's bytes in front of what is to be read,
// so nothing else has to be remembered, and the buffer only has to hold the current text.
class TGapText {
public:
    TGapText(AnsiString& text, std::size_t capacity)
        : FText(text), FCapacity(capacity), FData(text.data()), FSize(text.size())
    {
    }

    const char* Data() const noexcept { return FData; }
    std::size_t Written() const noexcept { return FWritten; }
    std::size_t Read() const noexcept { return FRead; }
    std::size_t End() const noexcept { return FSize; }
    std::size_t Unread() const noexcept { return FSize - FRead; }

    // Moves the next count bytes still to be read to the end of the settled text.
    void Settle(std::size_t count) noexcept
    {
        // A pair of equal length leaves every byte where it stands.
        if (FWritten != FRead)
            std::memmove(FData + FWritten, FData + FRead, count);
        FWritten += count;
        FRead += count;
    }
    char SettleOne() noexcept
    {
        const char byte = FData[FRead++];
        FData[FWritten++] = byte;
        return byte;
    }

    // The occurrence that ends the settled text is replaced by `replacement`, which is read next.
    void TakeOff(std::size_t count) noexcept { FWritten -= count; }
    void Insert(std::string_view replacement, std::size_t removed)
    {
        const std::size_t length = FWritten + Unread() + replacement.size();
        if (replacement.size() > removed && length > FCapacity)
            ThrowTooLarge();
        if (length > FSize)
            MakeRoom(length);
        FRead -= replacement.size();
        std::memcpy(FData + FRead, replacement.data(), replacement.size());
    }

    AnsiString Finish()
    {
        FText.resize(FWritten);
        return std::move(FText);
    }

private:
    void MakeRoom(std::size_t length);

    AnsiString& FText;
    std::size_t FCapacity;
    char* FData;
    std::size_t FSize;
    std::size_t FWritten = 0;
    std::size_t FRead = 0;
};

// Storage grows by half while it is small against the capacity. Beyond a quarter of it, the whole
// capacity is reserved at once: only the pages the text reaches become resident, and no later
// move has the old and the new storage resident together. So the old storage and what the new
// one uses stay within the capacity plus a quarter of it, or plus the text's own buffer.
void TGapText::MakeRoom(std::size_t length)
{
    std::size_t size = std::max(length, FSize + FSize / 2);
    if (size > FCapacity / 4)
        size = std::max(length, FCapacity);
    const std::size_t unread = Unread();
    if (length + ClosingRoom <= FText.capacity()) {
        size = FText.capacity() - ClosingRoom;
        ResizeUnfilled(FText, size);
        FData = FText.data();
        std::memmove(FData + size - unread, FData + FRead, unread);
    } else {
        AnsiString larger = UnfilledText(size);
        std::memcpy(larger.data(), FData, FWritten);
        std::memcpy(larger.data() + size - unread, FData + FRead, unread);
        FText.swap(larger);
        FData = FText.data();
    }
    FRead = size - unread;
    FSize = size;
}

// Spots a growing pair caught in a loop that would grow the text forever, so that it is refused
// at once rather than after filling the capacity.
//
// Why a loop it reports never ends. Look at the text right after two replacements t1 < t2 (the
// occurrence is off the settled text, the replacement's copy is next to be read). Say that
// between them the settled text never fell below `Lowest` bytes, and the unread text never below
// its length at t1 less j bytes. The matcher looks at most |search| - 1 bytes below the end of
// the settled text, and the finder and the matcher read no byte they do not settle; so all that
// happened from t1 to t2 depended only on the last `depth` = settled(t1) - Lowest + |search| - 1
// bytes settled at t1 (the watch takes only a depth the settled text then had, so the start of
// the text played no part) and the first j bytes then unread, and what it put in front of the rest
// of the unread text, Z, was made from those alone. Now suppose that at t2 the settled text is
// no shorter than at t1 and ends in the same `depth` bytes, and the unread text is no shorter
// than at t1 and begins with the same j bytes. The unread text at t2 is Z followed by what was
// left unread at t1 less its first j bytes; being no shorter, Z has at least j bytes, and those
// are the j bytes the step from t1 depended on. So from t2 the same steps happen again, shifted
// by the growth of the settled text, and end in the same relation: the unread text at the next
// turn begins with Z again, and the settled text ends as before (the bytes below its lowest
// point at t2 are, within `depth`, those below the lowest point at t1). The run never reaches
// the end of the text, and every replacement of a growing pair lengthens it, so it would pass
// any capacity.
//
// t1 is anchored Brent's way, at the 1st, 2nd, 4th, 8th, ... replacement, so a loop is met
// within a few times its own count of replacements once it has begun; an anchor that looks
// deeper than the bytes saved with it is dropped until the next.
class TRunawayWatch {
public:
    explicit TRunawayWatch(std::size_t searchSize, std::size_t replacementSize)
        : FLookBack(searchSize - 1), FReplacementSize(replacementSize)
    {
    }

    // Right after a replacement: the settled text and the unread text, which begins with the
    // replacement's copy.
    bool Endless(const char* settled, std::size_t written, const char* unread,
                 std::size_t unreadSize) noexcept
    {
        ++FReplacements;
        if (FAnchored) {
            FLowest = std::min(FLowest, written);
            FLeastUnread = std::min(FLeastUnread, unreadSize - FReplacementSize);
            const std::size_t depth = FWritten - FLowest + FLookBack;
            const std::size_t ahead = FUnread - std::min(FUnread, FLeastUnread);
            if (depth > FTailSize || ahead > FHeadSize) {
                FAnchored = false;
            } else if (written >= FWritten && unreadSize >= FUnread &&
                       std::memcmp(unread, FHead, ahead) == 0 &&
                       SameEnding(settled + written, FTail + FTailSize, depth)) {
                return true;
            }
        }
        if ((FReplacements & (FReplacements - 1)) == 0) {
            FAnchored = true;
            FWritten = written;
            FLowest = written;
            FUnread = unreadSize;
            FLeastUnread = unreadSize;
            FTailSize = std::min(written, sizeof FTail);
            std::memcpy(FTail, settled + written - FTailSize, FTailSize);
            FHeadSize = std::min(unreadSize, sizeof FHead);
            std::memcpy(FHead, unread, FHeadSize);
        }
        return false;
    }

private:
    // Whether the count bytes before a and before b are the same. Where a loop has not begun,
    // the bytes written last are the likeliest to differ, so they are compared first.
    static bool SameEnding(const char* a, const char* b, std::size_t count) noexcept
    {
        constexpr std::size_t last = 8;
        if (count <= last)
            return std::memcmp(a - count, b - count, count) == 0;
        return std::memcmp(a - last, b - last, last) == 0 &&
               std::memcmp(a - count, b - count, count - last) == 0;
    }

    std::size_t FLookBack;
    std::size_t FReplacementSize;
    std::size_t FReplacements = 0;
    // The anchor: the text's shape at t1, and the extremes reached since.
    bool FAnchored = false;
    std::size_t FWritten = 0;
    std::size_t FLowest = 0;
    std::size_t FUnread = 0;
    std::size_t FLeastUnread = 0;
    std::size_t FTailSize = 0;
    std::size_t FHeadSize = 0;
    // Read only as far as written: a pair is applied to many short texts, each with a watch of its
    // own.
    char FTail[256];
    char FHead[256];
};

} // namespace

TReplacePair::TReplacePair(AnsiString search, AnsiString replacement)
    : FFinder(std::move(search)), FReplacement(std::move(replacement))
{
    const AnsiString& s = FFinder.Search();
    if (s.empty())
        throw std::invalid_argument("TReplacePair: empty search text");

    const std::size_t m = s.size();
    FBorder.assign(m, 0);
    std::size_t border = 0;
    for (std::size_t q = 1; q < m; ++q) {
        while (border > 0 && s[q] != s[border])
            border = FBorder[border - 1];
        if (s[q] == s[border])
            ++border;
        FBorder[q] = border;
    }
    FReplacementHoldsSearch = FReplacement.find(s) != AnsiString::npos;
}

AnsiString TReplacePair::Apply(AnsiString text, std::size_t capacity) const
{
    std::size_t replacements = 0;
    return Apply(std::move(text), capacity, replacements);
}

AnsiString TReplacePair::Apply(AnsiString text, std::size_t capacity,
                               std::size_t& replacements) const
{
    replacements = 0;
    std::size_t cuts = 0;
    if (FReplacementHoldsSearch)
        return ApplyOnceEach(std::move(text), capacity, replacements, nullptr, cuts, false);
    return ApplyUntilGone(std::move(text), capacity, replacements, nullptr, cuts, false);
}

AnsiString TReplacePair::Apply(AnsiString text, std::size_t capacity, std::size_t& replacements,
                               const TLeadByteSet& leads, std::size_t& cuts, bool goesOn) const
{
    replacements = 0;
    cuts = 0;
    if (FReplacementHoldsSearch)
        return ApplyOnceEach(std::move(text), capacity, replacements, &leads, cuts, goesOn);
    return ApplyUntilGone(std::move(text), capacity, replacements, &leads, cuts, goesOn);
}

std::size_t TReplacePair::Step(std::size_t state, char byte) const noexcept
{
    const AnsiString& s = FFinder.Search();
    while (state > 0 && s[state] != byte)
        state = FBorder[state - 1];
    if (s[state] == byte)
        ++state;
    return state;
}

std::size_t TReplacePair::StateAfter(const char* bytes, std::size_t count) const noexcept
{
    std::size_t state = 0;
    for (std::size_t i = 0; i < count; ++i)
        state = Step(state, bytes[i]);
    return state;
}

// Why this loop always ends: a pair that shrinks shortens the text at every replacement; one
// that grows lengthens it until it meets the capacity. A pair of equal length (the texts
// differ, or the pair would hold its own search text) leaves the text as it was before the
// first byte where search and replacement differ and changes that byte, always in the same
// direction; so the text rises (or falls) strictly in byte order among texts of its length and
// can never come back to an earlier one, and there are only finitely many.
//
// How it stays linear: the settled text never holds an occurrence, so the leftmost occurrence
// of the whole text is the first one that completes while reading on, and it then lies at the
// end of the settled text. The matcher state there depends only on the last |search| - 1
// settled bytes, so after a replacement it is worked out afresh from those and reading never
// restarts from the beginning. While the state is empty, past the replacement's latest copy, the
// next occurrence is found with the fast finder and the bytes before it are settled in one go.
AnsiString TReplacePair::ApplyUntilGone(AnsiString text, std::size_t capacity,
                                        std::size_t& replacements, const TLeadByteSet* leads,
                                        std::size_t& cuts, bool goesOn) const
{
    const std::size_t m = FFinder.Search().size();
    const bool grows = FReplacement.size() > m;
    TGapText gap(text, capacity);
    TRunawayWatch watch(m, FReplacement.size());
    std::size_t state = 0;
    // The replacement's latest copy is read byte by byte: the next occurrence is often formed
    // right there, sooner than a call to the finder would find it.
    std::size_t copyEnd = 0;
    for (;;) {
        if (state == 0 && gap.Read() >= copyEnd) {
            const std::size_t at = FFinder.Find(gap.Data(), gap.Read(), gap.End());
            if (at == NotFound) {
                gap.Settle(gap.Unread());
                break;
            }
            gap.Settle(at + m - gap.Read());
        } else {
            if (gap.Unread() == 0)
                break;
            do {
                state = Step(state, gap.SettleOne());
            } while (state != m && gap.Unread() != 0 && (state != 0 || gap.Read() < copyEnd));
            if (state != m)
                continue;
        }
        // The occurrence ends the settled text, which is all of the text before it.
        if (leads && CutsCharacterAt(gap.Data(), gap.Written() - m, FFinder.Search(), *leads,
                                     gap.Unread() > 0 || goesOn))
            ++cuts;
        gap.TakeOff(m);
        ++replacements;
        gap.Insert(FReplacement, m);
        if (grows &&
            watch.Endless(gap.Data(), gap.Written(), gap.Data() + gap.Read(), gap.Unread()))
            ThrowTooLarge();
        copyEnd = gap.Read() + FReplacement.size();
        const std::size_t keep = std::min(gap.Written(), m - 1);
        state = StateAfter(gap.Data() + gap.Written() - keep, keep);
    }
    return gap.Finish();
}

AnsiString TReplacePair::ApplyOnceEach(AnsiString text, std::size_t capacity,
                                       std::size_t& replacements, const TLeadByteSet* leads,
                                       std::size_t& cuts, bool goesOn) const
{
    const std::size_t size = text.size();
    const std::size_t m = FFinder.Search().size();
    const char* in = text.data();
    const std::size_t first = FFinder.Find(in, 0, size);
    for (std::size_t at = first; at != NotFound; at = FFinder.Find(in, at + m, size))
        ++replacements;
    if (first == NotFound)
        return text;
    if (FReplacement.size() == m) {
        // The texts are equal: the text is as it was at every replacement.
        if (leads) {
            for (std::size_t at = first; at != NotFound; at = FFinder.Find(in, at + m, size))
                cuts += CutsCharacterAt(in, at, FFinder.Search(), *leads, at + m < size || goesOn);
        }
        return text;
    }

    // The replacement holds the search text and differs from it, so it is longer; the text
    // only grows, and its final length is the largest it ever has.
    const std::size_t growth = FReplacement.size() - m;
    if (size > capacity || replacements > (capacity - size) / growth)
        ThrowTooLarge();

    AnsiString result = UnfilledText(size + replacements * growth);
    char* out = result.data();
    std::size_t read = 0;
    for (std::size_t at = first; at != NotFound; at = FFinder.Find(in, read, size)) {
        std::memcpy(out, in + read, at - read);
        out += at - read;
        // What is written is the text before the occurrence as it stands when it is replaced.
        if (leads && CutsCharacterAt(result.data(), static_cast<std::size_t>(out - result.data()),
                                     FFinder.Search(), *leads, at + m < size || goesOn))
            ++cuts;
        std::memcpy(out, FReplacement.data(), FReplacement.size());
        out += FReplacement.size();
        read = at + m;
    }
    std::memcpy(out, in + read, size - read);
    return result;
}

AnsiString ReplaceAll(AnsiString text, std::string_view search, std::string_view replacement,
                      std::size_t capacity)
{
    std::size_t replacements = 0;
    return ReplaceAll(std::move(text), search, replacement, capacity, replacements);
}

AnsiString ReplaceAll(AnsiString text, std::string_view search, std::string_view replacement,
                      std::size_t capacity, std::size_t& replacements)
{
    return TReplacePair(AnsiString(search), AnsiString(replacement))
        .Apply(std::move(text), capacity, replacements);
}
