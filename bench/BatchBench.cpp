// Times the real batch run against the floor of the same work done by the file system alone.
//
//     wordmill_batch_bench replace|first|startup PAGES FLOOR RUNS [ROWS [TOOL_OUT TOOL...]]
//
// The window works in PAGES under the Shift-JIS code page, on the offscreen platform, with the
// rows typed in as a user would: those of the pair file ROWS, read as --pairs reads it (as
// wordmill_make_corpus writes it), or the seeded corpus's five; a run is one press of the button,
// until the status line says the run is over. The floor reads every page whole and writes it
// whole into FLOOR; the floor and the tool work on the pages the window lists.
// Floor and batch runs alternate, each after a sync so that no run pays for the write-back of
// the one before. The first batch run is the memory run: the peak resident size it reaches
// beside the size with the application and the window made, before the press.
//
// TOOL: a command that does the batch's work another way (one perl process, say), run in PAGES
// with the page names after its own arguments, writing into TOOL_OUT. It runs after each batch
// run, TOOL_OUT removed and made again before it and a sync, so that each of its runs is held
// against the batch run before it, as the batch is against its floor.
//
// replace: every run replaces the outputs of the run before, in NewFile and in FLOOR.
// first: NewFile and FLOOR are moved aside before each run, outside the timed part, as on a
// user's first run, when every output is a new file. They go into the folder
// WORDMILL_BENCH_ASIDE names (by default `moved-aside` beside FLOOR), which scripts/bench removes
// once every timed run is over: ext4 hands out a new inode only past those freed in the last half
// minute, each looked at, so removing hundreds of outputs before a run would make every file that
// run creates cost more the more were removed, a cost a user's first run never meets.
// startup: the window made and shown in PAGES, against the same in the empty folder FLOOR plus a
// plain listing of PAGES.
//
// WORDMILL_BENCH_TO, where it is set, names the code page each output is moved into, as the
// window does when started with --to.
//
// Prints "key value" lines for scripts/bench; ends with 1 when a run does not finish.

#include "Corpus.h"
#include "app/Unit1.h"
#include "cli/PairsFile.h"
#include "platform/CodePage.h"
#include "platform/TApplication.h"
#include "run/Pairs.h"
#include "run/SourceList.h"
#include "support/Typing.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

long PeakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double MillisecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// What one run cost the process besides its wall time: where a ratio comes from.
struct TRunCost {
    double Wall = 0;
    double User = 0;
    double System = 0;
    long MinorFaults = 0;
};

class TCostMeter {
public:
    TCostMeter() : FStart(TClock::now()) { getrusage(RUSAGE_SELF, &FUsage); }
    TRunCost Stop() const
    {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        auto ms = [](const timeval& a, const timeval& b) {
            return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_usec - a.tv_usec) / 1e3;
        };
        return {MillisecondsSince(FStart), ms(FUsage.ru_utime, now.ru_utime),
                ms(FUsage.ru_stime, now.ru_stime), now.ru_minflt - FUsage.ru_minflt};
    }

private:
    TClock::time_point FStart;
    rusage FUsage{};
};

// Where the outputs of the run before go, so that nothing is removed while runs are timed.
class TAside {
public:
    // Made before the benchmark changes its working folder: a folder named relative to the one
    // it was started in is taken there.
    explicit TAside(const std::filesystem::path& floor)
    {
        const char* named = std::getenv("WORDMILL_BENCH_ASIDE");
        FFolder = named != nullptr && *named != '\0'
                      ? std::filesystem::absolute(named)
                      : std::filesystem::absolute(floor).parent_path() / "moved-aside";
        std::filesystem::create_directories(FFolder);
    }
    // Several benchmarks may share the folder: the process id keeps their names apart.
    void Move(const std::filesystem::path& folder)
    {
        if (!std::filesystem::exists(folder))
            return;
        std::filesystem::rename(folder, FFolder / (folder.filename().string() + "-" +
                                                   std::to_string(getpid()) + "-" +
                                                   std::to_string(FNext++)));
    }

private:
    std::filesystem::path FFolder;
    int FNext = 0;
};

