#pragma once

#include "run/Pairs.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A pair file keeps the rows of a run for the runs to come (--pairs FILE). It is UTF-8 text, one
// row a line, row 1 first, any number of rows: the search text, a tab, the replacement. Inside
// a text `\t` stands for a tab, `\\` for a backslash and `\#` for a "#" (so that a search text
// can begin with one). A line that begins with "#" is a comment; an empty line is an empty row,
// left out as a row of empty boxes is. A CR before a line's LF, and a byte order mark before the
// first line, are taken as the editors of other systems leave them, and dropped. The texts then
// follow the rules of the boxes: a row counts only when both are non-empty.

// The most a pair file may hold: a thousand renamed links take some 40 kilobytes, and a file of a
// megabyte is read in a moment, so that anything larger is a file given by mistake (a page, a
// log, /dev/zero), refused before it is read.
inline constexpr std::size_t MaxPairsFileSize = std::size_t{1} << 20;

// A pair file that cannot be taken; what() names the line ("line 3: no tab between the search
// text and the replacement"), or says why the file cannot be read.
class EPairsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows of a pair file's text, as the boxes would hold them (UTF-8). Raises EPairsFileError
// for a line that is not valid UTF-8, has no tab or more than one, holds a backslash that
// begins none of the escapes or ends a text. Empty lines at the end are no rows.
TBoxTexts ParsePairsFile(std::string_view text);

// The file read whole and parsed; "-" is standard input. Raises EPairsFileError naming the file (as
// `shown`) and the system's reason when it cannot be read, or the file and the line when a line
// cannot be taken; also for a named file that is not a regular one (a device, a pipe, a FIFO:
// none is opened for long enough to wait on it), and for more than MaxPairsFileSize bytes, of
// which no more than one byte past the limit is read (standard input too).
TBoxTexts ReadPairsFile(const std::string& path, const std::string& shown);
