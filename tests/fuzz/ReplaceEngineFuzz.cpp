// The replace-all engine against the rules done literally, on the small texts where the literal
// way is quick: up to five rows, applied last first, each with its own search text and
// replacement, and a capacity just above the text so that growing pairs meet it.
//
// Input: a byte for the alphabet (a few letters, so that occurrences overlap and replacements
// make new ones; or bytes as they come), a byte of room above the text, a byte for the number of
// rows; per row a length byte for the search text and one for the replacement, then their bytes;
// the rest is the text. The finder, with its widest masks and with the plain loop, is held
// against the string's own search on the same texts, so the path for processors without vectors
// is fuzzed as well.

#include "FuzzCheck.h"
#include "conversion/ByteFinder.h"
#include "conversion/ByteMasks.h"
#include "conversion/ReplaceEngine.h"
#include "conversion/RowByRow.h"
#include "platform/Exceptions.h"
#include "support/Reference.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

class TReader {
public:
    TReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    AnsiString Text(std::size_t count, const std::string& alphabet)
    {
        AnsiString out;
        while (out.size() < count && FAt < FSize) {
            const std::uint8_t b = FData[FAt++];
            out += alphabet.empty() ? static_cast<char>(b) : alphabet[b % alphabet.size()];
        }
        return out;
    }
    std::size_t Left() const { return FSize - FAt; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

struct TRow {
    AnsiString Search;
    AnsiString Replacement;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::string_literals;
    static const std::string alphabets[] = {"ab", "abc", "ab\0"s, "a\xFF\r", ""};
    TReader in(data, size);
    const std::string& alphabet = alphabets[in.Byte() % 5];
    const std::size_t room = in.Byte();
    std::vector<TRow> rows(1 + in.Byte() % 5);
    for (TRow& row : rows) {
        const std::size_t searchSize = 1 + in.Byte() % 4;
        const std::size_t replacementSize = in.Byte() % 6;
        row.Search = in.Text(searchSize, alphabet);
        row.Replacement = in.Text(replacementSize, alphabet);
        if (row.Search.empty())
            return 0;
    }
    const AnsiString text = in.Text(48, alphabet);
    const std::size_t capacity = text.size() + room;

    // The finder with its widest masks and with the plain loop, on every start position, against
    // the string's own search.
    for (const TRow& row : rows) {
        for (const unsigned bits : {512u, 0u}) {
            LimitVectorBits(bits);
            const TByteFinder finder(row.Search);
            LimitVectorBits(512);
            for (std::size_t from = 0; from <= text.size(); ++from) {
                FuzzCheck(finder.Find(text.data(), from, text.size()) ==
                              text.find(row.Search, from),
                          "Find finds the first");
            }
        }
    }

    const auto reference = [&](std::size_t cap, std::vector<std::size_t>& steps, AnsiString& out) {
        out = text;
        steps.assign(rows.size(), 0);
        TReferenceOutcome outcome = TReferenceOutcome::Text;
        for (std::size_t i = rows.size(); i-- > 0 && outcome == TReferenceOutcome::Text;)
            outcome = ReferenceReplace(out, rows[i].Search, rows[i].Replacement, cap, steps[i]);
        return outcome;
    };
    AnsiString expected;
    std::vector<std::size_t> steps;
    const TReferenceOutcome outcome = reference(capacity, steps, expected);

    std::vector<TReplacePair> pairs;
    for (const TRow& row : rows)
        pairs.emplace_back(row.Search, row.Replacement);
    std::optional<AnsiString> actual;
    std::vector<std::size_t> counts(rows.size(), 0);
    try {
        actual = ApplyRows(text, pairs, capacity, counts.data());
    } catch (const EInvalidOperation& error) {
        FuzzCheck(error.Message() == Messages::MemoTooLarge, "the one error is the memo limit");
    }

    if (outcome == TReferenceOutcome::StepCap) {
        // Too many steps for the literal way to finish here; the engine's own text must still
        // be free of the last row's search text when that row follows the restart rule.
        const TRow& last = rows.front();
        if (actual && last.Replacement.find(last.Search) == AnsiString::npos)
            FuzzCheck(actual->find(last.Search) == AnsiString::npos, "no occurrence left");
        return 0;
    }
    if (outcome == TReferenceOutcome::TooLarge) {
        FuzzCheck(!actual, "past the capacity is an error");
        // What the engine refuses even with far more room, at once where it sees a loop, must
        // really outgrow a capacity well above the one here.
        try {
            ApplyRows(text, pairs, 1 << 13);
        } catch (const EInvalidOperation&) {
            AnsiString grown;
            FuzzCheck(reference(512, steps, grown) == TReferenceOutcome::TooLarge,
                      "a refused text grows without bound");
        }
        return 0;
    }
    if (!actual || *actual != expected) {
        std::fprintf(stderr, "text '%s' capacity %zu\n", Hex(text).c_str(), capacity);
        for (const TRow& row : rows)
            std::fprintf(stderr, "row '%s' -> '%s'\n", Hex(row.Search).c_str(),
                         Hex(row.Replacement).c_str());
        std::fprintf(stderr, "expected '%s'\nactual   '%s'\n", Hex(expected).c_str(),
                     actual ? Hex(*actual).c_str() : "(memo limit)");
    }
    FuzzCheck(actual.has_value(), "within the capacity the engine gives a text");
    FuzzCheck(*actual == expected, "the engine's text is the literal rules'");
    FuzzCheck(counts == steps, "the engine counts the literal rules' replacements");
    return 0;
}
