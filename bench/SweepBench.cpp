// One page's whole conversion with the five corpus rows, in bytes of the page per second: the
// one walk of TSweep beside the row-by-row way it stands in for (the line breaks, each row's
// Apply from the last to the first, the closing CR LF).
//
// As in a batch, the walk writes into the same output storage page after page, and the
// row-by-row way gets each page in storage with room for its line breaks, as a load leaves it;
// those copies are made outside the timed part. Both are timed in processor time, which other
// work on the machine disturbs less. The heap is kept warm, as in EngineBench.

#include "CodePage.h"
#include "Corpus.h"
#include "DocumentBuffer.h"
#include "LineBreaks.h"
#include "ReplaceEngine.h"
#include "Sweep.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {


std::int64_t TotalSize()
{
    std::int64_t total = 0;
    for (const auto& page : SamplePages())
        total += static_cast<std::int64_t>(page.size());
    return total;
}

const TLeadByteSet& Leads()
{
    static const TLeadByteSet leads = TCodePage::FromCodeset("SHIFT_JIS").LeadByteSet();
    return leads;
}

const std::vector<TReplacePair>& Rows()
{
    static const std::vector<TReplacePair> rows = [] {
        std::vector<TReplacePair> out;
        for (const TBenchPair& pair : BenchPairs())
            out.emplace_back(pair.Search, pair.Replacement);
        return out;
    }();
    return rows;
}

void BM_Sweep(benchmark::State& state)
{
    const auto sweep = TSweep::For(Rows(), Leads());
    if (!sweep)
        throw std::logic_error("the corpus rows do not go in one walk");
    AnsiString out;
    std::size_t counts[BenchPairCount] = {};
    // The corpus rows could meet (a search text ends in the byte another begins with), so the
    // pages that do go row by row are counted: one would be a surprise.
    std::int64_t rowByRow = 0;
    for (auto _ : state) {
        for (const auto& page : SamplePages()) {
            if (!sweep->Convert(page, out, TDocumentBuffer::DefaultCapacity, counts))
                ++rowByRow;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["pages_row_by_row"] = static_cast<double>(rowByRow);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TotalSize());
}

void BM_RowByRow(benchmark::State& state)
{
    std::size_t counts[BenchPairCount] = {};
    std::vector<AnsiString> texts(SamplePages().size());
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            AnsiString().swap(texts[i]);
            texts[i].reserve(StorageFor(SamplePages()[i].size(), SamplePages()[i].size() / 16));
            texts[i] = SamplePages()[i];
        }
        state.ResumeTiming();
        for (AnsiString& text : texts) {
            text = NormaliseLineBreaks(std::move(text), Leads());
            for (std::size_t j = Rows().size(); j-- > 0;)
                text =
                    Rows()[j].Apply(std::move(text), TDocumentBuffer::DefaultCapacity, counts[j]);
            text += "\r\n";
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TotalSize());
}

} // namespace

BENCHMARK(BM_Sweep);
BENCHMARK(BM_RowByRow);
