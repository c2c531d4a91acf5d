// Writes a benchmark corpus into OUT/pages and its rows, for the batch benchmark (OUT/pairs.txt)
// and as scripts for GNU sed (OUT/pairs.sed) and perl (OUT/pairs.pl for perl -0777 -pi,
// OUT/convert.pl for one perl process converting every page into a folder), so the batch can be
// timed beside those tools.
//
//     wordmill_make_corpus OUT [PAGES [AVERAGE_PAGE_BYTES]]          the seeded pages
//     wordmill_make_corpus --dense OUT [PAGES [AVERAGE_PAGE_BYTES]]  the dense pages
//     wordmill_make_corpus --rows OUT SEARCH REPLACEMENT...          only the rows, of pages
//                                                                    made elsewhere (UTF-8)

#include "Corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string Escape(const std::string& text, const std::string& special)
{
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// One s command per row, the last row first as the window applies them; bytes under LC_ALL=C.
std::string SedScript(const std::vector<TBenchPair>& rows)
{
    std::string script;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        script += "s/" + Escape(row->Search, "\\.*[]^$/") + "/" + Escape(row->Replacement, "\\&/") +
                  "/g\n";
    return script;
}

// How perl replaces a row so that its text is the restart rule's:
// 0: no replacement can complete a new occurrence with the bytes around it (no placing of the
//    search text over the replacement agrees on every byte they share), so each search resumes
//    behind the last replacement as the restart rule's would, and s///g gives its text;
// 1: one may, so the search resumes where the restart rule's can next find one, a search text's
//    length less one before the replacement;
// 2: the replacement holds the search text: every occurrence once, left to right, the search
//    resuming behind the inserted text, as the window does for such a row.
int PerlWay(const AnsiString& search, const AnsiString& replacement)
{
    if (replacement.find(search) != AnsiString::npos)
        return 2;
    const auto n = static_cast<long>(search.size());
    const auto m = static_cast<long>(replacement.size());
    for (long at = 1 - n; at < m; ++at) {
        bool agree = true;
        for (long i = std::max(0L, at); i < std::min(m, at + n) && agree; ++i)
            agree = replacement[static_cast<std::size_t>(i)] ==
                    search[static_cast<std::size_t>(i - at)];
        if (agree)
            return 1;
    }
    return 0;
}

// The rows for perl, the last first as the window applies them, each with its way.
std::string PerlRows(const std::vector<TBenchPair>& rows)
{
    std::string script = "our @rows;\nBEGIN { @rows = (\n";
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        script += "    ['" + Escape(row->Search, "\\'") + "', '" + Escape(row->Replacement, "\\'") +
                  "', " + std::to_string(PerlWay(row->Search, row->Replacement)) + "],\n";
    return script + ") }\n";
}

// The conversion of the page in $_: line breaks to CR LF, the rows, one CR LF at the end; what
// the window writes.
const char* const PerlConversion = R"(s/\r\n|\r|\n/\r\n/g;
for my $row (@rows) {
    my ($search, $replacement, $way) = @$row;
    if ($way == 0) {
        s/\Q$search\E/$replacement/g;
        next;
    }
    my $at = 0;
    while (($at = index($_, $search, $at)) >= 0) {
        substr($_, $at, length $search) = $replacement;
        $at = $way == 2 ? $at + length($replacement) : $at - length($search) + 1;
        $at = 0 if $at < 0;
    }
}
$_ .= "\r\n";
)";

// For perl -0777 -pi: the whole file is one record.
std::string PerlScript(const std::vector<TBenchPair>& rows)
{
    return PerlRows(rows) + PerlConversion;
}

// perl convert.pl OUT PAGE...: one process reads each page whole and writes its conversion
// under its own name into OUT, as the window writes NewFile.
std::string PerlConvertScript(const std::vector<TBenchPair>& rows)
{
    return PerlRows(rows) +
           "my $out = shift @ARGV;\n"
           "for my $page (@ARGV) {\n"
           "    open my $in, '<:raw', $page or die \"$page: $!\\n\";\n"
           "    local $/;\n"
           "    local $_ = <$in> // '';\n"
           "    close $in;\n" +
           PerlConversion +
           "    (my $name = $page) =~ s{.*/}{};\n"
           "    open my $to, '>:raw', \"$out/$name\" or die \"$out/$name: $!\\n\";\n"
           "    print {$to} $_ or die \"$out/$name: $!\\n\";\n"
           "    close $to or die \"$out/$name: $!\\n\";\n"
           "}\n";
}

void WriteRows(const std::filesystem::path& out, const std::vector<TBenchPair>& rows)
{
    WritePairFile(out / "pairs.txt", rows);
    Write(out / "pairs.sed", SedScript(rows));
    Write(out / "pairs.pl", PerlScript(rows));
    Write(out / "convert.pl", PerlConvertScript(rows));
}

int Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--dense] OUT [PAGES [AVERAGE_PAGE_BYTES]]\n"
                 "       %s --rows OUT SEARCH REPLACEMENT [SEARCH REPLACEMENT]...\n",
                 program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = !args.empty() && args[0].rfind("--", 0) == 0 ? args[0] : "";
    if (!mode.empty())
        args.erase(args.begin());
    const bool rowsOnly = mode == "--rows";
    if ((mode != "" && mode != "--dense" && !rowsOnly) || args.empty() ||
        (rowsOnly ? args.size() % 2 != 1 : args.size() > 3))
        return Usage(argv[0]);
    try {
        const std::filesystem::path out = args[0];
        std::filesystem::create_directories(out);
        if (rowsOnly) {
            std::vector<TBenchPair> rows;
            for (std::size_t i = 1; i < args.size(); i += 2)
                rows.push_back(MakeBenchPair(args[i], args[i + 1]));
            WriteRows(out, rows);
            return 0;
        }
        const bool dense = mode == "--dense";
        const int pages = args.size() >= 2 ? std::atoi(args[1].c_str()) : CorpusPages;
        const std::size_t pageSize =
            args.size() == 3 ? std::strtoull(args[2].c_str(), nullptr, 10) : CorpusPageSize;
        std::filesystem::create_directories(out / "pages");
        std::size_t total = 0;
        std::size_t largest = 0;
        for (int i = 0; i < pages; ++i) {
            const AnsiString page = dense ? MakeDensePage(i, pageSize) : MakePage(i, pageSize);
            Write(out / "pages" / PageName(i), page);
            total += page.size();
            largest = std::max(largest, page.size());
        }
        const TBenchPairs& rows = dense ? DensePairs() : BenchPairs();
        WriteRows(out, {rows.begin(), rows.end()});
        std::printf("corpus: %d pages, %zu bytes, largest %zu bytes, in %s\n", pages, total,
                    largest, (out / "pages").c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
