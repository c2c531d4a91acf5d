#include "Corpus.h"

#include "platform/CodePage.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// splitmix64: tiny, and the same sequence on every compiler and library, unlike the standard
// distributions.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [low, high] for the small ranges used here.
    std::size_t Between(std::size_t low, std::size_t high)
    {
        return low + static_cast<std::size_t>(Next() % (high - low + 1));
    }
    template <typename T> const T& Pick(const std::vector<T>& items)
    {
        return items[Between(0, items.size() - 1)];
    }

private:
    std::uint64_t FState;
};

AnsiString ToCp932(const std::string& utf8)
{
    static const TCodePage cp932 = TCodePage::FromCodeset("SHIFT_JIS");
    auto bytes = cp932.FromUtf8(utf8);
    if (!bytes)
        throw std::runtime_error("bench corpus: iconv cannot convert to CP932: " + utf8);
    return *bytes;
}

// Words of the pages. Several have 0x5C ('\') or lead-byte values as their second byte (表, ソ,
// 能, 予, 十; hiragana from ら on), the bytes that trip up tools blind to the code page. None of
// them, alone or next to another, makes a search text.
const std::vector<AnsiString>& JapaneseWords()
{
    static const std::vector<AnsiString> words = [] {
        const char* utf8[] = {
            "会社",         "製品",
            "情報",         "表示",
            "ソフト",       "能力",
            "予定",         "十分",
            "問い合わせ",   "営業時間",
            "東京都",       "大阪",
            "新しい",       "サービス",
            "ページ",       "更新",
            "案内",         "詳しく",
            "こちら",       "ください",
            "電話",         "番号",
            "日本語",       "年",
            "月",           "日",
            "です",         "ます",
            "、",           "。",
            "株式会社",     "本社",
            "支店",         "価格",
            "送料",         "無料",
            "ご注文",       "メール",
            "ホームページ", "リンク",
            "最新",         "ニュース",
            "について",     "および",
            "または",       "ありがとうございました",
            "よろしく",     "お願い",
            "いたします",   "られる",
            "わかる",       "それぞれ",
            "カタログ",     "ダウンロード",
            "地図",
        };
        std::vector<AnsiString> out;
        for (const char* w : utf8)
            out.push_back(ToCp932(w));
        return out;
    }();
    return words;
}

const std::vector<AnsiString>& AsciiWords()
{
    static const std::vector<AnsiString> words = {
        "index",  "news",   "top",  "back", "next",   "mail",     "info",   "shop", "item",
        "price",  "2002",   "2001", "TEL",  "FAX",    "HOME",     "page",   "list", "new",
        "&nbsp;", "&copy;", "(c)",  "All",  "Rights", "Reserved", "Sample", "Inc.",
    };
    return words;
}

AnsiString Sentence(TRandom& random, std::size_t minWords, std::size_t maxWords)
{
    AnsiString s;
    const std::size_t count = random.Between(minWords, maxWords);
    for (std::size_t i = 0; i < count; ++i) {
        if (random.Between(0, 5) == 0) {
            s += random.Pick(AsciiWords());
            s += ' ';
        } else {
            s += random.Pick(JapaneseWords());
        }
    }
    return s;
}

std::string Number(TRandom& random, std::size_t high)
{
    return std::to_string(random.Between(1, high));
}

AnsiString BodyLine(TRandom& random)
{
    switch (random.Between(0, 7)) {
    case 0:
        return "<p>" + Sentence(random, 8, 30) + "</p>";
    case 1:
        return "<tr><td width=\"120\" bgcolor=\"#EEEEEE\"><font size=\"2\">" +
               random.Pick(JapaneseWords()) + "</font></td><td><font size=\"2\">" +
               Sentence(random, 4, 16) + "</font></td></tr>";
    case 2:
        return "<a href=\"page" + Number(random, 999) + ".htm\">" + Sentence(random, 1, 4) +
               "</a><br>";
    case 3:
        return Sentence(random, 6, 24) + "<br>";
    case 4:
        return "<li>" + Sentence(random, 3, 12) + "</li>";
    case 5:
        return "<img src=\"images/pic" + Number(random, 300) + ".gif\" width=\"" +
               Number(random, 640) + "\" height=\"" + Number(random, 480) + "\" alt=\"" +
               random.Pick(JapaneseWords()) + "\" border=\"0\">";
    case 6:
        return "<td align=\"right\">" + Number(random, 99) + "," + Number(random, 999) +
               ToCp932("円") + "</td>";
    default:
        return "<!-- " + random.Pick(AsciiWords()) + " " + random.Pick(AsciiWords()) + " -->";
    }
}

