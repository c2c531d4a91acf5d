#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// The memory a run lets the pages it holds beside the one it converts take: the outputs waiting
// for the writer or being written, the storage kept for later pages, and the pages converted
// ahead of the run with their bytes and outputs. Its limit is a multiple of the largest page the
// run has met, so that pages of any size keep a run's memory within a few pages.
//
// Holding never fails: a thread that can wait (a page converted ahead) waits for room first,
// until what is held fits or nothing else is held, so that a page larger than the limit still
// goes, alone; the run's own thread only holds, never waits, so it cannot wait for itself.
// Raises nothing.
class TMemoryBudget {
public:
    // The limit is `pages` times the largest page met.
    explicit TMemoryBudget(std::uint64_t pages) noexcept : FPages(pages) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    // A page of `size` bytes has been met.
    void Met(std::uint64_t size);

    void Hold(std::uint64_t bytes);
    // Holds `bytes` once they fit beside what is held, nothing is held, or `urgent()` says that
    // everything held waits for these bytes (it is asked again at each Release); false, holding
    // nothing, where `stop` became true meanwhile (Wake).
    bool HoldWhenThereIsRoom(std::uint64_t bytes, const std::atomic<bool>& stop,
                             const std::function<bool()>& urgent);
    // Holds `bytes` where they fit beside what is held; false, holding nothing, where not.
    bool HoldIfThereIsRoom(std::uint64_t bytes);
    void Release(std::uint64_t bytes);

    // Wakes the threads that wait, to look at their stop again.
    void Wake();

    std::uint64_t Held() const;
    std::uint64_t Limit() const;

private:
    bool Fits(std::uint64_t bytes) const noexcept { return FHeld + bytes <= FPages * FLargest; }

    const std::uint64_t FPages;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FLargest = 0;
    std::uint64_t FHeld = 0;
};
