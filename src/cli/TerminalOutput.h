#pragma once

#include "platform/CodePage.h"

#include <iconv.h>
#include <iosfwd>
#include <streambuf>
#include <string>

// Standard output and standard error as a terminal, a pipe or a file takes them.
//
// The program makes its texts in UTF-8; the reader's terminal shows the locale's codeset. So they
// are written in it: under a UTF-8 locale byte for byte as made, under another (ja_JP.CP932)
// converted, and a character the codeset cannot hold written as \xNN escapes of its UTF-8 bytes,
// as the diff shows a byte that does not decode, so that nothing is lost.
//
// A write that fails is remembered, not raised: a run goes on to its end when its report cannot
// be written (its outputs matter more than its report), and what follows for that stream is
// dropped. TStandardStreams::Close says so at the end and turns it into the exit status.

// The exit status of a run, --help or --version whose standard output could not all be written:
// the reader went away (a pipe closed early), a full disk, a standard output that was closed.
// A failed page (1) and a usage error (2) stay what they are.
inline constexpr int OutputCutStatus = 3;

class TTerminalBuffer : public std::streambuf {
public:
    // Writes to `fd`, which it does not own, in `codeset`. A `startError` other than 0 fails every
    // write from the start with that errno (EBADF: a stream closed before the program started);
    // as with GNU's check, a stream with nothing written to it has not failed.
    TTerminalBuffer(int fd, const TCodePage& codeset, int startError = 0);
    // Writes what it still holds. Raises nothing.
    ~TTerminalBuffer() override;
    TTerminalBuffer(const TTerminalBuffer&) = delete;
    TTerminalBuffer& operator=(const TTerminalBuffer&) = delete;

    // The errno of the first write that failed; 0 while every one has gone out.
    int Error() const noexcept { return FError; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    // Writes what is held, converted; the bytes of a character not yet complete are kept for the
    // next time unless `all`.
    void Flush(bool all);
    void WriteOut(const std::string& bytes);

    int FFd;
    iconv_t FIconv = reinterpret_cast<iconv_t>(-1);
    std::string FHeld;
    int FStartError;
    int FError = 0;
};

// The standard streams of the whole program. A standard stream the program was started without
// (`>&-`) has no descriptor, and the first file the program opens would take its number: what is
// meant for the stream would go into it, an output page among them. So each closed one of 0, 1
// and 2 is given /dev/null first thing, before anything opens a file, and is remembered as closed.
struct TClosedStreams {
    bool In = false, Out = false, Err = false;
};
TClosedStreams ReserveStandardStreams();

// Puts std::cout and std::cerr on TTerminalBuffers in the locale's codeset for its lifetime, and
// gives them back after. A stream found closed fails its writes with EBADF.
class TStandardStreams {
public:
    TStandardStreams(const TClosedStreams& closed, const TCodePage& locale);
    ~TStandardStreams();
    TStandardStreams(const TStandardStreams&) = delete;
    TStandardStreams& operator=(const TStandardStreams&) = delete;

    // GNU's check at the end of a program that writes to standard output: flushes and closes it,
    // and where anything could not be written says so on stderr, in one line ("wordmill: write
    // error: No space left on device"; a reader that went away with `cut`, when the run went on
    // past it: "wordmill: the report was cut: its reader went away; the run went on to its end").
    // Returns `status`, or OutputCutStatus where it is 0 and a write to stdout or stderr failed.
    // `cut`: what stdout held ("the report", "the diff"); empty where there is no run to go on.
    int Close(int status, const std::string& cut = {});

private:
    TTerminalBuffer FOut, FErr;
    std::streambuf* FOldOut;
    std::streambuf* FOldErr;
};
