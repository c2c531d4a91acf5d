/*
 * Checks the document buffer that each page passes through: a load that turns lone CR, lone LF and
 * CR LF into CR LF unless the byte is the trail of a double-byte character, then taking the text,
 * clearing, adding lines and saving. Lead bytes come from the set given at construction, and a
 * capacity bounds the normalised text. A missing file, a file over the capacity or a save into a
 * missing folder throws and leaves the text the buffer held, "Memo1" in a fresh one.
 */
#include "conversion/DocumentBuffer.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "support/CallFaults.h"
#include "support/ErrorMessage.h"
#include "support/Reference.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

const TLeadByteSet Cp932Leads = MakeLeadByteSet({0x81, 0x9F, 0xE0, 0xFC});
// With no lead bytes every CR and LF stands alone, so the trail-byte cases break lines there.
const TLeadByteSet NoLeads{};

std::string B(const char* bytes, std::size_t n)
{
    // The length is passed so bytes after an embedded zero are kept; built from the pointer alone
    // the string would end at the first zero.
    return std::string(bytes, n);
}

// The whole round trip of one file as the batch run does it, with no pairs: load, take the text,
// clear, add it back as one line, save.
std::string RoundTrip(const TTempDir& dir, const std::string& source, const TLeadByteSet& leads)
{
    WriteBytes(dir / "in.htm", source);
    TDocumentBuffer memo(leads);
    memo.LoadDocument(dir / "in.htm");
    const AnsiString work = memo.DocumentText();
    memo.ClearDocument();
    // AddLine appends CR LF to its line, so every output ends in one more break than the loaded
    // text: "" gives "\r\n" and "abc\r\n" gives "abc\r\n\r\n".
    memo.AddLine(work);
    memo.SaveDocument(dir / "out.htm");
    return ReadBytes(dir / "out.htm");
}

class DocumentBuffer : public ::testing::Test {
protected:
    // Each test starts under UTF-8, since the lead-byte test below changes the system code page.
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }
    TTempDir Dir;
};

} // namespace