// The dense pages: short tags, Japanese words and search texts side by side, none of the tags
// or the near misses a search text of the DensePairs.
const std::vector<AnsiString>& ShortTags()
{
    static const std::vector<AnsiString> tags = {
        "<b>", "</b>", "<i>",  "</i>", "<td>", "</td>", "<tr>", "</tr>",
        "<p>", "</p>", "<li>", "<u>",  "</u>", "<hr>",  "<dt>", "<dd>",
    };
    return tags;
}

// What a walk must look at closely and let go: a search text's first bytes, its last bytes, or
// its letters in another case.
const std::vector<AnsiString>& NearMisses()
{
    static const std::vector<AnsiString> texts = [] {
        std::vector<AnsiString> out = {
            "<br/>",           "<BR>",      "<b>r",      "&amp;",
            "&copy;",          "&nbsp ",    "&nbs;",     "Copyright 2002",
            "copyright 2003 ", "index.cgi", "index.php",
        };
        for (const char* utf8 : {"東京", "京都", "東", "都"})
            out.push_back(ToCp932(utf8));
        return out;
    }();
    return texts;
}

// Texts where a row's search text begins on the second byte of a two-byte character: the byte
// rule matches them all the same. Each is checked to hold its search text at byte 1, so that a
// change of the words cannot quietly drop the case.
const std::vector<AnsiString>& StraddlingTexts()
{
    static const std::vector<AnsiString> texts = [] {
        // 遠 is 89 93 and 結椏 8C 8B 9E 93, so "遠結椏s" holds 93 8C 8B 9E 93 73, 東京都's bytes;
        // 格 ends in 69 ('i'), 海 in 43 ('C').
        const std::pair<const char*, const char*> cases[] = {
            {"遠結椏s", "東京都"},
            {"格ndex.htm", "index.htm"},
            {"海opyright 2003", "Copyright 2003"},
        };
        std::vector<AnsiString> out;
        for (const auto& [utf8, search] : cases) {
            out.push_back(ToCp932(utf8));
            if (out.back().find(ToCp932(search)) != 1)
                throw std::logic_error(std::string("bench corpus: \"") + utf8 +
                                       "\" does not hold its search text at byte 1");
        }
        return out;
    }();
    return texts;
}

// About a third of the pieces are a search text.
AnsiString DensePiece(TRandom& random)
{
    const auto& rows = DensePairs();
    const std::size_t roll = random.Between(0, 99);
    if (roll < 34)
        return random.Pick(JapaneseWords());
    if (roll < 50)
        return random.Pick(ShortTags());
    if (roll < 56)
        return random.Pick(AsciiWords()) + " ";
    if (roll < 68)
        return rows[3].Search;
    if (roll < 80)
        return rows[4].Search;
    if (roll < 86)
        return rows[2].Search;
    if (roll < 91)
        return "<a href=\"" + rows[1].Search + "\">";
    if (roll < 93)
        return rows[0].Search;
    return random.Pick(NearMisses());
}

AnsiString Repeated(const AnsiString& text, std::size_t count)
{
    AnsiString out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// A line where rows meet: one row's replacement makes or borders another row's search text.
AnsiString MeetingLine(TRandom& random)
{
    const AnsiString& word = random.Pick(JapaneseWords());
    switch (random.Between(0, 7)) {
    case 0:
        // Row 5 turns it into row 1's search text.
        return "<p>&copy;Copyright&nbsp;2003&nbsp;" + word + "</p>";
    case 1:
        return "<td>" + Repeated("&nbsp;", random.Between(2, 6)) + word + "</td>";
    case 2:
        return word + "<br>&nbsp;" + random.Pick(JapaneseWords()) + "&nbsp;<br><br>";
    case 3:
        return "<a href=\"index.htm\">&nbsp;" + word + "</a>&nbsp;index.htm&nbsp;";
    case 4:
        // Two spaces: row 1 must not match.
        return "Copyright&nbsp;&nbsp;2003 " + word + "&nbsp;Copyright 2003<br>";
    case 5:
        return word + StraddlingTexts()[0] + word + DensePairs()[2].Search + "&nbsp;";
    case 6:
        return "<td>" + word + StraddlingTexts()[1] + "</td>";
    default:
        return StraddlingTexts()[2] + "&nbsp;" + word + "<br>";
    }
}

// LF most often, then CR LF, a lone CR now and then, and LF CR.
const char* DenseLineBreak(TRandom& random)
{
    const std::size_t roll = random.Between(0, 19);
    if (roll < 9)
        return "\n";
    if (roll < 16)
        return "\r\n";
    if (roll < 19)
        return "\r";
    return "\n\r";
}

// A text as a pair file holds it: a backslash and a tab escaped, and a "#" that begins the line,
// which would make it a comment.
std::string PairFileText(const std::string& text, bool beginsTheLine)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("a row's text holds a line break: " + text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            out += "\\\\";
        else if (text[i] == '\t')
            out += "\\t";
        else if (text[i] == '#' && i == 0 && beginsTheLine)
            out += "\\#";
        else
            out += text[i];
    }
    return out;
}

} // namespace

