#include "run/CharsetNote.h"

#include "conversion/PageSource.h"

#include <algorithm>
#include <vector>

// Windows has no detector of a text's code page in the build (libuchardet is Linux's): a page
// that declares none is told apart only where its first bytes are ASCII, which every code page
// reads alike. Any other is one whose content does not tell its code page here, and its note says
// so, with the code page it is converted in.
std::optional<std::string> DetectedCharset(TPageSource& page)
{
    const std::uint64_t size = std::min<std::uint64_t>(page.Size(), DetectionWindow);
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64 * 1024)));
    for (std::uint64_t offset = 0; offset < size;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
        page.Read(offset, chunk.data(), count);
        if (std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return std::nullopt;
        offset += count;
    }
    return std::string();
}
