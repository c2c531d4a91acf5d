#include "platform/Reencode.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

struct TIconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using TIconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, TIconvCloser>;

TIconv OpenIconv(const std::string& to, const std::string& from)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        // Every code page the program takes is one iconv has (TCodePage::FromName): what is left
        // is the want of memory to load its tables.
        throw std::bad_alloc();
    return TIconv(cd);
}

bool IsUtf8(const TCodePage& codePage)
{
    return codePage.IconvName() == "UTF-8";
}

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// Output that iconv writes into: its storage grows by doubling and is cut to what was written
// only at the end, so that a page with many references is not copied or cleared over and over.
class TOutput {
public:
    explicit TOutput(std::size_t expected) { FBytes.resize(expected); }

    // Where the next bytes go, with room for at least `count` of them; `room` says how many.
    char* Room(std::size_t count, std::size_t& room)
    {
        if (FBytes.size() - FUsed < count)
            FBytes.resize(std::max(FBytes.size() * 2, FUsed + count));
        room = FBytes.size() - FUsed;
        return FBytes.data() + FUsed;
    }
    void Wrote(std::size_t count) noexcept { FUsed += count; }
    void Append(std::string_view bytes)
    {
        std::size_t room = 0;
        std::copy(bytes.begin(), bytes.end(), Room(bytes.size(), room));
        FUsed += bytes.size();
    }
    AnsiString Take()
    {
        FBytes.resize(FUsed);
        FUsed = 0;
        return std::move(FBytes);
    }
    void Clear() noexcept { FUsed = 0; }
    std::string_view Written() const noexcept { return {FBytes.data(), FUsed}; }

private:
    AnsiString FBytes;
    std::size_t FUsed = 0;
};

// Appends what iconv makes of `in` to `out`. Stops at a byte iconv cannot take and returns its
// offset in `in` (EILSEQ, or EINVAL for a character cut short at the end); `in.size()` where it
// took every byte.
std::size_t AppendConverted(iconv_t cd, std::string_view in, TOutput& out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        // Room for the rest at half as much again, which a two-byte page moving into UTF-8 takes.
        std::size_t room = 0;
        char* dst = out.Room(srcLeft + srcLeft / 2 + 16, room);
        std::size_t dstLeft = room;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.Wrote(room - dstLeft);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
            return static_cast<std::size_t>(src - in.data());
    }
    return in.size();
}

void AppendReference(TOutput& out, char32_t point)
{
    out.Append("&#" + std::to_string(static_cast<unsigned long>(point)) + ";");
}

// Whether iconv writes the character `point` into the target (by `encode`) as bytes that read
// back (by `decode`) as the same character. glibc's CP932 writes U+2014 as 0x815C, which reads
// as U+2015, and a few more such: a page moved so would say something else.
bool ChangesOnTheWay(iconv_t encode, iconv_t decode, char32_t point)
{
    if (point < 0x80)
        return false;
    std::string one;
    AppendUtf8(one, point);
    TOutput utf8(8);
    TOutput bytes(8);
    if (AppendConverted(encode, one, bytes) != one.size())
        return false; // not held at all: a reference anyway
    return AppendConverted(decode, bytes.Written(), utf8) != bytes.Written().size() ||
           utf8.Written() != one;
}

// The characters of the first plane that iconv changes on the way into a code page
// (ChangesOnTheWay), found once per code page for the life of the program.
class TChangedPoints {
public:
    static std::shared_ptr<const std::vector<bool>> Of(const std::string& codePage)
    {
        static std::mutex lock;
        static std::map<std::string, std::shared_ptr<const std::vector<bool>>> found;
        const std::lock_guard<std::mutex> guard(lock);
        auto& points = found[codePage];
        if (!points) {
            auto changed = std::make_shared<std::vector<bool>>(0x10000, false);
            TIconv encode = OpenIconv(codePage, "UTF-8");
            TIconv decode = OpenIconv("UTF-8", codePage);
            for (char32_t point = 0x80; point < 0x10000; ++point)
                if ((point < 0xD800 || point > 0xDFFF) &&
                    ChangesOnTheWay(encode.get(), decode.get(), point))
                    (*changed)[point] = true;
            points = std::move(changed);
        }
        return points;
    }
};

// The valid UTF-8 `utf8` into the target (by `encode`), each character the target cannot hold,
// or would change, as a reference.
void AppendEncoded(iconv_t encode, iconv_t decode, const std::vector<bool>& changed,
                   std::string_view utf8, TOutput& out)
{
    // The characters iconv would change are cut out first; between them, iconv says which
    // characters the target lacks.
    auto appendHeld = [&](std::string_view part) {
        while (!part.empty()) {
            const std::size_t taken = AppendConverted(encode, part, out);
            if (taken == part.size())
                return;
            char32_t point = 0;
            const std::size_t length = DecodeUtf8At(part, taken, point);
            AppendReference(out, point);
            part.remove_prefix(taken + (length == 0 ? 1 : length));
        }
    };
    std::size_t begun = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t point = 0;
        const std::size_t length = std::max<std::size_t>(1, DecodeUtf8At(utf8, i, point));
        if (point < 0x10000 ? changed[point] : ChangesOnTheWay(encode, decode, point)) {
            appendHeld(utf8.substr(begun, i - begun));
            AppendReference(out, point);
            begun = i + length;
        }
        i += length;
    }
    appendHeld(utf8.substr(begun));
}

