#pragma once

#include "conversion/ReplaceEngine.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <span>

// The conversion of a page as the program defines it, and the one place where that is written:
// the page's line breaks made CR LF, then the rows from the last to the first, each on the text
// the one below it left, then one CR LF more. Every faster way to the same output (TPageConverter)
// is held against this by the tests, the fuzz targets and the benchmarks.
//
// Counts, where asked for, have one entry per row and are added to, only when the call succeeds:
// each row's replacements, and how many of them cut a two-byte character of the text the row
// replaced in (CutsCharacter), under the lead bytes without CR and LF (WithoutBreaks).
//
// Errors: EInvalidOperation(Messages::MemoTooLarge) when the page with its line breaks made CR LF,
// or the text a row leaves, is longer than `capacity` (as TReplacePair::Apply raises it, as soon
// as that is certain); std::bad_alloc.

// The rows applied to a text, the last row first: rows[j] with the text that rows[j + 1] left.
AnsiString ApplyRows(AnsiString text, std::span<const TReplacePair> rows, std::size_t capacity,
                     std::size_t* counts = nullptr);
// `goesOn`: the text is a stretch of a page that has a byte behind it (TReplacePair::Apply).
AnsiString ApplyRows(AnsiString text, std::span<const TReplacePair> rows, std::size_t capacity,
                     std::size_t* counts, const TLeadByteSet& leads, std::size_t* cuts,
                     bool goesOn = false);

// A whole page: NormaliseWithin(page), ApplyRows, CR LF. The page's storage is used for the text
// where it has the room (move it in).
AnsiString ConvertRowByRow(AnsiString page, std::span<const TReplacePair> rows,
                           const TLeadByteSet& leadBytes, std::size_t capacity,
                           std::size_t* counts = nullptr, std::size_t* cuts = nullptr);
