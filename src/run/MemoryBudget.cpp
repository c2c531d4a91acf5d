/*
 * Keeps the bytes held and the largest page met under one mutex. Met and Release notify the
 * condition variable, because they can raise the limit or make room. Threads blocked in
 * HoldWhenThereIsRoom then look again, and Wake makes them look again for a stop.
 */
#include "run/MemoryBudget.h"

#include <algorithm>

void TMemoryBudget::Met(std::uint64_t size)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // A size no larger than the largest already met leaves the limit as it is, so no waiter is
        // woken.
        if (size <= FLargest)
            return;
        FLargest = size;
    }
    FChanged.notify_all();
}

void TMemoryBudget::Hold(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(FLock);
    FHeld += bytes;
}

bool TMemoryBudget::HoldWhenThereIsRoom(std::uint64_t bytes, const std::atomic<bool>& stop,
                                        const std::function<bool()>& urgent)
{
    std::unique_lock<std::mutex> lock(FLock);
    // With FPages 4 and a largest page of 10 MB, the limit is 40 MB. With 35 MB held, a request
    // for 8 MB waits until a Release brings what is held to 32 MB or less. It goes on at once if
    // nothing is held, or if urgent() turns true.
    FChanged.wait(lock, [&] { return stop || FHeld == 0 || Fits(bytes) || urgent(); });
    if (stop)
        return false;
    FHeld += bytes;
    return true;
}

bool TMemoryBudget::HoldIfThereIsRoom(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!Fits(bytes))
        return false;
    FHeld += bytes;
    return true;
}

void TMemoryBudget::Release(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHeld -= std::min(bytes, FHeld);
    }
    FChanged.notify_all();
}

void TMemoryBudget::Wake()
{
    {
        // Taken so that a waiter that has just looked at its stop is waiting before the call.
        std::lock_guard<std::mutex> lock(FLock);
    }
    FChanged.notify_all();
}

std::uint64_t TMemoryBudget::Held() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHeld;
}

std::uint64_t TMemoryBudget::Limit() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPages * FLargest;
}
