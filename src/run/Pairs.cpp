/*
 * Turns the boxes' UTF-8 texts into replacement pairs. CompleteRows picks the rows whose two boxes
 * both hold text, CollectPairs converts those rows into a code page, and ReplacePairs pairs the
 * converted texts up for a run. RowsPastWindowText describes the rows a pair file holds beyond the
 * window's five.
 */
#include "run/Pairs.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <utility>

int RowCount(const TBoxTexts& boxes) noexcept
{
    // The count is rounded up so that an odd number of boxes still counts its last, half-filled
    // row: 13 boxes give 7 rows, and 4 boxes still give 5.
    return std::max(MaxPairs, static_cast<int>((boxes.size() + 1) / 2));
}

namespace {

const std::string& BoxText(const TBoxTexts& boxes, std::size_t index) noexcept
{
    static const std::string empty;
    // Indexes past the end read as empty, so a last row with too few boxes is simply incomplete.
    return index < boxes.size() ? boxes[index] : empty;
}

} // namespace

std::int32_t CompleteRows(const TBoxTexts& boxes, TPairRows& rows)
{
    rows.clear();
    for (int row = 1; row <= RowCount(boxes); ++row) {
        const auto search = static_cast<std::size_t>(2 * (row - 1));
        if (!BoxText(boxes, search).empty() && !BoxText(boxes, search + 1).empty())
            rows.push_back(row);
    }
    return static_cast<std::int32_t>(rows.size());
}

std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows, const std::string& page)
{
    auto convert = [&](int row, int which) {
        const std::size_t index = static_cast<std::size_t>(2 * (row - 1) + which);
        auto bytes = codePage.FromUtf8(BoxText(boxes, index));
        if (!bytes) {
            // Rows past the window's five have no box to name.
            const std::string box =
                row <= MaxPairs ? " (Edit" + std::to_string(index + 1) + ")" : "";
            // The search text is converted before the replacement, so the error names the first
            // box in row order that cannot be held.
            throw EConvertError(
                "Row " + std::to_string(row) + ", " + (which == 0 ? "search" : "replacement") +
                " text" + box + ": it holds a character that code page " + codePage.ShortName() +
                " cannot hold" + (page.empty() ? "" : ", the code page of " + page));
        }
        return std::move(*bytes);
    };
    const std::int32_t count = CompleteRows(boxes, rows);
    pairTexts.clear();
    pairTexts.reserve(2 * rows.size());
    for (const int row : rows) {
        AnsiString search = convert(row, 0);
        AnsiString replacement = convert(row, 1);
        pairTexts.push_back(std::move(search));
        pairTexts.push_back(std::move(replacement));
    }
    return count;
}

std::vector<TReplacePair> ReplacePairs(const TPairTexts& pairTexts, std::int32_t count)
{
    std::vector<TReplacePair> pairs;
    pairs.reserve(static_cast<std::size_t>(count));
    // count must not exceed half the size of pairTexts; texts 2j and 2j + 1 become pair j.
    for (std::size_t j = 0; j < static_cast<std::size_t>(count); ++j)
        pairs.emplace_back(pairTexts[2 * j], pairTexts[2 * j + 1]);
    return pairs;
}

std::string RowsPastWindowText(const TBoxTexts& boxes, const std::string& shownFile)
{
    std::size_t last = 0; // the last row that holds a text
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].empty())
            last = i / 2 + 1;
    }
    if (last <= static_cast<std::size_t>(MaxPairs))
        return {};
    return shownFile + " holds " + std::to_string(last) + " rows, and the window has " +
           std::to_string(MaxPairs) + ": rows " + std::to_string(MaxPairs + 1) + " to " +
           std::to_string(last) + " are left out (--batch takes them all)";
}
