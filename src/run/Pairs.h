#pragma once

#include "conversion/ReplaceEngine.h"
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TCodePage;

// The rows of search and replacement texts, as the window's boxes, --pair and a pair file give
// them. The window has five rows; --batch takes any number.
inline constexpr int MaxPairs = 5;
// The texts of the rows as UTF-8, row 1 first: search, replacement, search, ... (the window's
// Edit1 to Edit10). A row past the end counts as a row of empty boxes.
using TBoxTexts = std::vector<std::string>;
using TPairTexts = std::vector<AnsiString>; // search, replacement, ... of each pair
using TPairRows = std::vector<int>;         // the row each pair came from, from 1

// The number of rows the boxes hold: at least the window's five. Raises nothing.
int RowCount(const TBoxTexts& boxes) noexcept;

// The complete rows (both texts non-empty), row 1 first: the row of each pair into rows. Returns
// the number of pairs. Raises nothing but std::bad_alloc.
std::int32_t CompleteRows(const TBoxTexts& boxes, TPairRows& rows);

// Takes the complete rows, row 1 first and without gaps, into pairTexts (search, replacement,
// ...) converted into the code page, and the row of each pair into rows. Returns the number of
// pairs. Raises EConvertError naming the row and the box when a text holds a character the code
// page cannot hold, and `page` (as shown) when the code page is that page's own.
std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows, const std::string& page = {});

// The first `count` pairs of pairTexts (search, replacement, ...), ready to run.
std::vector<TReplacePair> ReplacePairs(const TPairTexts& pairTexts, std::int32_t count);

// The rows past the window's five that hold a text, which the window cannot show (a pair file of
// more rows), and what it says of them: "" where there are none. Raises nothing but
// std::bad_alloc.
std::string RowsPastWindowText(const TBoxTexts& boxes, const std::string& shownFile);