// The offset of the first byte of `utf8` that begins no valid UTF-8 character; NoInvalidByte
// where all do.
std::size_t FirstInvalidUtf8(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t point = 0;
        const std::size_t length = DecodeUtf8At(utf8, i, point);
        if (length == 0)
            return i;
        i += length;
    }
    return NoInvalidByte;
}

// What each character of a code page of one- and two-byte characters reads as in UTF-8, as iconv
// reads it, asked of iconv once per code page for the life of the program: iconv reads a page of
// CP932 into UTF-8 at about 170 MB/s, where a table is read at the speed of memory. None for the
// code pages with longer characters (EUC-JP, EUC-TW), which iconv reads itself.
class TDecodeTable {
public:
    static std::shared_ptr<const TDecodeTable> Of(const std::string& codePage)
    {
        static std::mutex lock;
        static std::map<std::string, std::shared_ptr<const TDecodeTable>> made;
        const std::lock_guard<std::mutex> guard(lock);
        auto found = made.find(codePage);
        if (found == made.end())
            found = made.emplace(codePage, Make(codePage)).first;
        return found->second;
    }

    // Appends the UTF-8 of `bytes` to `out`: the offset of the first byte that begins no
    // character (or one cut short at the end), or NoInvalidByte.
    std::size_t Append(std::string_view bytes, TOutput& out) const
    {
        constexpr std::size_t chunk = 64 * 1024;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t size = bytes.size();
        std::size_t i = 0;
        while (i < size) {
            const std::size_t end = std::min(size, i + chunk);
            std::size_t room = 0;
            // A character that begins before the end may take a byte past it: the 16 spare.
            char* const start = out.Room((end - i) * FGrowth + 16, room);
            char* dst = start;
            while (i < end) {
                if (FAsciiAsItIs && in[i] < 0x80) {
                    // Markup is mostly ASCII: a run of it is copied eight bytes at a look.
                    std::size_t run = i;
                    for (std::uint64_t word = 0; run + 8 <= end; run += 8) {
                        std::memcpy(&word, in + run, 8);
                        if ((word & 0x8080808080808080u) != 0)
                            break;
                    }
                    while (run < end && in[run] < 0x80)
                        ++run;
                    dst = std::copy(in + i, in + run, dst);
                    i = run;
                    continue;
                }
                const unsigned char b = in[i];
                const TEntry* entry = &FSingle[b];
                std::size_t length = 1;
                if (FRow[b] >= 0) {
                    if (i + 1 >= size) {
                        out.Wrote(static_cast<std::size_t>(dst - start));
                        return i;
                    }
                    entry = &FPairs[static_cast<std::size_t>(FRow[b])][in[i + 1]];
                    length = 2;
                }
                if (entry->Length == 0) {
                    out.Wrote(static_cast<std::size_t>(dst - start));
                    return i;
                }
                dst = std::copy_n(entry->Utf8, entry->Length, dst);
                i += length;
            }
            out.Wrote(static_cast<std::size_t>(dst - start));
        }
        return NoInvalidByte;
    }

private:
    struct TEntry {
        std::uint8_t Length = 0; // 0: no character
        char Utf8[7] = {};
    };

    // The table of a code page, or none where a character takes more than two bytes or reads
    // as more UTF-8 than an entry holds.
    static std::shared_ptr<const TDecodeTable> Make(const std::string& codePage)
    {
        TIconv cd = OpenIconv("UTF-8", codePage);
        auto table = std::make_shared<TDecodeTable>();
        // Each entry as iconv reads `bytes`; false where the code page is no table's.
        auto read = [&](std::string_view bytes, TEntry& entry, bool& lead) {
            TOutput utf8(8);
            lead = false;
            if (AppendConverted(cd.get(), bytes, utf8) != bytes.size()) {
                lead = errno == EINVAL;
                return true;
            }
            const std::string_view text = utf8.Written();
            if (text.empty() || text.size() > sizeof entry.Utf8)
                return false;
            entry.Length = static_cast<std::uint8_t>(text.size());
            std::copy(text.begin(), text.end(), entry.Utf8);
            return true;
        };
        table->FRow.fill(-1);
        for (int b = 0; b < 256; ++b) {
            const char one = static_cast<char>(b);
            bool lead = false;
            if (!read(std::string_view(&one, 1), table->FSingle[b], lead))
                return nullptr;
            table->FAsciiAsItIs =
                table->FAsciiAsItIs &&
                (b >= 0x80 || (table->FSingle[b].Length == 1 && table->FSingle[b].Utf8[0] == one));
            table->FGrowth = std::max<std::size_t>(table->FGrowth, table->FSingle[b].Length);
            if (!lead)
                continue;
            table->FRow[b] = static_cast<std::int16_t>(table->FPairs.size());
            auto& row = table->FPairs.emplace_back();
            for (int t = 0; t < 256; ++t) {
                const char two[] = {one, static_cast<char>(t)};
                bool longer = false;
                if (!read(std::string_view(two, 2), row[t], longer) || longer)
                    return nullptr;
                table->FGrowth = std::max<std::size_t>(table->FGrowth, (row[t].Length + 1) / 2);
            }
        }
        return table;
    }

