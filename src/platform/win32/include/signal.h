#pragma once

// Signals the POSIX build ignores or handles that Windows does not have: numbers no signal()
// call accepts there, so that ignoring them does nothing.
#include_next <signal.h>

#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif
