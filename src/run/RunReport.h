#pragma once

#include "AnsiString.h"
#include "Pairs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// What became of one page, for the report.
struct TPageReport {
    AnsiString Name; // as listed
    // Replacements made by each pair, pair 1 first.
    std::array<std::size_t, MaxPairs> Replacements{};
    std::uint64_t BytesRead = 0;
    std::uint64_t BytesOut = 0; // what the output has, or would have in a dry run
};

// What a run tells on its way. Raises nothing.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void PageDone(const TPageReport& /*page*/) {}
    // A note for the user (UTF-8, no line break): a page that declares another charset.
    virtual void Warning(const std::string& /*text*/) {}
};
