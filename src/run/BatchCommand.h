#pragma once

#include <iosfwd>

struct TCommandLine;

// The whole of `wordmill --batch`: scans the working folder, runs, prints the report to `out`
// and notes and errors to `err`. Returns the exit status: 0 when every page was written, 1
// after an error.
int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err);