// The window as a user leaves it just before the press: started in the folder, shown, the rows
// typed in.
std::unique_ptr<TForm1> ReadyForm(const TBoxTexts& rows)
{
    auto form = std::make_unique<TForm1>();
    if (const char* to = std::getenv("WORDMILL_BENCH_TO")) {
        form->Target = TCodePage::FromName(to);
        if (!form->Target)
            throw std::runtime_error(std::string("WORDMILL_BENCH_TO: no code page ") + to);
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        throw std::runtime_error("the window was never exposed");
    for (std::size_t row = 0; row < MaxPairs && 2 * row + 1 < rows.size(); ++row)
        TypeRow(*form, static_cast<int>(row) + 1, QString::fromStdString(rows[2 * row]),
                QString::fromStdString(rows[2 * row + 1]));
    return form;
}

// One press, from the click until the handler has finished. An error box would wait for a
// click for ever; the press closes it and the run counts as not finished. The box of the run's
// notes (rows of a pair file that match nothing in the corpus) is closed as it comes.
TRunCost PressAndTime(TForm1& form)
{
    const TCostMeter meter;
    const std::vector<TSeenBox> boxes = PressButtonSeeing(form);
    const TRunCost cost = meter.Stop();
    bool failed = false;
    for (const auto& box : boxes)
        failed = failed || box.Icon != QMessageBox::Information;
    if (form.Label6->text() != QString::fromStdString(DoneText) || failed) {
        std::string texts;
        for (const auto& box : boxes)
            texts += " " + box.Text;
        throw std::runtime_error("the run did not finish: status \"" +
                                 form.Label6->text().toStdString() + "\"" + texts);
    }
    return cost;
}

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// What no conversion can undercut: every page read whole, then written whole under its name
// into `to`, through one buffer that is never zero-filled.
TRunCost TimeFloor(const std::vector<std::string>& names, const std::filesystem::path& to)
{
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    const TCostMeter meter;
    for (const auto& name : names) {
        const TFd in(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (in.Get() < 0 || fstat(in.Get(), &st) != 0)
            throw std::runtime_error("floor: cannot open " + name);
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > bufferSize) {
            buffer.reset(new char[size]);
            bufferSize = size;
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(in.Get(), buffer.get() + done, size - done);
            if (got <= 0)
                throw std::runtime_error("floor: cannot read " + name);
            done += static_cast<std::size_t>(got);
        }
        const std::string outName = (to / name).string();
        const TFd out(::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (out.Get() < 0)
            throw std::runtime_error("floor: cannot create " + outName);
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = ::write(out.Get(), buffer.get() + done, size - done);
            if (put <= 0)
                throw std::runtime_error("floor: cannot write " + outName);
            done += static_cast<std::size_t>(put);
        }
    }
    return meter.Stop();
}

// A command that does the batch's work another way, writing into a folder of its own.
struct TTool {
    std::filesystem::path Out;
    std::vector<std::string> Command;
};

// One run of the tool over the pages, from its start until it has ended, with its CPU time.
// Raises std::runtime_error when it cannot be started or does not end with status 0.
TRunCost TimeTool(const TTool& tool, const std::vector<std::string>& names)
{
    std::vector<char*> argv;
    for (const auto* list : {&tool.Command, &names})
        for (const auto& argument : *list)
            argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = TClock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + tool.Command[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("cannot wait for " + tool.Command[0]);
    const double wall = MillisecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(tool.Command[0] + " did not end with status 0");
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {wall, ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt};
}

// Prints "<name>_best" and "<name>_median": the lowest of the values, and their median.
void Show(const std::string& name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("%s_best %.3f\n%s_median %.3f\n", name.c_str(), values.front(), name.c_str(),
                median);
}

void Report(const std::string& what, const std::vector<TRunCost>& runs)
{
    auto show = [&](const char* figure, auto field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(static_cast<double>(field(run)));
        Show(what + "_" + figure, std::move(values));
    };
    show("ms", [](const TRunCost& r) { return r.Wall; });
    show("user_ms", [](const TRunCost& r) { return r.User; });
    show("sys_ms", [](const TRunCost& r) { return r.System; });
    show("faults", [](const TRunCost& r) { return r.MinorFaults; });
}

// The pages of the working folder a run converts, listed as the window lists them when it
// starts, with their total and largest size.
std::vector<std::string> PageNames(std::uintmax_t& bytes, std::uintmax_t& largest)
{
    const auto listed = std::make_unique<TFileNameSlot[]>(MaxFiles);
    const std::int32_t count = ScanSourceFiles(listed.get());
    const std::vector<std::string> names(listed.get(), listed.get() + count);
    bytes = 0;
    largest = 0;
    for (const auto& name : names) {
        const std::uintmax_t size = std::filesystem::file_size(name);
        bytes += size;
        largest = std::max(largest, size);
    }
    if (names.empty())
        throw std::runtime_error("no pages in the folder");
    return names;
}

// The seeded corpus's five rows as the boxes hold them.
TBoxTexts SeededRows()
{
    static_assert(BenchPairCount == MaxPairs);
    TBoxTexts rows(2 * MaxPairs);
    for (std::size_t row = 0; row < MaxPairs; ++row) {
        rows[2 * row] = BenchPairs()[row].SearchUtf8;
        rows[2 * row + 1] = BenchPairs()[row].ReplacementUtf8;
    }
    return rows;
}

// The high-water mark of the process after a run that does nothing: the same window and rows
// on one page of one byte, in a folder of its own. What any run costs the window whatever its
// pages (the status texts painted, the notes box) is then in the baseline, as in the command
// line's baseline, and the peak above it is what the pages cost.
long BaselineAfterARunOfNothing(const TBoxTexts& rows)
{
    const std::filesystem::path back = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("wordmill-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::FILE* page = std::fopen((folder / "a.htm").c_str(), "wb");
    if (page == nullptr || std::fputc('x', page) == EOF || std::fclose(page) != 0)
        throw std::runtime_error("the page of a run that does nothing could not be written");
    std::filesystem::current_path(folder);
    {
        auto form = ReadyForm(rows);
        PressAndTime(*form);
    }
    std::filesystem::current_path(back);
    std::filesystem::remove_all(folder);
    return PeakKib();
}

// Runs of the batch, each paired with a run of its floor just before it, so that drift of the
// disk between runs cancels out in the ratios. `fresh`: NewFile and the floor's folder are
// moved aside before each run (and the move written back), as on a user's first run.
void TimeRuns(const std::vector<std::string>& names, const TBoxTexts& rows,
              const std::filesystem::path& floor, int runs, bool fresh,
              const std::optional<TTool>& tool, TAside& aside)
{
    // The memory run. Run once before the timed runs, it also leaves NewFile behind for the
    // runs that replace its outputs.
    aside.Move(std::filesystem::current_path() / "NewFile");
    const long baseline = BaselineAfterARunOfNothing(rows);
    auto form = ReadyForm(rows);
    PressAndTime(*form);
    const long peak = PeakKib();
    form.reset();
    std::filesystem::create_directories(floor);
    TimeFloor(names, floor);

    std::vector<TRunCost> floorRuns;
    std::vector<TRunCost> batchRuns;
    std::vector<TRunCost> toolRuns;
    for (int run = 0; run < runs; ++run) {
        if (fresh) {
            aside.Move(floor);
            std::filesystem::create_directories(floor);
        }
        sync();
        floorRuns.push_back(TimeFloor(names, floor));
        form = ReadyForm(rows);
        if (fresh)
            aside.Move(std::filesystem::current_path() / "NewFile");
        sync();
        batchRuns.push_back(PressAndTime(*form));
        form.reset();
        if (tool) {
            aside.Move(tool->Out);
            std::filesystem::create_directories(tool->Out);
            sync();
            toolRuns.push_back(TimeTool(*tool, names));
        }
    }
    Report("floor", floorRuns);
    Report("batch", batchRuns);
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run)
        ratios.push_back(batchRuns[run].Wall / floorRuns[run].Wall);
    Show("ratio", std::move(ratios));
    if (tool) {
        Report("tool", toolRuns);
        std::vector<double> toolRatios;
        for (int run = 0; run < runs; ++run)
            toolRatios.push_back(toolRuns[run].Wall / batchRuns[run].Wall);
        Show("tool_ratio", std::move(toolRatios));
    }
    std::printf("rss_baseline_kib %ld\nrss_peak_kib %ld\n", baseline, peak);
}

// Start-up with many pages in the folder: from the window's construction until it is shown,
// against the same window started in an empty folder plus a plain listing of the pages' folder.
void TimeStartUp(const std::filesystem::path& pages, const std::filesystem::path& empty, int runs)
{
    std::filesystem::create_directories(empty);
    auto shown = [] {
        const TCostMeter meter;
        TForm1 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was never exposed");
        return meter.Stop();
    };
    std::vector<TRunCost> floorRuns;
    std::vector<TRunCost> startRuns;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::current_path(empty);
        TRunCost floor = shown();
        const TCostMeter listing;
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pages))
            entries += entry.path().empty() ? 0 : 1;
        const TRunCost listed = listing.Stop();
        floor.Wall += listed.Wall;
        floor.User += listed.User;
        floor.System += listed.System;
        floorRuns.push_back(floor);
        std::filesystem::current_path(pages);
        startRuns.push_back(shown());
    }
    Report("floor", floorRuns);
    Report("startup", startRuns);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 5 || argc == 6 || argc >= 8 ? argv[1] : "";
    if (mode != "replace" && mode != "first" && mode != "startup") {
        std::fprintf(stderr,
                     "usage: %s replace|first|startup PAGES FLOOR RUNS [ROWS [TOOL_OUT TOOL...]]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path pages = std::filesystem::absolute(argv[2]);
    const std::filesystem::path floor = std::filesystem::absolute(argv[3]);
    const int runs = std::max(1, std::atoi(argv[4]));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    try {
        if (mode == "startup") {
            TimeStartUp(pages, floor, runs);
            return 0;
        }
        const TBoxTexts rows =
            argc >= 6 ? ReadPairsFile(std::filesystem::absolute(argv[5]), argv[5]) : SeededRows();
        std::optional<TTool> tool;
        if (argc >= 8)
            tool = TTool{std::filesystem::absolute(argv[6]), {argv + 7, argv + argc}};
        TAside aside(floor);
        std::filesystem::current_path(pages);
        std::uintmax_t bytes = 0;
        std::uintmax_t largest = 0;
        const std::vector<std::string> names = PageNames(bytes, largest);
        std::printf("pages %zu\nbytes %ju\nlargest_page %ju\nruns %d\n", names.size(), bytes,
                    largest, runs);
        TimeRuns(names, rows, floor, runs, mode == "first", tool, aside);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
