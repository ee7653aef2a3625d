/*
 * Checks that NPlatformWaitWhileSet takes a mutex while a semaphore holds a unit, and that the
 * unit is still there afterwards. One test walks through ownership with zero time-outs, the other
 * lets eight threads wait for a single release. Objects gives each test or round its own pair and
 * closes it at the end of the scope, so the threads are joined before that.
 */
#include "nlibrary/platform/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Objects {
    NPlatformWaitable* mutex = NPlatformCreateMutex();
    NPlatformWaitable* event = NPlatformCreateSemaphore(0, 0x7FFFFFFF);
    ~Objects() {
        NPlatformCloseWaitable(mutex);
        NPlatformCloseWaitable(event);
    }
};

TEST(MutexWaitWhileSet, TakesTheMutexAndLeavesTheUnit) {
    Objects o;
    EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.event, 0), NWaitResult::TimedOut);
    ASSERT_TRUE(NPlatformReleaseSemaphore(o.event, 1));
    EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.event, 0), NWaitResult::Acquired);
    EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.event, 0), NWaitResult::Acquired); // again, as owner
    EXPECT_FALSE(NPlatformReleaseSemaphoreIfZero(o.event));                       // the unit stayed
    // A second thread is needed because the mutex is recursive: its owner would simply get it
    // again.
    std::thread([&] {
        EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.event, 0), NWaitResult::TimedOut);
    }).join();
    // Two releases match the two acquired waits above, so the third finds no owner and is refused.
    EXPECT_TRUE(NPlatformReleaseMutex(o.mutex));
    EXPECT_TRUE(NPlatformReleaseMutex(o.mutex));
    EXPECT_FALSE(NPlatformReleaseMutex(o.mutex));
    EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.mutex, 0), NWaitResult::Failed);
}

TEST(MutexWaitWhileSet, OneUnitLetsEveryWaiterThrough) {
    // Many threads wait; one release of the event must reach all of them,
    // each handing the wake it does not consume on to the next.
    for (int round = 0; round < 5; ++round) {
        Objects o;
        std::atomic<int> through{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                EXPECT_EQ(NPlatformWaitWhileSet(o.mutex, o.event, 5000), NWaitResult::Acquired);
                ++through;
                NPlatformReleaseMutex(o.mutex);
            });
        // A thread that comes late still passes, because the unit stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // lets them block
        NPlatformReleaseSemaphore(o.event, 1);
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(through.load(), 8) << "round " << round;
    }
}

} // namespace
