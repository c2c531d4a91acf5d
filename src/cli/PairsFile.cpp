#include "cli/PairsFile.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Refuse(std::size_t line, const std::string& why)
{
    throw EPairsFileError("line " + std::to_string(line) + ": " + why);
}

// The character at text[i] whole, for a message.
std::string_view CharacterAt(std::string_view text, std::size_t i)
{
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(i, end - i);
}

// One row's two texts from its line, the escapes undone.
void ParseRow(std::string_view line, std::size_t number, std::string& search,
              std::string& replacement)
{
    std::string* text = &search;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            if (text == &replacement)
                Refuse(number, "more than one tab (a tab inside a text is written \\t)");
            text = &replacement;
        } else if (c != '\\') {
            *text += c;
        } else if (i + 1 == line.size() || line[i + 1] == '\t') {
            Refuse(number, "a backslash ends a text (a backslash is written \\\\)");
        } else {
            const char escaped = line[++i];
            if (escaped == 't')
                *text += '\t';
            else if (escaped == '\\' || escaped == '#')
                *text += escaped;
            else
                Refuse(number, "unknown escape \\" + std::string(CharacterAt(line, i)) +
                                   " (\\t, \\\\ and \\# are known)");
        }
    }
    if (text != &replacement)
        Refuse(number, "no tab between the search text and the replacement");
}

} // namespace

TBoxTexts ParsePairsFile(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    TBoxTexts boxes;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!utf8.ToUtf8(line))
            Refuse(number, "not valid UTF-8");
        if (line.starts_with('#'))
            continue;
        boxes.resize(boxes.size() + 2);
        if (!line.empty())
            ParseRow(line, number, boxes[boxes.size() - 2], boxes.back());
    }
    // Empty lines at the end are no rows: a file ends as its editor leaves it.
    while (!boxes.empty() && boxes.back().empty() && boxes[boxes.size() - 2].empty())
        boxes.resize(boxes.size() - 2);
    return boxes;
}

TBoxTexts ReadPairsFile(const std::string& path, const std::string& shown)
{
    std::string text;
    // Standard input is the user's own stream, a pipe or a terminal; a named file is not opened
    // blocking, as a FIFO without a writer would hold the program at its open.
    const bool standardInput = path == "-";
    const int fd =
        standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    bool tooLarge = false;
    bool notAFile = false;
    if (fd >= 0) {
        struct stat status {};
        if (fstat(fd, &status) != 0)
            error = errno;
        else if (S_ISDIR(status.st_mode))
            error = EISDIR;
        else if (!S_ISREG(status.st_mode) && !standardInput)
            // A device or a pipe has no size to judge it by and may never end (/dev/zero);
            // standard input is read up to the limit whatever it is.
            notAFile = true;
        else if (static_cast<std::uint64_t>(status.st_size) > MaxPairsFileSize)
            tooLarge = true;
        // One byte more than the most a pair file may hold tells a file that grew since.
        char chunk[65536];
        while (error == 0 && !notAFile && !tooLarge) {
            const std::size_t room = MaxPairsFileSize + 1 - text.size();
            const ssize_t got = read(fd, chunk, std::min(sizeof chunk, room));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error = errno;
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
            tooLarge = text.size() > MaxPairsFileSize;
        }
        if (!standardInput)
            close(fd);
    }
    if (error != 0)
        throw EPairsFileError(shown + ": cannot read it: " + std::strerror(error));
    if (notAFile)
        throw EPairsFileError(shown + ": not a regular file");
    if (tooLarge)
        throw EPairsFileError(shown + ": larger than " + std::to_string(MaxPairsFileSize >> 20) +
                              " MiB, the most a pair file may be");
    try {
        return ParsePairsFile(text);
    } catch (const EPairsFileError& bad) {
        throw EPairsFileError(shown + ": " + bad.what());
    }
}
