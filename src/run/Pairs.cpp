#include "Pairs.h"

#include "CodePage.h"
#include "Exceptions.h"

#include <cstddef>
#include <utility>

std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows)
{
    auto convert = [&](int row, int box) {
        const std::size_t index = static_cast<std::size_t>(2 * (row - 1) + box);
        auto bytes = codePage.FromUtf8(boxes[index]);
        if (!bytes) {
            throw EConvertError("Row " + std::to_string(row) + ", " +
                                (box == 0 ? "search" : "replacement") + " text (Edit" +
                                std::to_string(index + 1) +
                                "): it holds a character that code page " +
                                std::to_string(codePage.Number()) + " cannot hold");
        }
        return std::move(*bytes);
    };
    std::int32_t count = 0;
    for (int row = 1; row <= MaxPairs; ++row) {
        // The replacement box is read only when the search box holds something.
        if (boxes[2 * (row - 1)].empty() || boxes[2 * (row - 1) + 1].empty())
            continue;
        AnsiString search = convert(row, 0);
        AnsiString replacement = convert(row, 1);
        pairTexts[2 * count] = std::move(search);
        pairTexts[2 * count + 1] = std::move(replacement);
        rows[count] = row;
        ++count;
    }
    return count;
}
