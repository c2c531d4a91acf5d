#include "run/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

// A hold that has to wait, started on a thread of its own: whether it has gone through shows in
// the budget's Held.
std::future<bool> WaitingHold(TMemoryBudget& budget, std::uint64_t bytes,
                              const std::atomic<bool>& stop, const std::atomic<bool>& urgent)
{
    return std::async(std::launch::async, [&budget, bytes, &stop, &urgent] {
        return budget.HoldWhenThereIsRoom(bytes, stop, [&urgent] { return urgent.load(); });
    });
}

// The limit follows the largest page met; holds that fit go through, the others wait for a
// release, for nothing held, or for being the page everything waits for; a stop ends the wait
// without holding anything.
TEST(MemoryBudget, PagesWaitForRoomUnlessTheRunWaitsForThem)
{
    TMemoryBudget budget(3);
    budget.Met(10);
    budget.Met(4);
    EXPECT_EQ(budget.Limit(), 30u);
    EXPECT_TRUE(budget.HoldIfThereIsRoom(20));
    EXPECT_FALSE(budget.HoldIfThereIsRoom(11));
    EXPECT_EQ(budget.Held(), 20u);

    std::atomic<bool> stop{false};
    std::atomic<bool> urgent{false};
    {
        SCOPED_TRACE("a release makes room");
        std::future<bool> hold = WaitingHold(budget, 25, stop, urgent);
        EXPECT_EQ(hold.wait_for(50ms), std::future_status::timeout);
        budget.Release(20);
        EXPECT_TRUE(hold.get());
        EXPECT_EQ(budget.Held(), 25u);
    }
    {
        SCOPED_TRACE("a larger page met makes room");
        std::future<bool> hold = WaitingHold(budget, 10, stop, urgent);
        EXPECT_EQ(hold.wait_for(50ms), std::future_status::timeout);
        budget.Met(12);
        EXPECT_TRUE(hold.get());
        EXPECT_EQ(budget.Held(), 35u);
    }
    {
        SCOPED_TRACE("the page the run waits for goes past the limit");
        std::future<bool> hold = WaitingHold(budget, 30, stop, urgent);
        EXPECT_EQ(hold.wait_for(50ms), std::future_status::timeout);
        urgent = true;
        budget.Release(0);
        EXPECT_TRUE(hold.get());
        EXPECT_EQ(budget.Held(), 65u);
        urgent = false;
    }
    {
        SCOPED_TRACE("a stop ends the wait, nothing held");
        std::future<bool> hold = WaitingHold(budget, 30, stop, urgent);
        EXPECT_EQ(hold.wait_for(50ms), std::future_status::timeout);
        stop = true;
        budget.Wake();
        EXPECT_FALSE(hold.get());
        EXPECT_EQ(budget.Held(), 65u);
        stop = false;
    }
    {
        SCOPED_TRACE("with nothing held a page larger than the limit goes alone");
        budget.Release(65);
        EXPECT_TRUE(budget.HoldWhenThereIsRoom(100, stop, [] { return false; }));
        EXPECT_EQ(budget.Held(), 100u);
    }
}

} // namespace