TBenchPair MakeBenchPair(const std::string& searchUtf8, const std::string& replacementUtf8)
{
    return {searchUtf8, replacementUtf8, ToCp932(searchUtf8), ToCp932(replacementUtf8)};
}

void WritePairFile(const std::filesystem::path& path, const std::vector<TBenchPair>& rows)
{
    std::string text;
    for (const auto& row : rows)
        text += PairFileText(row.SearchUtf8, true) + '\t' +
                PairFileText(row.ReplacementUtf8, false) + '\n';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

using TRowTexts = const char* const[BenchPairCount][2];

TBenchPairs PairsOf(const TRowTexts& rows)
{
    TBenchPairs out;
    for (int i = 0; i < BenchPairCount; ++i)
        out[i] = MakeBenchPair(rows[i][0], rows[i][1]);
    return out;
}

} // namespace

const TBenchPairs& BenchPairs()
{
    static const TBenchPairs pairs = PairsOf({
        {"お知らせ", "ご案内"},
        {"Copyright 2003", "Copyright 2026"},
        {"株式会社サンプル", "（株）サンプル"},
        {"<font color=\"red\">", "<span class=\"notice\">"},
        {"旧住所", "新しい住所"},
    });
    return pairs;
}

const TBenchPairs& DensePairs()
{
    static const TBenchPairs pairs = PairsOf({
        {"Copyright 2003", "Copyright 2026"},
        {"index.htm", "top.htm"},
        {"東京都", "大阪府"},
        {"<br>", "<br />"},
        {"&nbsp;", " "},
    });
    return pairs;
}

std::string PageName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "p%04d.htm", index);
    return name;
}

AnsiString MakePage(int index, std::size_t averageSize, std::uint64_t seed)
{
    TRandom random(seed * 1000003u + static_cast<std::uint64_t>(index));
    const std::size_t target =
        random.Between(averageSize - averageSize / 10, averageSize + averageSize / 10);

    std::vector<AnsiString> lines = {
        "<html>",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">",
        "<title>" + Sentence(random, 2, 5) + "</title>",
        "</head>",
        "<body bgcolor=\"#FFFFFF\" text=\"#333333\">",
        "<table width=\"600\" border=\"0\" cellpadding=\"2\">",
    };
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 1;
    const AnsiString footer[] = {"</table>", "<hr>", "</body>", "</html>"};
    while (size + 400 < target) {
        lines.push_back(BodyLine(random));
        size += lines.back().size() + 1;
    }

    // Planted between the head and the footer, two to four of each search text.
    const std::size_t bodyStart = 7;
    for (const auto& pair : BenchPairs()) {
        const std::size_t count = random.Between(2, 4);
        for (std::size_t i = 0; i < count; ++i) {
            AnsiString line =
                "<p>" + Sentence(random, 1, 6) + pair.Search + Sentence(random, 1, 6) + "</p>";
            lines.insert(lines.begin() +
                             static_cast<std::ptrdiff_t>(random.Between(bodyStart, lines.size())),
                         std::move(line));
        }
    }
    for (const auto& line : footer)
        lines.push_back(line);

    AnsiString page;
    page.reserve(size + 1024);
    for (const auto& line : lines) {
        page += line;
        page += '\n';
    }
    return page;
}

AnsiString MakeDensePage(int index, std::size_t averageSize, std::uint64_t seed)
{
    // Another stream than MakePage's for the same index.
    TRandom random(seed * 1000033u + static_cast<std::uint64_t>(index));
    const std::size_t target =
        random.Between(averageSize - averageSize / 10, averageSize + averageSize / 10);
    AnsiString page;
    page.reserve(target + 256);
    auto line = [&](const AnsiString& text) {
        page += text;
        page += DenseLineBreak(random);
    };
    line("<html><head>");
    line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">");
    line("<title>" + Sentence(random, 2, 5) + "</title></head><body>");
    while (page.size() + 100 < target) {
        if (random.Between(0, 99) < 8) {
            line(MeetingLine(random));
            continue;
        }
        const std::size_t length = random.Between(16, 90);
        AnsiString text;
        while (text.size() < length)
            text += DensePiece(random);
        line(text);
    }
    line("</body></html>");
    return page;
}

const std::vector<AnsiString>& SamplePages()
{
    static const std::vector<AnsiString> pages = [] {
        std::vector<AnsiString> out;
        for (int i = 0; i < 16; ++i)
            out.push_back(MakePage(i));
        return out;
    }();
    return pages;
}
