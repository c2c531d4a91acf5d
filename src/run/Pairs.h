#pragma once

#include "conversion/ReplaceEngine.h"
#include "platform/AnsiString.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TCodePage;

// The five rows of search and replacement texts, as the window's boxes and --pair give them.
inline constexpr int MaxPairs = 5;
using TBoxTexts = std::array<std::string, 2 * MaxPairs>; // Edit1 to Edit10, as UTF-8
using TPairTexts = std::array<AnsiString, 2 * MaxPairs>;
using TPairRows = std::array<int, MaxPairs>; // the row each pair came from, 1 to 5

// The complete rows (both texts non-empty), row 1 first: the row of each pair into rows. Returns
// the number of pairs. Raises nothing.
std::int32_t CompleteRows(const TBoxTexts& boxes, TPairRows& rows);

// Takes the complete rows, row 1 first and without gaps, into pairTexts (search, replacement,
// ...) converted into the code page, and the row of each pair into rows. Returns the number of
// pairs. Raises EConvertError naming the row and the box when a text holds a character the code
// page cannot hold, and `page` (as shown) when the code page is that page's own.
std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows, const std::string& page = {});

// The first `count` pairs of pairTexts (search, replacement, ...), ready to run.
std::vector<TReplacePair> ReplacePairs(const TPairTexts& pairTexts, std::int32_t count);
