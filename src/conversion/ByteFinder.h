#pragma once

#include "AnsiString.h"

#include <cstddef>
#include <utility>

// Finds a search text in bytes. Find uses SSE2 where the processor has it; FindPortable is the
// path of processors without it, built everywhere so that it can be held against Find.
//
// Errors: none; the constructor takes any text, and an empty one is never found.
class TByteFinder {
public:
    static constexpr std::size_t NotFound = AnsiString::npos;

    explicit TByteFinder(AnsiString search) : FSearch(std::move(search)) {}

    const AnsiString& Search() const noexcept { return FSearch; }

    // Leftmost occurrence starting at or after from in bytes[0, size), or NotFound. Looks at no
    // byte outside [from, size).
    std::size_t Find(const char* bytes, std::size_t from, std::size_t size) const noexcept;
    std::size_t FindPortable(const char* bytes, std::size_t from, std::size_t size) const noexcept;

private:
    AnsiString FSearch;
};
