#pragma once

// A run as the program makes it, without a window: a working folder "work" with the pages a
// test puts there, beside a folder "outside" that links may point into; the pages listed as the
// program lists them when it starts; then the run one press of the button makes, with the rows
// as the boxes would hold them. And what any run must leave behind, checked in one place: from
// the run on nothing but NewFile may change.

#include "conversion/DocumentBuffer.h"
#include "conversion/PageSource.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "run/BatchRun.h"
#include "run/Pairs.h"
#include "run/RunReport.h"
#include "run/SourceList.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The rows of a run, row 1 first: search and replacement text as UTF-8, as a row's two boxes
// hold them. An empty text leaves its row out.
using TRows = std::vector<std::pair<std::string, std::string>>;

// A page as its conversion handed it on (TRunObserver::PageConverted): the bytes read back from
// the page, the output, and the code page it was converted in.
struct TConverted {
    std::string Source;
    std::string Output;
    std::string CodePage;
    bool operator==(const TConverted&) const = default;
};

// What a run told and how it ended.
struct TRunOutcome {
    // The text of the error that ended it, as the error box shows it before its full stop and
    // --batch prints it; empty when every page was written.
    std::string Error;
    std::vector<TPageReport> Done; // in the order the run reported them
    std::vector<std::string> Notes;
    std::map<std::string, TConverted> Converted; // by page
};

class TRunFolder {
public:
    TRunFolder()
    {
        SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
        std::filesystem::create_directory(Work);
        std::filesystem::create_directory(Outside);
        WriteBytes(Outside + "/page.htm", "outside");
    }
    virtual ~TRunFolder()
    {
        if (AtRun) {
            EXPECT_EQ(Tree(Root.Path(), "work/NewFile"), *AtRun)
                << "something outside NewFile changed";
        }
    }
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    std::string At(const std::string& name) const { return Work + "/" + name; }
    void Page(const std::string& name, const std::string& bytes) { WriteBytes(At(name), bytes); }
    void Pages(const std::map<std::string, std::string>& pages)
    {
        for (const auto& [name, bytes] : pages)
            Page(name, bytes);
    }

    // Lists the pages of the working folder as the program does when it starts; returns how many.
    std::int32_t Scan()
    {
        const TChdir here(Work);
        FileNames = std::make_unique<TFileNameSlot[]>(MaxFiles);
        FileCount = ScanSourceFiles(FileNames.get());
        return FileCount;
    }

    // The run of one press, over the pages listed by the last Scan (scanned now when there was
    // none), in the working folder, with a document buffer of `capacity`. Takes the picture of
    // the tree first, unless the test has taken it since the last run. `eachPageCodePage`:
    // as with --code-page auto.
    TRunOutcome RunPages(const TRows& rows, std::size_t capacity = TDocumentBuffer::DefaultCapacity,
                         bool dryRun = false, bool eachPageCodePage = false)
    {
        if (!FileNames && !Listing)
            Scan();
        if (!PictureTaken)
            TakePicture();
        PictureTaken = false;
        const TChdir here(Work);
        TBoxTexts boxes(2 * rows.size());
        for (std::size_t row = 0; row < rows.size(); ++row) {
            boxes[2 * row] = rows[row].first;
            boxes[2 * row + 1] = rows[row].second;
        }
        TOutcomeObserver observer;
        observer.WatchOutputs = WatchOutputs;
        try {
            TPairRows pairRows;
            std::int32_t pairCount = 0;
            TBatchRun run = MakeBatchRun(boxes, eachPageCodePage || EachPageCodePageByDefault(),
                                         SystemCodePage(), pairRows, pairCount, capacity);
            if (Target)
                run.ReencodeInto(*Target);
            if (TwoWorkersFrom)
                run.SetTwoWorkersFrom(*TwoWorkersFrom);
            if (Listing) {
                std::vector<TUnlistedFolder> unlisted;
                run.Run(ListPages(*Listing, unlisted), observer, dryRun);
            } else {
                run.Run(PageListOf(FileNames.get(), FileCount), observer, dryRun);
            }
        } catch (const std::exception& error) {
            observer.Outcome.Error = ErrorText(error);
        }
        return std::move(observer.Outcome);
    }

    // The tree as it must stay. RunPages takes it; a test that runs in another process, or
    // watches what the run opens, takes it before, as taking it reads every page.
    void TakePicture()
    {
        AtRun = Tree(Root.Path(), "work/NewFile");
        PictureTaken = true;
    }

    TTree Outputs() const
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(Work + "/NewFile", ec))
            return {};
        return Tree(Work + "/NewFile");
    }

    TTempDir Root;
    const std::string Work = Root / "work";
    const std::string Outside = Root / "outside";

    // The list, as the window keeps it, and what the last run worked with.
    std::unique_ptr<TFileNameSlot[]> FileNames;
    std::int32_t FileCount = 0;
    // Set: the runs take the pages this listing lists as they start (--recursive, --pages), in
    // place of the table.
    std::optional<TPageListing> Listing;
    // The runs hand on each output beside its page (TRunOutcome::Converted), as for --diff.
    bool WatchOutputs = false;
    // --to: the code page the runs move each output into.
    std::optional<TCodePage> Target;
    // Where the runs take two workers (TBatchRun::SetTwoWorkersFrom); the run's own by default.
    std::optional<std::uint64_t> TwoWorkersFrom;

private:
    struct TOutcomeObserver : TRunObserver {
        void PageDone(const TPageReport& page) override { Outcome.Done.push_back(page); }
        void Warning(const std::string& text) override { Outcome.Notes.push_back(text); }
        bool WantsOutputs() const override { return WatchOutputs; }
        void PageConverted(const TPageReport& page, TPageSource& source, const TCodePage& codePage,
                           std::string_view output) override
        {
            std::string bytes(static_cast<std::size_t>(source.Size()), '\0');
            source.Read(0, bytes.data(), bytes.size());
            Outcome.Converted[page.Name] = {bytes, std::string(output), codePage.ShortName()};
        }
        TRunOutcome Outcome;
        bool WatchOutputs = false;
    };

    std::optional<TTree> AtRun;
    bool PictureTaken = false;
};
