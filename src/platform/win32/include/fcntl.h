#pragma once

// The flags and the one fcntl call the program's POSIX-style opens use, on Windows.
#include_next <fcntl.h>

// Every descriptor the program opens itself reads a file's bytes: on Windows that is asked for
// at the open (no CR LF made LF, no Ctrl-Z taken for the end), together with not being inherited.
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
// Windows opens no FIFO that could hold the open; there is nothing to ask.
#define O_NONBLOCK 0

#define F_GETFD 1
// F_GETFD only: whether `fd` is open (0), or -1 with EBADF.
int fcntl(int fd, int command, ...);
