#pragma once

// The conversion rules done literally, byte by byte and step by step, for tests and fuzz targets
// to hold the fast code against. Slow on purpose: nothing here may share a shortcut with the
// code it checks. Raises nothing of its own.

#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "support/RowTexts.h"

#include <cstddef>
#include <vector>

// Line breaks: each LF, and each CR not followed by LF, becomes CR LF; a lead byte takes the
// byte after it along unchanged. Walked forwards with no search for breaks and no looking back.
inline AnsiString ReferenceLineBreaks(const AnsiString& text, const TLeadByteSet& leads)
{
    AnsiString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x0A) {
            out += "\r\n";
        } else if (byte == 0x0D) {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (leads[byte]) {
            out += text[i];
            if (i + 1 < text.size())
                out += text[++i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether the match of `size` bytes at `at` cuts a two-byte character: the line is read character
// by character from its start (a CR or LF begins none and ends none), and the match begins on a
// character's second byte or ends on its first.
inline bool ReferenceCuts(const AnsiString& text, std::size_t at, std::size_t size,
                          const TLeadByteSet& leads)
{
    std::size_t start = at;
    while (start > 0 && text[start - 1] != '\r' && text[start - 1] != '\n')
        --start;
    auto isLead = [&](std::size_t i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        return byte != 0x0D && byte != 0x0A && leads[byte];
    };
    const std::size_t last = at + size - 1;
    for (std::size_t i = start; i <= last;) {
        const std::size_t width = isLead(i) && i + 1 < text.size() ? 2 : 1;
        if (i < at && i + width > at)
            return true; // begins on the second byte
        if (i == last && width == 2)
            return true; // ends on the first byte
        i += width;
    }
    return false;
}

// One pair as a user reads the rules: find from the first byte, erase, insert; or, for a
// replacement holding its search text, one pass behind each inserted copy. The text is checked
// against the capacity after every step; StepCap ends a run that would not end by itself.
// `steps` counts the replacements made.
enum class TReferenceOutcome { Text, TooLarge, StepCap };

// With `leads`, `cuts` counts the replacements that cut a two-byte character of the text as it
// stands when each is made (ReferenceCuts).
inline TReferenceOutcome ReferenceReplace(AnsiString& text, const AnsiString& search,
                                          const AnsiString& replacement, std::size_t capacity,
                                          std::size_t& steps, std::size_t stepCap = 10000,
                                          const TLeadByteSet* leads = nullptr,
                                          std::size_t* cuts = nullptr)
{
    steps = 0;
    auto tell = [&](std::size_t pos) {
        if (leads && cuts && ReferenceCuts(text, pos, search.size(), *leads))
            ++*cuts;
    };
    if (replacement.find(search) != AnsiString::npos) {
        std::size_t pos = 0;
        while ((pos = text.find(search, pos)) != AnsiString::npos) {
            tell(pos);
            text.replace(pos, search.size(), replacement);
            ++steps;
            if (text.size() > capacity)
                return TReferenceOutcome::TooLarge;
            pos += replacement.size();
        }
        return TReferenceOutcome::Text;
    }
    for (; steps < stepCap; ++steps) {
        const std::size_t pos = text.find(search);
        if (pos == AnsiString::npos)
            return TReferenceOutcome::Text;
        tell(pos);
        text.erase(pos, search.size());
        text.insert(pos, replacement);
        if (text.size() > capacity) {
            ++steps;
            return TReferenceOutcome::TooLarge;
        }
    }
    return TReferenceOutcome::StepCap;
}

// A whole page as the rules make it: its line breaks (ReferenceLineBreaks), TooLarge where they
// take it past the capacity, then the rows from the last to the first, each with ReferenceReplace
// on the text the row below it left, until one does not end in Text. Output holds the page's
// output, its closing CR LF included, where the outcome is Text; Counts and Cuts each row's count
// of replacements and of those that cut a character, as far as the rows got.
struct TReferencePage {
    TReferenceOutcome Outcome = TReferenceOutcome::Text;
    AnsiString Output;
    std::vector<std::size_t> Counts;
    std::vector<std::size_t> Cuts;
};

inline TReferencePage ReferenceConvert(const AnsiString& page, const std::vector<TRowText>& rows,
                                       const TLeadByteSet& leads, std::size_t capacity)
{
    TReferencePage result;
    result.Counts.assign(rows.size(), 0);
    result.Cuts.assign(rows.size(), 0);
    result.Output = ReferenceLineBreaks(page, leads);
    if (result.Output.size() > capacity)
        result.Outcome = TReferenceOutcome::TooLarge;
    for (std::size_t j = rows.size(); j-- > 0 && result.Outcome == TReferenceOutcome::Text;)
        result.Outcome =
            ReferenceReplace(result.Output, rows[j].search, rows[j].replacement, capacity,
                             result.Counts[j], 10000, &leads, &result.Cuts[j]);
    if (result.Outcome == TReferenceOutcome::Text)
        result.Output += "\r\n";
    return result;
}
