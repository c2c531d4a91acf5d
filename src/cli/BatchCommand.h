#pragma once

#include <iosfwd>

struct TCommandLine;

// The whole of `wordmill --batch`: scans the working folder, runs, prints the report (or with
// --diff the changes, coloured where `colour`: DiffInColour) to `out` and notes and
// errors to `err`. Returns the exit status: 0 when every page was written, 1 after an error
// (with --strict, a match that cuts a two-byte character).
int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err,
             bool colour = false);
