// One page's whole conversion with the five corpus rows, in bytes of the page per second: the
// page converter (one walk where it can) beside the row-by-row way it stands in for
// (ConvertRowByRow: the line breaks, each row from the last to the first, the closing CR LF).
//
// As in a batch, the converter writes into the same output storage page after page and reads
// each page through the same storage; the row-by-row way gets each page in storage with room for
// its line breaks, as a read leaves it, those copies made outside the timed part. Both are timed
// in processor time, which other work on the machine disturbs less. The heap is kept warm, as in
// EngineBench.

#include "Corpus.h"
#include "conversion/DocumentBuffer.h"
#include "conversion/PageConverter.h"
#include "conversion/PageSource.h"
#include "conversion/RowByRow.h"
#include "conversion/TextStorage.h"
#include "platform/CodePage.h"

#include <benchmark/benchmark.h>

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

void BM_PageConverter(benchmark::State& state)
{
    const TPageConverter converter(Rows(), Leads(), TDocumentBuffer::DefaultCapacity);
    TPageStorage storage;
    for (auto _ : state) {
        for (const auto& page : SamplePages()) {
            TTextSource source(page);
            TConvertedPage converted = converter.Convert(source, storage);
            benchmark::DoNotOptimize(converted.Text.data());
            storage.Output = std::move(converted.Text);
        }
    }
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
            const std::size_t size = SamplePages()[i].size();
            texts[i].reserve(StorageFor(size, LikelyGrowth(size)));
            texts[i] = SamplePages()[i];
        }
        state.ResumeTiming();
        for (AnsiString& text : texts) {
            text = ConvertRowByRow(std::move(text), Rows(), Leads(),
                                   TDocumentBuffer::DefaultCapacity, counts);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TotalSize());
}

} // namespace

BENCHMARK(BM_PageConverter);
BENCHMARK(BM_RowByRow);
