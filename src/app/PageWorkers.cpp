#include "PageWorkers.h"

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// A page's warnings, kept until its turn so that they are told in page order.
class TGatheredNotes : public TRunObserver {
public:
    explicit TGatheredNotes(std::vector<std::string>& into) : FInto(into) {}
    void Warning(const std::string& text) override { FInto.push_back(text); }

private:
    std::vector<std::string>& FInto;
};

constexpr std::size_t Unlimited = SIZE_MAX;

// Pages smaller than this cost less to convert than handing them between threads does (500
// pages of 1 KB: 11 ms on one thread, 19 ms on two), so a run takes a second thread only once
// it meets a page this large (500 pages of 100 KB: 43 ms on two, 53 ms on one).
constexpr std::uint64_t WorthASecondThread = 16 * 1024;

} // namespace

TPageWorkers::TPageWorkers(std::vector<const char*> names, TDocumentBuffer& memo,
                           AnsiString& workText, const TFileIdentities& keepUnchanged,
                           bool freshFolder, std::size_t holdAtMost, TConvert convert,
                           TRunObserver& observer)
    : FNames(std::move(names)), FMemo(memo), FWorkText(workText), FKeepUnchanged(keepUnchanged),
      FFreshFolder(freshFolder), FHoldAtMost(holdAtMost), FConvert(std::move(convert)),
      FObserver(observer), FStopAt(FNames.size())
{
}

void TPageWorkers::Run()
{
    TDocumentBuffer otherMemo(FMemo.LeadBytes(), FMemo.Capacity());
    AnsiString otherWorkText;
    TThreadState mine{&FMemo, &FWorkText, {}, {}};
    TThreadState other{&otherMemo, &otherWorkText, {}, {}};
    mine.StartsHelper = [this, &other] { FHelper = std::jthread([this, &other] { Work(other); }); };
    Work(mine);
    if (FHelper.joinable())
        FHelper.join();
    // A large page's storage is not kept for a run that may never come.
    FMemo.SetText(AnsiString());
    if (FError)
        std::rethrow_exception(FError);
}

bool TPageWorkers::TakeNext(std::size_t& index)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FNext >= FStopAt)
        return false;
    index = FNext++;
    return true;
}

bool TPageWorkers::AwaitTurn(std::size_t index)
{
    std::unique_lock<std::mutex> lock(FLock);
    FTurnChanged.wait(lock, [&] { return FTurn == index || FStopAt <= index; });
    return index < FStopAt;
}

void TPageWorkers::EndTurn(std::size_t index, std::exception_ptr error)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (error) {
            FError = std::move(error);
            FStopAt = index;
        } else {
            FTurn = index + 1;
        }
    }
    FTurnChanged.notify_all();
}

bool TPageWorkers::ReadAndConvert(std::size_t index, TThreadState& state, std::size_t holdAtMost,
                                  TPageReport& page, std::vector<std::string>& warnings)
{
    if (!ReadSourceFile(FNames[index], state.Source, FMemo.Capacity(), holdAtMost))
        return false;
    TGatheredNotes notes(warnings);
    page = FConvert({FNames[index], &state.Source, state.Memo, state.WorkText, &notes});
    return true;
}

void TPageWorkers::StartHelperFor(const TPageReport& page, TThreadState& state)
{
    if (!state.StartsHelper || page.BytesRead < WorthASecondThread)
        return;
    // Without a second thread the run goes on alone, only slower.
    try {
        std::exchange(state.StartsHelper, nullptr)();
    } catch (const std::system_error&) {
    }
}

void TPageWorkers::Work(TThreadState& state)
{
    std::size_t index = 0;
    while (TakeNext(index)) {
        TPageReport page;
        std::vector<std::string> warnings;
        std::exception_ptr error;
        bool converted = true;
        try {
            converted = ReadAndConvert(index, state, FHoldAtMost, page, warnings);
        } catch (...) {
            error = std::current_exception();
        }
        StartHelperFor(page, state);
        if (!AwaitTurn(index))
            return;
        try {
            if (!converted)
                ReadAndConvert(index, state, Unlimited, page, warnings);
        } catch (...) {
            error = std::current_exception();
        }
        for (const std::string& warning : warnings)
            FObserver.Warning(warning);
        if (!error) {
            try {
                SaveText("./NewFile/" + page.Name, state.Memo->Text(), FKeepUnchanged,
                         FFreshFolder);
                FObserver.PageDone(page);
            } catch (...) {
                error = std::current_exception();
            }
        }
        state.Memo->ClearDocument();
        EndTurn(index, std::move(error));
    }
}
