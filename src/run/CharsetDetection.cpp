#include "run/CharsetNote.h"

#include "conversion/PageSource.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <uchardet.h>
#include <vector>

// The detector of the Linux build, Debian's libuchardet.

std::optional<std::string> DetectedCharset(TPageSource& page)
{
    struct TDetectorDeleter {
        void operator()(uchardet_t detector) const { uchardet_delete(detector); }
    };
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, TDetectorDeleter> detector(
        uchardet_new());
    if (!detector)
        throw std::bad_alloc();
    const std::uint64_t size = std::min<std::uint64_t>(page.Size(), DetectionWindow);
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64 * 1024)));
    for (std::uint64_t offset = 0; offset < size;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
        page.Read(offset, chunk.data(), count);
        if (uchardet_handle_data(detector.get(), chunk.data(), count) != 0)
            throw std::bad_alloc();
        offset += count;
    }
    uchardet_data_end(detector.get());
    const std::string name = uchardet_get_charset(detector.get());
    if (name == "ASCII" || size == 0)
        return std::string();
    // Only a code page with characters of more than one byte is told apart by the detector
    // with any certainty: a few such characters read as a single-byte code page just as well.
    const std::optional<TCodePage> codePage = TCodePage::FromName(name);
    if (!codePage || !(codePage->DoubleByte() || codePage->Number() == 65001))
        return std::nullopt;
    return name;
}
