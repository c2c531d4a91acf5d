#pragma once

#include "conversion/Characters.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"

#include <cstddef>

inline constexpr unsigned char Cr = 0x0D;
inline constexpr unsigned char Lf = 0x0A;

// Line breaks as the memo stores them: every LF, and every CR not followed by LF, becomes CR LF.
// A byte in leadBytes takes the byte after it along unchanged, whatever that byte is, so the
// second byte of a two-byte character is never taken for a line break. CR and LF themselves
// are never lead bytes, even where the set holds them. Zero bytes are ordinary bytes.
//
// When nothing changes, the given text comes back in its own buffer (move it in to keep it).
// Otherwise the result is made in that buffer too when its capacity holds the result, and is
// allocated once, at its final size, when it does not.
//
// Errors: none of its own; std::bad_alloc or std::length_error when the result cannot be
// allocated (the text is then lost with the parameter).
AnsiString NormaliseLineBreaks(AnsiString text, const TLeadByteSet& leadBytes);

// What a CR or LF byte at `pos` of bytes[0, size) is to the normalisation: the second byte of a
// two-byte character (left as it is), the CR of a CR LF (left as it is, with its LF), or a break
// that becomes CR LF. Whether it is a second byte is read from the lead bytes right before it: the
// byte before that run ends a character (a single byte, a second byte, or a break), so the run
// starts a character and pairs up from there; an odd run leaves the break as the partner of its
// last byte. The run never reaches back past the previous CR or LF, as `leads` must hold neither
// (WithoutBreaks), so bytes before that one need not be there at all.
enum class TBreakKind { SecondByte, CrLf, Lone };

// The two questions KindOfBreak asks, for a walk that wants the answers as values: a walk over
// pages that mix CR LF and lone breaks makes each into CR LF or not without a branch.
inline bool IsSecondByte(const unsigned char* bytes, std::size_t pos,
                         const TLeadByteSet& leads) noexcept
{
    return LeadRunBefore(bytes, pos, 0, leads) % 2 == 1;
}
inline bool BeginsCrLf(const unsigned char* bytes, std::size_t size, std::size_t pos) noexcept
{
    // At the end the byte read again is the CR itself.
    return (bytes[pos] == Cr) & (bytes[pos + (pos + 1 < size)] == Lf);
}

inline TBreakKind KindOfBreak(const unsigned char* bytes, std::size_t size, std::size_t pos,
                              const TLeadByteSet& leads) noexcept
{
    if (IsSecondByte(bytes, pos, leads))
        return TBreakKind::SecondByte;
    if (BeginsCrLf(bytes, size, pos))
        return TBreakKind::CrLf;
    return TBreakKind::Lone;
}

// Where the bytes a break of that kind takes end: behind its LF for a CR LF, behind it otherwise.
inline std::size_t BreakEnd(TBreakKind kind, std::size_t pos) noexcept
{
    return pos + (kind == TBreakKind::CrLf ? 2 : 1);
}

// The lead bytes as the normalisation uses them: CR and LF are looked at before lead bytes, so
// they never begin a character, even where the code page's set holds them.
TLeadByteSet WithoutBreaks(const TLeadByteSet& leadBytes) noexcept;

// What normalising adds to a text: Extra bytes, one for each break that becomes CR LF, the first
// of them at FirstChange (the text's size when there is none). Raises nothing.
struct TLineBreakGrowth {
    std::size_t Extra = 0;
    std::size_t FirstChange = 0;
};
TLineBreakGrowth CountLineBreakGrowth(const AnsiString& text, const TLeadByteSet& leadBytes);

// NormaliseLineBreaks for a text whose growth has been counted already, so that a caller can
// refuse a text before anything is allocated for it; `growth` must be CountLineBreakGrowth's
// for this text and these lead bytes.
AnsiString NormaliseLineBreaks(AnsiString text, const TLeadByteSet& leadBytes,
                               const TLineBreakGrowth& growth);

// NormaliseLineBreaks for a text that must stay within `capacity`: its growth is counted first, so
// a text whose result would be longer is refused with EInvalidOperation(Messages::MemoTooLarge)
// before anything is allocated for the result (the text is then lost with the parameter).
AnsiString NormaliseWithin(AnsiString text, const TLeadByteSet& leadBytes, std::size_t capacity);
