#pragma once

// Rows as the tests write them, texts of a search and its replacement, made into the engine's
// pairs in row order.

#include "conversion/ReplaceEngine.h"
#include "platform/AnsiString.h"

#include <vector>

struct TRowText {
    AnsiString search;
    AnsiString replacement;
};

inline std::vector<TReplacePair> PairsOf(const std::vector<TRowText>& rows)
{
    std::vector<TReplacePair> pairs;
    for (const TRowText& row : rows)
        pairs.emplace_back(row.search, row.replacement);
    return pairs;
}
