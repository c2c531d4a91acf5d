#include "cli/TerminalOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <iostream>
#include <unistd.h>

namespace {

// Held bytes are written once there are this many, or at a flush.
constexpr std::size_t HeldLimit = 65536;

// The length of the UTF-8 sequence that begins `bytes` when it is well formed, else 1: a
// character the codeset cannot hold is escaped whole, a byte that is no UTF-8 alone.
std::size_t CharacterLength(const char* bytes, std::size_t count)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (length > count)
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

void AppendEscaped(std::string& out, const char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

} // namespace

TTerminalBuffer::TTerminalBuffer(int fd, const TCodePage& codeset, int startError)
    : FFd(fd), FStartError(startError)
{
    // UTF-8 goes out byte for byte as it was made; so does everything where iconv does not know
    // the codeset.
    if (codeset.IconvName() != "UTF-8")
        FIconv = iconv_open(codeset.IconvName().c_str(), "UTF-8");
}

TTerminalBuffer::~TTerminalBuffer()
{
    try {
        Flush(true);
    } catch (...) {
    }
    if (FIconv != reinterpret_cast<iconv_t>(-1))
        iconv_close(FIconv);
}

TTerminalBuffer::int_type TTerminalBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    FHeld += traits_type::to_char_type(c);
    if (FHeld.size() >= HeldLimit)
        Flush(false);
    return c;
}

std::streamsize TTerminalBuffer::xsputn(const char* data, std::streamsize count)
{
    FHeld.append(data, static_cast<std::size_t>(count));
    if (FHeld.size() >= HeldLimit)
        Flush(false);
    return count;
}

int TTerminalBuffer::sync()
{
    Flush(false);
    return 0;
}

void TTerminalBuffer::Flush(bool all)
{
    if (FHeld.empty())
        return;
    if (FError != 0) {
        FHeld.clear();
        return;
    }
    iconv_t cd = FIconv;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        WriteOut(FHeld);
        FHeld.clear();
        return;
    }
    std::string out;
    out.reserve(FHeld.size());
    char* in = FHeld.data();
    std::size_t left = FHeld.size();
    while (left > 0) {
        char chunk[4096];
        char* dst = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &left, &dst, &room);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // A character cut short at the end may be completed by the next write.
        if (errno == EINVAL && !all)
            break;
        // EILSEQ: a character the codeset cannot hold, or bytes that are no UTF-8.
        const std::size_t length = CharacterLength(in, left);
        AppendEscaped(out, in, length);
        in += length;
        left -= length;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    FHeld.erase(0, FHeld.size() - left);
    WriteOut(out);
}

void TTerminalBuffer::WriteOut(const std::string& bytes)
{
    if (!bytes.empty() && FError == 0)
        FError = FStartError;
    for (std::size_t done = 0; done < bytes.size() && FError == 0;) {
        const ssize_t written = write(FFd, bytes.data() + done, bytes.size() - done);
        if (written >= 0)
            done += static_cast<std::size_t>(written);
        else if (errno != EINTR)
            FError = errno;
    }
}

TClosedStreams ReserveStandardStreams()
{
    auto reserve = [](int fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            return false;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
        return true;
    };
    TClosedStreams closed;
    closed.In = reserve(STDIN_FILENO);
    closed.Out = reserve(STDOUT_FILENO);
    closed.Err = reserve(STDERR_FILENO);
    return closed;
}

TStandardStreams::TStandardStreams(const TClosedStreams& closed, const TCodePage& locale)
    : FOut(STDOUT_FILENO, locale, closed.Out ? EBADF : 0),
      FErr(STDERR_FILENO, locale, closed.Err ? EBADF : 0)
{
    std::cout.flush();
    std::cerr.flush();
    FOldOut = std::cout.rdbuf(&FOut);
    FOldErr = std::cerr.rdbuf(&FErr);
}

TStandardStreams::~TStandardStreams()
{
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(FOldOut);
    std::cerr.rdbuf(FOldErr);
}

int TStandardStreams::Close(int status, const std::string& cut)
{
    std::cout.flush();
    int error = FOut.Error();
    // As GNU's close_stdout: some file systems report a failed write only when the file closes.
    if (close(STDOUT_FILENO) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        if (error == EPIPE && !cut.empty())
            std::cerr << "wordmill: " << cut
                      << " was cut: its reader went away; the run went on to its end\n";
        else
            std::cerr << "wordmill: write error: " << std::strerror(error) << '\n';
    }
    std::cerr.flush();
    if (status == 0 && (error != 0 || FErr.Error() != 0))
        return OutputCutStatus;
    return status;
}