    std::array<TEntry, 256> FSingle{};
    std::array<std::int16_t, 256> FRow{}; // a lead byte's row of FPairs; -1 for others
    std::vector<std::array<TEntry, 256>> FPairs;
    bool FAsciiAsItIs = true;
    std::size_t FGrowth = 1; // the most UTF-8 bytes a byte of the code page reads as
};

// One stretch of a page between its declarations, from one code page into the other: through
// UTF-8, which holds every character, so that a byte that is no character of `from` is told
// apart from a character that `to` lacks.
class TStretchMover {
public:
    TStretchMover(const TCodePage& from, const TCodePage& to) : FFromUtf8(IsUtf8(from))
    {
        if (!FFromUtf8) {
            FTable = TDecodeTable::Of(from.IconvName());
            if (!FTable)
                FDecode = OpenIconv("UTF-8", from.IconvName());
        }
        if (!IsUtf8(to)) {
            FEncode = OpenIconv(to.IconvName(), "UTF-8");
            FBack = OpenIconv("UTF-8", to.IconvName());
            FChanged = TChangedPoints::Of(to.IconvName());
        }
    }

    // Appends `bytes` moved to `out`; the offset of the first byte that is no character, or
    // NoInvalidByte.
    std::size_t Append(std::string_view bytes, TOutput& out)
    {
        if (FFromUtf8) {
            if (const std::size_t bad = FirstInvalidUtf8(bytes); bad != NoInvalidByte)
                return bad;
            if (FEncode)
                AppendEncoded(FEncode.get(), FBack.get(), *FChanged, bytes, out);
            else
                out.Append(bytes);
            return NoInvalidByte;
        }
        if (!FEncode)
            return Decode(bytes, out);
        FUtf8.Clear();
        if (const std::size_t bad = Decode(bytes, FUtf8); bad != NoInvalidByte)
            return bad;
        AppendEncoded(FEncode.get(), FBack.get(), *FChanged, FUtf8.Written(), out);
        return NoInvalidByte;
    }

private:
    bool FFromUtf8;
    // The stretch from `from` into UTF-8, as Append says.
    std::size_t Decode(std::string_view bytes, TOutput& out)
    {
        if (FTable)
            return FTable->Append(bytes, out);
        const std::size_t taken = AppendConverted(FDecode.get(), bytes, out);
        return taken == bytes.size() ? NoInvalidByte : taken;
    }

    std::shared_ptr<const TDecodeTable> FTable; // none from UTF-8, EUC-JP, EUC-TW
    TIconv FDecode;                             // where there is no table
    TIconv FEncode;                             // none into UTF-8
    TIconv FBack;
    std::shared_ptr<const std::vector<bool>> FChanged;
    TOutput FUtf8{0};
};

} // namespace

TReencoded Reencode(std::string_view bytes, const TCodePage& from, const TCodePage& to,
                    const std::vector<TCharsetSpan>& declarations)
{
    TReencoded result;
    TStretchMover mover(from, to);
    const std::string name = DeclaredName(to);
    std::size_t at = 0;
    if (IsUtf8(from) && !IsUtf8(to) && bytes.substr(0, Utf8Mark.size()) == Utf8Mark)
        at = Utf8Mark.size();
    TOutput out(bytes.size() + bytes.size() / 2 + 16);
    auto moveUpTo = [&](std::size_t end) {
        const std::size_t bad = mover.Append(bytes.substr(at, end - at), out);
        if (bad != NoInvalidByte)
            result.InvalidAt = at + bad;
        return bad == NoInvalidByte;
    };
    for (const TCharsetSpan& span : declarations) {
        if (span.Offset < at)
            continue;
        if (!moveUpTo(span.Offset))
            return result;
        out.Append(name);
        at = span.Offset + span.Length;
    }
    if (moveUpTo(bytes.size()))
        result.Text = out.Take();
    return result;
}

std::string DeclaredName(const TCodePage& codePage)
{
    switch (codePage.Number()) {
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "EUC-KR";
    case 950:
        return "Big5";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    const std::string& iconvName = codePage.IconvName();
    // iconv's CP1250 to CP1258 are the web's windows-1250 to windows-1258.
    if (iconvName.size() == 6 && iconvName.rfind("CP125", 0) == 0)
        return "windows-" + iconvName.substr(2);
    return iconvName;
}

bool KeepsAscii(const TCodePage& codePage)
{
    if (IsUtf8(codePage))
        return true;
    std::string ascii(0x80, '\0');
    for (std::size_t b = 0; b < ascii.size(); ++b)
        ascii[b] = static_cast<char>(b);
    TIconv cd = OpenIconv("UTF-8", codePage.IconvName());
    TOutput decoded(ascii.size());
    return AppendConverted(cd.get(), ascii, decoded) == ascii.size() && decoded.Written() == ascii;
}
