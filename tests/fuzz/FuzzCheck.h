#pragma once

// What a fuzz target does when a check fails: say which, and abort, so that libFuzzer keeps the
// input that made it as a crash file to replay.

#include "support/Hex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

inline void FuzzCheck(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