TEST_F(DocumentBuffer, RoundTripEdgeCases)
{
    struct Case {
        const char* What;
        std::string Source;
        std::string With932;
        std::string WithoutLeads;
    };
    // With the Shift-JIS leads, in "CR as a trail byte" 0x82 takes the CR as its trail, so only
    // AddLine's CR LF follows; without leads the CR becomes CR LF first. "LF CR" is two breaks,
    // not one, and "CR CR LF" is a lone CR, then a pair. A lead byte at the very end is kept as it
    // is.
    const Case cases[] = {
        {"empty file", "", "\r\n", "\r\n"},
        {"no break at the end", "abc", "abc\r\n", "abc\r\n"},
        {"a break at the end", "abc\r\n", "abc\r\n\r\n", "abc\r\n\r\n"},
        {"lone CR", "a\rb", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone LF", "a\nb", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF CR", "a\n\rb", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"one CR", "\r", "\r\n\r\n", "\r\n\r\n"},
        {"zero byte kept", B("ab\0cd\r\n", 7), B("ab\0cd\r\n\r\n", 9), B("ab\0cd\r\n\r\n", 9)},
        {"leading zero byte kept", B("\0x\n", 3), B("\0x\r\n\r\n", 6), B("\0x\r\n\r\n", 6)},
        {"CR as a trail byte", "\x82\r", "\x82\r\r\n", "\x82\r\n\r\n"},
        {"LF as a trail byte", "\x82\n\n", "\x82\n\r\n\r\n", "\x82\r\n\r\n\r\n"},
        {"lead byte last", "ab\x82", "ab\x82\r\n", "ab\x82\r\n"},
        {"Shift-JIS text", "\x93\xFA\x96\x7B\n", "\x93\xFA\x96\x7B\r\n\r\n",
         "\x93\xFA\x96\x7B\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(RoundTrip(Dir, c.Source, Cp932Leads), c.With932);
        EXPECT_EQ(RoundTrip(Dir, c.Source, NoLeads), c.WithoutLeads);
    }
}

TEST_F(DocumentBuffer, StartsWithItsLayoutTextAndKeepsItWhenALoadFails)
{
    TDocumentBuffer memo(NoLeads);
    EXPECT_EQ(memo.DocumentText(), "Memo1");
    const std::string path = Dir / "missing.htm";
    EXPECT_EQ(MessageOf<EFOpenError>([&] { memo.LoadDocument(path); }),
              "ﾌｧｲﾙ " + path + " は開けません");
    EXPECT_EQ(memo.DocumentText(), "Memo1");
}

TEST_F(DocumentBuffer, LoadBeyondTheCapacityFailsAndWritesNothing)
{
    struct Case {
        const char* What;
        std::string Source;
        std::size_t Capacity;
        bool Refused;
        std::string Text; // the buffer's after the load: a refused one keeps what it held
    };
    // The capacity is checked against the text after normalisation: "012345678\n" is 10 bytes but
    // 11 once its LF becomes CR LF, so it is refused, while "01234567\n" grows to exactly 10.
    // Likewise 2048 LFs become 4096 bytes, the capacity, and 2049 become 4098.
    const Case cases[] = {
        {"exactly the capacity", "0123456789", 10, false, "0123456789"},
        {"one byte over", "0123456789A", 10, true, "Memo1"},
        {"fits until normalised", "012345678\n", 10, true, "Memo1"},
        {"normalised to the capacity", "01234567\n", 10, false, "01234567\r\n"},
        {"a page of LFs, half the capacity", std::string(2048, '\n'), 4096, false,
         ReferenceLineBreaks(std::string(2048, '\n'), NoLeads)},
        {"a page of LFs, one more", std::string(2049, '\n'), 4096, true, "Memo1"},
        {"a page of LFs, twice the capacity once normalised", std::string(4096, '\n'), 4096, true,
         "Memo1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(Dir / "in.htm", c.Source);
        TDocumentBuffer memo(NoLeads, c.Capacity);
        if (c.Refused) {
            EXPECT_EQ(MessageOf<EInvalidOperation>([&] { memo.LoadDocument(Dir / "in.htm"); }),
                      "文字列の大きさが ﾒﾓ の制限を越えました");
        } else {
            memo.LoadDocument(Dir / "in.htm");
        }
        EXPECT_EQ(memo.DocumentText(), c.Text);
    }
}

TEST_F(DocumentBuffer, FileOfTwoGibibytesIsRefusedBeforeAnyAllocation)
{
    // A sparse file: 2 GiB on paper, no blocks on disk. The default capacity refuses it from its
    // size alone, so the test neither reads nor allocates 2 GiB.
    const std::string path = Dir / "huge.htm";
    WriteBytes(path, "");
    // 1 << 31 bytes is 2 GiB; resize_file extends the empty file without writing any blocks.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 31);
    TDocumentBuffer memo(NoLeads);
    EXPECT_EQ(MessageOf<EInvalidOperation>([&] { memo.LoadDocument(path); }),
              "文字列の大きさが ﾒﾓ の制限を越えました");
    EXPECT_EQ(memo.DocumentText(), "Memo1");
}

TEST_F(DocumentBuffer, SaveFailureLeavesTheTextInTheBuffer)
{
    TDocumentBuffer memo(NoLeads);
    memo.ClearDocument();
    memo.AddLine("converted");
    // NewFile is never made in Dir, so creating the file fails.
    const std::string path = Dir / "NewFile/out.htm";
    EXPECT_EQ(MessageOf<EFCreateError>([&] { memo.SaveDocument(path); }),
              "ﾌｧｲﾙ " + path + " を作成できません");
    EXPECT_EQ(memo.DocumentText(), "converted\r\n");
}

TEST_F(DocumentBuffer, AddLineOnTheEmptyBuffer)
{
    struct Case {
        std::string Line;
        std::string Text;
    };
    // Each line gets a CR LF after it, an empty one too, and the bytes of the line, a zero among
    // them, are copied as they are.
    const Case cases[] = {
        {"", "\r\n"},
        {"abc", "abc\r\n"},
        {"a\nb", "a\nb\r\n"}, // no normalisation on the way in
        {B("a\0b", 3), B("a\0b\r\n", 5)},
    };
    for (const auto& c : cases) {
        TDocumentBuffer memo(NoLeads);
        memo.ClearDocument();
        memo.AddLine(c.Line);
        EXPECT_EQ(memo.DocumentText(), c.Text);
    }
}

TEST_F(DocumentBuffer, KeepsTheLeadBytesItWasMadeWithWhenTheCodePageChanges)
{
    struct Case {
        const char* MadeWith;
        const char* ChangedTo;
        std::string Text;
    };
    // 0x82 leads a character in Shift-JIS, so the CR behind it is its trail byte, no line break.
    const Case cases[] = {
        {"SHIFT_JIS", "UTF-8", "a\x82\rb"},
        {"UTF-8", "SHIFT_JIS", "a\x82\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MadeWith);
        SetSystemCodePage(TCodePage::FromCodeset(c.MadeWith));
        // The lead bytes are taken from the code page in force when the buffer is made, and
        // changing the page afterwards does not reach them: made under SHIFT_JIS, the CR after
        // 0x82 stays a trail byte even once UTF-8 is set, and made the other way, it becomes CR
        // LF.
        TDocumentBuffer memo(SystemCodePage().LeadByteSet());
        SetSystemCodePage(TCodePage::FromCodeset(c.ChangedTo));
        WriteBytes(Dir / "in.htm", "a\x82\rb");
        memo.LoadDocument(Dir / "in.htm");
        EXPECT_EQ(memo.DocumentText(), c.Text);
    }
}

TEST_F(DocumentBuffer, LoadingAPageLooksAtItOnceOpen)
{
    WriteBytes(Dir / "in.htm", "0123456789");
    TDocumentBuffer memo(NoLeads);
    TCallFaults faults;
    memo.LoadDocument(Dir / "in.htm");
    EXPECT_EQ(memo.DocumentText(), "0123456789");
    // While faults is alive, the load makes exactly one fstat call: the file is looked at once,
    // through its open descriptor.
    EXPECT_EQ(faults.Count(TCall::Fstat), 1);
}
