#pragma once

#include "conversion/ByteMasks.h"
#include "platform/AnsiString.h"

#include <cstddef>
#include <utility>

// Finds a search text in bytes: positions whose first and last bytes fit are found with the
// byte masks and compared in full. The masks are the widest the processor has when the finder is
// made (see LimitVectorBits).
//
// Errors: none; the constructor takes any text, and an empty one is never found.
class TByteFinder {
public:
    static constexpr std::size_t NotFound = AnsiString::npos;

    explicit TByteFinder(AnsiString search);

    const AnsiString& Search() const noexcept { return FSearch; }

    // Leftmost occurrence starting at or after from in bytes[0, size), or NotFound. Looks at no
    // byte outside [from, size).
    std::size_t Find(const char* bytes, std::size_t from, std::size_t size) const noexcept;

private:
    AnsiString FSearch;
    TByteFilter FFilter;
    TFilterMasks FMasks = nullptr;
};
