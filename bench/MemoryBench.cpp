// Peak memory of one conversion at the buffer's default capacity, one case per process so that
// each peak is its own: the process's ru_maxrss at the end, with the time the case took.
//
//     wordmill_memory_bench runaway            'ab' -> 'bbaa' on 'aab', which would never end
//     wordmill_memory_bench doubling           'ba' -> 'abb' on 'b' and 34 'a': it would end,
//                                              at 16 GiB, so it has to meet the capacity
//     wordmill_memory_bench lf-page FOLDER     a page of 1.1 GB of LF written into FOLDER and
//                                              loaded through the document buffer: twice that
//                                              once normalised (the file is removed again)
//
// and pages written into FOLDER and converted as a run converts them (TPageConverter, the page
// read from its file), the file removed again:
//
//     wordmill_memory_bench walk-refused FOLDER    30 MiB of 'a', 'a' -> 100 'A': 3 GiB, refused
//     wordmill_memory_bench pieces-refused FOLDER  40 MiB of lines of 'a', 'a' -> 100 'A', read
//                                                  in pieces: refused
//     wordmill_memory_bench walk-grows FOLDER      10 MB of 'a', 'a' -> 200 'A': 2 GB, converted
//     wordmill_memory_bench once-each FOLDER       30 MiB of 'a', 'a' -> 64 'a', row by row
//                                                  (the replacement holds its search text): 1.9
//                                                  GiB, converted
//     wordmill_memory_bench long-line FOLDER       100 MiB of 'k' without a line break, 'k' -> 'K'
//                                                  under Shift-JIS, cuts counted
//     wordmill_memory_bench long-line-met FOLDER   40 MiB of 'ab' on one line, 'ab' -> 'X' and
//                                                  'ba' -> 'Y' under UTF-8, cuts counted
//
// Prints key=value lines: outcome (text or refused), peak_kib, ms, capacity, page (bytes).

#include "conversion/DocumentBuffer.h"
#include "conversion/PageConverter.h"
#include "conversion/ReplaceEngine.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "run/ListedPage.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr std::size_t LfPageSize = 1'100'000'000;

// Runs the conversion and reports; the page is the input's size in bytes.
template <typename TWork> int Report(std::size_t page, TWork&& work)
{
    const auto start = std::chrono::steady_clock::now();
    const char* outcome = "text";
    try {
        work();
    } catch (const EInvalidOperation&) {
        outcome = "refused";
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("outcome %s\npeak_kib %ld\nms %.0f\ncapacity %zu\npage %zu\n", outcome,
                usage.ru_maxrss, ms, TDocumentBuffer::DefaultCapacity, page);
    return 0;
}

int ReplaceCase(const AnsiString& text, const char* search, const char* replacement)
{
    return Report(text.size(), [&] {
        const AnsiString result =
            ReplaceAll(text, search, replacement, TDocumentBuffer::DefaultCapacity);
        std::printf("length %zu\n", result.size());
    });
}

// Writes a page of `size` bytes, `line` repeated, into the folder.
std::filesystem::path WritePage(const std::filesystem::path& folder, const std::string& line,
                                std::size_t size)
{
    const std::filesystem::path path = folder / "memory-page.htm";
    std::ofstream out(path, std::ios::binary);
    std::string block;
    while (block.size() < (1 << 20))
        block += line;
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

int ConverterCase(const std::filesystem::path& folder, const std::string& line, std::size_t size,
                  std::vector<TReplacePair> rows, const char* codeset = "SHIFT_JIS",
                  bool countCuts = false)
{
    const std::filesystem::path path = WritePage(folder, line, size);
    const TLeadByteSet leads = TCodePage::FromCodeset(codeset).LeadByteSet();
    const TPageConverter converter(std::move(rows), leads, TDocumentBuffer::DefaultCapacity);
    const int status = Report(size, [&] {
        const AnsiString name = path.string();
        TListedPage page(name);
        TPageStorage storage;
        const TConvertedPage converted = converter.Convert(page, storage, countCuts);
        std::printf("length %zu\n", converted.Text.size());
    });
    std::filesystem::remove(path);
    return status;
}

int LfPageCase(const std::filesystem::path& folder)
{
    const std::filesystem::path path = WritePage(folder, "\n", LfPageSize);
    const TLeadByteSet leads = TCodePage::FromCodeset("SHIFT_JIS").LeadByteSet();
    TDocumentBuffer memo(leads);
    const int status = Report(LfPageSize, [&] { memo.LoadDocument(path.string()); });
    std::filesystem::remove(path);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "runaway" && argc == 2)
        return ReplaceCase("aab", "ab", "bbaa");
    if (which == "doubling" && argc == 2)
        return ReplaceCase("b" + AnsiString(34, 'a'), "ba", "abb");
    if (which == "lf-page" && argc == 3)
        return LfPageCase(argv[2]);
    constexpr std::size_t MiB = 1 << 20;
    auto row = [](const char* search, AnsiString replacement) {
        return std::vector<TReplacePair>{TReplacePair(search, std::move(replacement))};
    };
    if (which == "walk-refused" && argc == 3)
        return ConverterCase(argv[2], "a", 30 * MiB, row("a", AnsiString(100, 'A')));
    if (which == "pieces-refused" && argc == 3)
        return ConverterCase(argv[2],
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
                             40 * MiB, row("a", AnsiString(100, 'A')));
    if (which == "walk-grows" && argc == 3)
        return ConverterCase(argv[2], "a", 10'000'000, row("a", AnsiString(200, 'A')));
    if (which == "once-each" && argc == 3)
        return ConverterCase(argv[2], "a", 30 * MiB, row("a", AnsiString(64, 'a')));
    // One line of many replacements, the cuts counted as a run counts them: what a walk keeps
    // per replacement of a line is bounded.
    if (which == "long-line" && argc == 3)
        return ConverterCase(argv[2], "k", 100 * MiB, row("k", "K"), "SHIFT_JIS", true);
    if (which == "long-line-met" && argc == 3)
        return ConverterCase(argv[2], "ab", 40 * MiB,
                             {TReplacePair("ab", "X"), TReplacePair("ba", "Y")}, "UTF-8", true);
    std::fprintf(stderr, "usage: wordmill_memory_bench runaway | doubling | lf-page FOLDER |\n"
                         "    walk-refused FOLDER | pieces-refused FOLDER | walk-grows FOLDER |\n"
                         "    once-each FOLDER | long-line FOLDER | long-line-met FOLDER\n");
    return 2;
}
