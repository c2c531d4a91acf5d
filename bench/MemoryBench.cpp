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
// Prints key=value lines: outcome (text or refused), peak_kib, ms, capacity, page (bytes).

#include "CodePage.h"
#include "DocumentBuffer.h"
#include "Exceptions.h"
#include "ReplaceEngine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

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

int LfPageCase(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "lf-page.htm";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, '\n');
        for (std::size_t left = LfPageSize; left > 0;) {
            const std::size_t n = left < block.size() ? left : block.size();
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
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
    std::fprintf(stderr, "usage: wordmill_memory_bench runaway | doubling | lf-page FOLDER\n");
    return 2;
}
