#pragma once

#include "platform/CodePage.h"

#include <cstddef>
#include <string_view>

// Whether a match of `search` cuts a two-byte character of its text: begins on the character's
// second byte, or ends on its first. Where the characters begin is read from the start of the
// match's line, as the line breaks are (KindOfBreak): the run of lead bytes right before the match
// pairs up from its first byte, since the byte before the run ends a character. `leads` must hold
// neither CR nor LF (WithoutBreaks), so the run never reaches back past a line break. `followed`:
// the text goes on behind the match; a lead byte that ends the text begins no two-byte character,
// as the line breaks have it. Matching stays by bytes: these only tell. They raise nothing.

// How many of the bytes right before `pos` in `bytes` are lead bytes, back to the first that is
// not one or to `floor`: the run that pairs up from its first byte.
inline std::size_t LeadRunBefore(const unsigned char* bytes, std::size_t pos, std::size_t floor,
                                 const TLeadByteSet& leads) noexcept
{
    std::size_t start = pos;
    while (start > floor && leads[bytes[start - 1]])
        --start;
    return pos - start;
}

// Told how many lead bytes stand right before the match, back to the first that is not one (or to
// the start of its line or text).
inline bool CutsCharacterBehind(std::size_t leadsBefore, std::string_view search,
                                const TLeadByteSet& leads, bool followed) noexcept
{
    if (leadsBefore % 2 == 1)
        return true;
    for (std::size_t i = 0; i < search.size();) {
        if (!leads[static_cast<unsigned char>(search[i])]) {
            ++i;
        } else if (i + 1 == search.size()) {
            return followed;
        } else {
            i += 2;
        }
    }
    return false;
}

// Told the text before the match by `before(n)`, which gives its n-th byte back from the match,
// asked for n = 1, 2, ... in turn, or -1 where it has none.
template <typename TBefore>
bool CutsCharacter(std::string_view search, const TLeadByteSet& leads, TBefore&& before,
                   bool followed) noexcept
{
    std::size_t run = 0;
    for (int byte; (byte = before(run + 1)) >= 0 && leads[static_cast<unsigned char>(byte)];)
        ++run;
    return CutsCharacterBehind(run, search, leads, followed);
}

// For a match that stands in `text` at `at`, the bytes before it being the text's own.
inline bool CutsCharacterAt(const char* text, std::size_t at, std::string_view search,
                            const TLeadByteSet& leads, bool followed) noexcept
{
    return CutsCharacterBehind(
        LeadRunBefore(reinterpret_cast<const unsigned char*>(text), at, 0, leads), search, leads,
        followed);
}
