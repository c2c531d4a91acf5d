#include "run/Pairs.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <utility>

std::int32_t CompleteRows(const TBoxTexts& boxes, TPairRows& rows)
{
    std::int32_t count = 0;
    for (int row = 1; row <= MaxPairs; ++row) {
        if (!boxes[2 * (row - 1)].empty() && !boxes[2 * (row - 1) + 1].empty())
            rows[count++] = row;
    }
    return count;
}

std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows, const std::string& page)
{
    auto convert = [&](int row, int box) {
        const std::size_t index = static_cast<std::size_t>(2 * (row - 1) + box);
        auto bytes = codePage.FromUtf8(boxes[index]);
        if (!bytes) {
            throw EConvertError(
                "Row " + std::to_string(row) + ", " + (box == 0 ? "search" : "replacement") +
                " text (Edit" + std::to_string(index + 1) +
                "): it holds a character that code page " + codePage.ShortName() + " cannot hold" +
                (page.empty() ? "" : ", the code page of " + page));
        }
        return std::move(*bytes);
    };
    const std::int32_t count = CompleteRows(boxes, rows);
    for (std::int32_t j = 0; j < count; ++j) {
        AnsiString search = convert(rows[j], 0);
        AnsiString replacement = convert(rows[j], 1);
        pairTexts[2 * j] = std::move(search);
        pairTexts[2 * j + 1] = std::move(replacement);
    }
    return count;
}

std::vector<TReplacePair> ReplacePairs(const TPairTexts& pairTexts, std::int32_t count)
{
    std::vector<TReplacePair> pairs;
    for (std::int32_t j = 0; j < count; ++j)
        pairs.emplace_back(pairTexts[2 * j], pairTexts[2 * j + 1]);
    return pairs;
}
