/*
 * Collects the warnings a run prints to FErr; each is prefixed with "wordmill: " and also kept in
 * FSaid. Page notes and cut notes are each shown up to PageNotesShown and only counted past that.
 * Finish, called explicitly or by the destructor, prints the counts that were held back.
 * TNotesObserver adds up each page's replacements per pair as pages finish and, at RunEnded, names
 * the rows that replaced nothing.
 */
#include "run/RunNotes.h"

#include "platform/CodePage.h"
#include "platform/LocaleCodePage.h"
#include "run/CharsetNote.h"
#include "run/RunReport.h"
#include "run/SourceList.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <utility>

TRunNotes::~TRunNotes()
{
    // Anything Finish raises is swallowed, so destruction never throws.
    try {
        Finish();
    } catch (...) {
    }
}

void TRunNotes::Say(std::string text)
{
    FErr << "wordmill: " << text << '\n';
    FSaid.push_back(std::move(text));
}

std::string TRunNotes::LeftOutText(std::size_t count)
{
    if (count == 0)
        return {};
    return std::to_string(count) + " more pages are left out: a run takes the first " +
           std::to_string(MaxFiles) + " in byte order of their names";
}

void TRunNotes::LeftOut(std::size_t count)
{
    if (count > 0)
        Say(LeftOutText(count));
}

void TRunNotes::PageNote(const std::string& text)
{
    // The counter grows for every note, shown or not, so Finish can work out how many were held
    // back; of those, only the undeclared ones are counted separately.
    if (++FPageNotes <= PageNotesShown)
        Say(text);
    else if (IsUndeclaredNote(text))
        ++FHiddenUndeclared;
}

void TRunNotes::CutNote(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount)
{
    // Pages without cuts do not advance FCutNotes, so the limit applies only to pages that have
    // cuts.
    if (CutCount(page) == 0)
        return;
    if (++FCutNotes <= PageNotesShown)
        Say(ShowFileName(page.Name) + ": " + CutsText(page, rows, pairCount) +
            "; replaced byte for byte all the same");
}

void TRunNotes::NothingReplaced(std::int32_t row, const std::string& search)
{
    // The text as typed, its control characters (a tab from a pair file) shown as pictures so
    // that it cannot break the line.
    static const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    // No character takes more than four bytes, so the start holds every character shown and one
    // more, where there are more: a row of a pair file may be a megabyte.
    constexpr std::size_t startBytes = 4 * (SearchShown + 1);
    std::string shown = utf8.ToDisplay(std::string_view(search).substr(0, startBytes));
    // A pasted page of text would make a line, and a box, past any screen: its start names it.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted. At the
        // first character past SearchShown, the text is cut before it and "..." is added: with
        // SearchShown at 3, "abcdef" shows as "abc...".
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80 && ++characters > SearchShown) {
            shown.resize(i);
            shown += "...";
            break;
        }
    }
    Say("row " + std::to_string(row) + " (\"" + shown + "\") replaced nothing on any page");
}

void TRunNotes::MoreNothingReplaced(std::size_t count)
{
    Say(std::to_string(count) + (count == 1 ? " more row" : " more rows") +
        " replaced nothing on any page");
}

void TRunNotes::Finish()
{
    // FFinished keeps an explicit Finish and the destructor's call from printing the summaries
    // twice.
    if (FFinished)
        return;
    FFinished = true;
    // Of the notes not shown, the pages that declare no charset are counted apart from those
    // that declare one the run does not convert in.
    const std::size_t hidden = FPageNotes > PageNotesShown ? FPageNotes - PageNotesShown : 0;
    const std::size_t moreUndeclared = FHiddenUndeclared;
    // Held-back notes are either undeclared or another-charset notes, so the rest is the
    // difference. With 3 held back and 1 undeclared, one line reports 1 page declaring no charset
    // and another reports 2 pages declaring another charset.
    const std::size_t more = hidden - moreUndeclared;
    if (moreUndeclared > 0)
        Say(std::to_string(moreUndeclared) +
            (moreUndeclared == 1 ? " more page declares no charset; converted in the code page "
                                   "detected from its content, or the locale's"
                                 : " more pages declare no charset; converted in the code page "
                                   "detected from their content, or the locale's"));
    if (more > 0)
        Say(std::to_string(more) + (more == 1 ? " more page declares" : " more pages declare") +
            " another charset; converted byte for byte all the same");
    const std::size_t moreCut = FCutNotes > PageNotesShown ? FCutNotes - PageNotesShown : 0;
    if (moreCut > 0)
        Say(std::to_string(moreCut) + (moreCut == 1 ? " more page has" : " more pages have") +
            " matches that cut a two-byte character; replaced byte for byte all the same");
}

void TNotesObserver::PageDone(const TPageReport& page)
{
    ++FPagesDone;
    // The vector grows to the longest Replacements seen, so a page with fewer pairs adds only to
    // the first counts.
    FReplacements.resize(std::max(FReplacements.size(), page.Replacements.size()), 0);
    for (std::size_t j = 0; j < page.Replacements.size(); ++j)
        FReplacements[j] += page.Replacements[j];
    FNotes.CutNote(page, FRows, FPairCount);
}

void TNotesObserver::RunEnded(const TBoxTexts& boxes)
{
    if (FPagesDone == 0)
        return;
    std::size_t missed = 0;
    for (std::int32_t j = 0; j < FPairCount; ++j) {
        const auto pair = static_cast<std::size_t>(j);
        // A pair missing from the totals counts as having replaced nothing.
        if (pair < FReplacements.size() && FReplacements[pair] > 0)
            continue;
        if (++missed > TRunNotes::PageNotesShown)
            continue;
        const std::int32_t row = FRows[pair];
        // Row r's search text is box 2 * (r - 1), so boxes must be the texts FRows was built from.
        FNotes.NothingReplaced(row, boxes[static_cast<std::size_t>(2 * (row - 1))]);
    }
    if (missed > TRunNotes::PageNotesShown)
        FNotes.MoreNothingReplaced(missed - TRunNotes::PageNotesShown);
}

std::size_t CutCount(const TPageReport& page)
{
    std::size_t count = 0;
    for (const std::size_t cuts : page.Cuts)
        count += cuts;
    return count;
}

std::string CutsText(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount)
{
    const std::size_t count = CutCount(page);
    if (count == 0)
        return {};
    std::string text = std::to_string(count) + (count == 1 ? " match cuts" : " matches cut") +
                       " a two-byte character of code page " + page.CodePage + " (";
    bool first = true;
    for (std::int32_t j = 0; j < pairCount; ++j) {
        // Pairs past the end of Cuts count as zero cuts.
        const std::size_t cuts = static_cast<std::size_t>(j) < page.Cuts.size()
                                     ? page.Cuts[static_cast<std::size_t>(j)]
                                     : 0;
        if (cuts == 0)
            continue;
        // Cut counts are indexed by pair but shown by row, giving for example "3 matches cut ...
        // (row 2: 1, row 4: 2)".
        text += (first ? "row " : ", row ") + std::to_string(rows[static_cast<std::size_t>(j)]) +
                ": " + std::to_string(cuts);
        first = false;
    }
    return text + ")";
}
