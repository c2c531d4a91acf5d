#pragma once

// The benchmark corpora made from a seed, so that every run and every benchmark sees the same
// bytes: old HTML pages in Shift-JIS (CP932) with LF line breaks, whose rows never meet, and
// dense pages where a row matches every few bytes and rows meet. Also the file that carries a
// corpus's rows to the batch benchmark.

#include "platform/AnsiString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One row of the window as a user types it (UTF-8), and the same row in CP932 bytes.
struct TBenchPair {
    std::string SearchUtf8;
    std::string ReplacementUtf8;
    AnsiString Search;
    AnsiString Replacement;
};

inline constexpr int BenchPairCount = 5;
using TBenchPairs = std::array<TBenchPair, BenchPairCount>;

inline constexpr int CorpusPages = 500;
inline constexpr std::uint64_t CorpusSeed = 20030401;

// The five rows, in row order (row 1 first). Raises std::runtime_error when the system's iconv
// cannot convert to CP932.
const TBenchPairs& BenchPairs();

// The five rows of the dense pages, in row order: "Copyright 2003" -> "Copyright 2026",
// "index.htm" -> "top.htm", "東京都" -> "大阪府", "<br>" -> "<br />", "&nbsp;" -> " ". Applied last
// row first, "Copyright&nbsp;2003" becomes "Copyright 2003" before row 1 is applied. Raises as
// BenchPairs does.
const TBenchPairs& DensePairs();

// A row from the texts a user types (UTF-8). Raises std::runtime_error when iconv cannot
// convert a text to CP932.
TBenchPair MakeBenchPair(const std::string& searchUtf8, const std::string& replacementUtf8);

// The rows as a pair file of the program's own (--pairs FILE, src/run/PairsFile.h), row 1 first,
// which the batch benchmark reads as the program does. Raises std::runtime_error for a text that
// holds a line break, which a pair file cannot carry, or when the file cannot be written.
void WritePairFile(const std::filesystem::path& path, const std::vector<TBenchPair>& rows);

// The file name of page `index` (0-based): "p0000.htm" on.
std::string PageName(int index);

inline constexpr std::size_t CorpusPageSize = 100'000;

// Page `index` of the corpus: about `size` bytes (within 10 % of it; 100 KB by default),
// HTML-like lines of Japanese and ASCII words, LF line breaks, and two to four occurrences of
// each search text. The same index, size and seed always give the same bytes. Raises
// std::runtime_error as BenchPairs does.
AnsiString MakePage(int index, std::size_t size = CorpusPageSize, std::uint64_t seed = CorpusSeed);

// Dense page `index`: about `size` bytes (within 10 % of it) of short lines of tags and Japanese
// words, their line breaks LF, CR LF, CR and LF CR mixed, a match of one of the DensePairs every
// 16 bytes or so. Some lines make rows meet: "Copyright&nbsp;2003", "&nbsp;" in runs and
// beside "<br>" and "index.htm", and search texts that begin inside a two-byte character. Raises
// as BenchPairs does.
AnsiString MakeDensePage(int index, std::size_t size = CorpusPageSize,
                         std::uint64_t seed = CorpusSeed);

// The first 16 pages of the corpus, made once: what the benchmarks that convert in memory time.
const std::vector<AnsiString>& SamplePages();
