#include "app/WindowModule.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>

namespace {

// The report, the diff and every file the program opens itself go byte for byte, as on Linux:
// no LF made CR LF on the way out, no CR LF made LF nor Ctrl+Z taken for the end on the way in.
const bool BinaryStreams = [] {
    _fmode = _O_BINARY;
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    return true;
}();

} // namespace

int RunWindowModule(const TWindowStart&)
{
    std::cerr << "wordmill: this build for Windows has no window yet; run it with --batch "
                 "(\"wordmill --help\" shows how)\n";
    return 1;
}
