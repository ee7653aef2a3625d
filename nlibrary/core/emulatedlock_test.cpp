/*
 * Exercises the emulated mutex, semaphore and read/write lock, the scoped guard over them, and the
 * calls that take or release several objects at once. An acquire returns false once it holds the
 * object and true when its time-out ran out; time-out 0 makes one attempt and -1 waits without
 * limit. A release returns true when it leaves the object free for others. Mutex and read/write
 * levels belong to the calling thread, so the tests act as a stranger through OnOtherThread.
 */
#include "nlibrary/core/emulatedlock.h"

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Joins before it returns, so a body may capture the test's locals by reference. Each call runs on
// a new thread, which holds no levels yet.
template <typename F> void OnOtherThread(F body) {
    std::thread thread(body);
    thread.join();
}

// Reads the object's counters under its own lock, as the library does.
template <typename Object, typename F> auto Locked(Object& object, F read) {
    NLockGuard guard(&object.GetLock());
    return read(object);
}

// Waits until the condition holds; the test's own time-out ends a hang.
template <typename F> void WaitUntil(F condition) {
    while (!condition())
        std::this_thread::yield();
}

bool ReleaseOne(NEmulatedSyncObject& object, uint32_t mode) {
    NLockGuard guard(&object.GetLock());
    return object.Release(mode);
}

// The cast drops fractions, so 29.9 ms reads as 29; the callers check for 2 ms less than the
// time-out they asked for.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

TEST(EmulatedMutex, RecursiveForItsHolderOnly) {
    NEmulatedMutex mutex;
    // Two acquires by one thread build two levels, so it takes two releases before the mutex has
    // no owner.
    EXPECT_FALSE(AcquireEmulated(&mutex, 0, 0));
    EXPECT_FALSE(AcquireEmulated(&mutex, 0, -1));
    OnOtherThread([&] { EXPECT_TRUE(AcquireEmulated(&mutex, 0, 0)); });
    EXPECT_FALSE(ReleaseOne(mutex, 0));
    EXPECT_NE(Locked(mutex, [](auto& m) { return m.GetOwner(); }), 0u);
    EXPECT_TRUE(ReleaseOne(mutex, 0));
    EXPECT_EQ(Locked(mutex, [](auto& m) { return m.GetOwner(); }), 0u);
    EXPECT_EQ(Locked(mutex, [](auto& m) { return m.GetCount(); }), 0);
    OnOtherThread([&] {
        EXPECT_FALSE(AcquireEmulated(&mutex, 0, 0));
        EXPECT_TRUE(ReleaseOne(mutex, 0));
    });
}

TEST(EmulatedMutex, KeepsACounterConsistentAcrossThreads) {
    NEmulatedMutex mutex;
    // A plain integer, not an atomic: two threads inside the guard at once could lose an increment
    // and leave less than 4 x 500 = 2000.
    int32_t counter = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 500; ++i) {
                NEmulatedLockGuard guard(&mutex, 0, -1);
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 2000);
}

TEST(EmulatedSemaphore, StartsWithoutUnitsUnlessGivenSome) {
    NEmulatedSemaphore semaphore;
    EXPECT_TRUE(AcquireEmulated(&semaphore, 0, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AcquireEmulated(&semaphore, 0, 30));
    EXPECT_GE(MillisecondsSince(start), 28);
    EXPECT_TRUE(AcquireEmulated(&semaphore, 0, -5)); // one attempt

    // The unit may arrive before or after the waiter begins to wait; either way the waiter takes
    // it, so the count ends at 0.
    std::thread waiter([&] { EXPECT_FALSE(AcquireEmulated(&semaphore, 0, -1)); });
    EXPECT_TRUE(ReleaseOne(semaphore, 0));
    waiter.join();
    EXPECT_EQ(Locked(semaphore, [](auto& s) { return s.GetCount(); }), 0);

    NEmulatedSemaphore two(2);
    EXPECT_FALSE(AcquireEmulated(&two, 0, 0));
    EXPECT_FALSE(AcquireEmulated(&two, 0, 0));
    EXPECT_TRUE(AcquireEmulated(&two, 0, 0));
}

TEST(EmulatedReadWriteLock, ReadersShareAndTheOnlyReaderBecomesWriter) {
    NEmulatedReadWriteLock lock;
    EXPECT_FALSE(AcquireEmulated(&lock, 0, 0));
    OnOtherThread([&] {
        EXPECT_FALSE(AcquireEmulated(&lock, 0, 0)); // readers share
        EXPECT_TRUE(AcquireEmulated(&lock, 1, 0));  // another reader holds a level
        // False, because the first thread's read level remains. Without this release the ended
        // thread's level would block the upgrade below.
        EXPECT_FALSE(ReleaseOne(lock, 0));
    });
    EXPECT_FALSE(AcquireEmulated(&lock, 1, 0)); // the only reader takes the write lock
    EXPECT_FALSE(AcquireEmulated(&lock, 0, 0)); // and reads again while writing
    OnOtherThread([&] {
        EXPECT_TRUE(AcquireEmulated(&lock, 0, 0));
        EXPECT_TRUE(AcquireEmulated(&lock, 1, 0));
    });
    // The thread holds two read levels and one write level here; the release that takes away the
    // last of the three returns true.
    EXPECT_FALSE(ReleaseOne(lock, 0));
    EXPECT_FALSE(ReleaseOne(lock, 1));
    EXPECT_TRUE(ReleaseOne(lock, 0));
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWaitingWriters(); }), 0);
    OnOtherThread([&] {
        EXPECT_FALSE(AcquireEmulated(&lock, 1, 0));
        EXPECT_TRUE(ReleaseOne(lock, 1));
    });
}

TEST(EmulatedReadWriteLock, AWaitingWriterHoldsBackNewReadersOnly) {
    NEmulatedReadWriteLock lock;
    EXPECT_FALSE(AcquireEmulated(&lock, 0, 0));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_FALSE(AcquireEmulated(&lock, 1, -1));
        written = true;
        EXPECT_TRUE(ReleaseOne(lock, 1));
    });
    // Polls until the writer is counted as waiting; a new reader that came earlier would get in
    // and fail the next check.
    WaitUntil([&] { return Locked(lock, [](auto& l) { return l.GetWaitingWriters(); }) == 1; });
    OnOtherThread([&] { EXPECT_TRUE(AcquireEmulated(&lock, 0, 0)); }); // holds nothing: waits
    // With an endless time-out, holding this thread back as well would be a deadlock: the writer
    // waits for this very read level to go.
    EXPECT_FALSE(AcquireEmulated(&lock, 0, 0));                        // holds a read level: passes
    EXPECT_FALSE(written);
    EXPECT_FALSE(ReleaseOne(lock, 0));
    EXPECT_TRUE(ReleaseOne(lock, 0));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWaitingWriters(); }), 0);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels() + l.GetReadLevels(); }), 0);
}

TEST(EmulatedLockGuard, TakesTheWriteLockAndReleasesWithoutYielding) {
    NEmulatedReadWriteLock lock;
    {
        // The lowest bit of the mode word asks for the write lock; the high bit beside it does not
        // change the kind of level taken, as the count below shows.
        NEmulatedLockGuard guard(&lock, 0x40000001u, -1);
        EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 1);
        OnOtherThread([&] { EXPECT_TRUE(AcquireEmulated(&lock, 0, 0)); });
    }
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 0);
    OnOtherThread([&] {
        EXPECT_FALSE(AcquireEmulated(&lock, 1, 0));
        EXPECT_TRUE(ReleaseOne(lock, 1));
    });
}

TEST(EmulatedLockGuard, TimeOutsAndNullObjects) {
    NEmulatedSemaphore empty;
    // A time-out makes the constructor throw, while TryAcquire reports it by returning true; a
    // null object counts as success in both.
    EXPECT_NEXCEPTION(NEmulatedLockGuard(&empty, 0, 0),
                      "Could not acquire emulated synchronization object.", 0);
    { NEmulatedLockGuard nothing(nullptr, 0, 0); }

    NEmulatedLockGuard guard;
    EXPECT_TRUE(guard.TryAcquire(&empty, 0, 0));
    EXPECT_FALSE(guard.TryAcquire(nullptr, 0, 0));
    NEmulatedMutex mutex;
    EXPECT_FALSE(guard.TryAcquire(&mutex, 0, 0));
    OnOtherThread([&] { EXPECT_TRUE(AcquireEmulated(&mutex, 0, 0)); });
    // Taking another object gives the first one back.
    EXPECT_TRUE(guard.TryAcquire(&empty, 0, 0));
    // The mutex is free although the attempt on the semaphore failed: the guard lets go of its old
    // object even without getting the new one.
    OnOtherThread([&] {
        EXPECT_FALSE(AcquireEmulated(&mutex, 0, 0));
        EXPECT_TRUE(ReleaseOne(mutex, 0));
    });
}

TEST(EmulatedLockAll, TakesEveryObjectTogether) {
    NEmulatedMutex mutex;
    NEmulatedReadWriteLock lock;
    NEmulatedSemaphore semaphore(1);
    AcquireAllEmulated(&mutex, 0x40000000u, &lock, 1, &semaphore, 0, nullptr);
    EXPECT_EQ(Locked(mutex, [](auto& m) { return m.GetCount(); }), 1);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 1);
    EXPECT_EQ(Locked(semaphore, [](auto& s) { return s.GetCount(); }), 0);
    OnOtherThread([&] { EXPECT_TRUE(AcquireEmulated(&lock, 0, 0)); });
    // Each object is released in the mode it was taken in; mode 0 for the lock would name a read
    // level, and none is held.
    ReleaseAllEmulated(&mutex, 0, &lock, 1, &semaphore, 0, nullptr);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 0);
    EXPECT_EQ(Locked(semaphore, [](auto& s) { return s.GetCount(); }), 1);

    // Without modes every object is taken in mode 0 (read).
    NEmulatedMutex other;
    AcquireAllEmulated(&other, &lock, nullptr);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetReadLevels(); }), 1);
    ReleaseAllEmulated(&other, 0, &lock, 0, nullptr);
    EXPECT_EQ(Locked(other, [](auto& m) { return m.GetCount(); }), 0);
}

TEST(EmulatedLockAll, TimedFormGivesUpAndWithdrawsItsWaits) {
    NEmulatedReadWriteLock lock;
    NEmulatedMutex mutex;
    std::atomic<bool> held{false}, stop{false};
    // Keeps the mutex busy until stop is set, so the first timed call cannot get both objects.
    std::thread holder([&] {
        EXPECT_FALSE(AcquireEmulated(&mutex, 0, -1));
        held = true;
        WaitUntil([&] { return stop.load(); });
        EXPECT_TRUE(ReleaseOne(mutex, 0));
    });
    WaitUntil([&] { return held.load(); });
    EXPECT_FALSE(AcquireEmulated(&lock, 0, 0)); // a read level of our own
    const auto start = std::chrono::steady_clock::now();
    // The time-out follows the first object and its mode, then come the other pairs. The write
    // lock alone could be had, as this thread is the only reader, but the mutex cannot, so the
    // call must end with neither.
    EXPECT_TRUE(AcquireAllEmulatedTimed(&lock, 1, 50, &mutex, 0, nullptr));
    EXPECT_GE(MillisecondsSince(start), 48);
    // Nothing may be left of the abandoned call: a writer still counted as waiting would hold back
    // new readers.
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWaitingWriters(); }), 0);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWaitingWriterReadLevels(); }), 0);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 0);
    stop = true;
    holder.join();
    EXPECT_FALSE(AcquireAllEmulatedTimed(&lock, 1, 50, &mutex, 0, nullptr));
    ReleaseAllEmulated(&lock, 1, &mutex, 0, nullptr);
    EXPECT_TRUE(ReleaseOne(lock, 0));
}

TEST(EmulatedReadWriteLock, TwoUpgradingReadersNeverShareTheLockWithAWriter) {
    // Both read, then both ask to write with a short time-out: the one that
    // gets the write lock must never see the other carry on reading beside it.
    for (int round = 0; round < 20; ++round) {
        NEmulatedReadWriteLock lock;
        std::atomic<int> readers{0};
        std::atomic<int> writers{0};
        std::atomic<int> ready{0};
        std::atomic<bool> broken{false};
        auto body = [&] {
            EXPECT_FALSE(AcquireEmulated(&lock, 0, -1));
            readers.fetch_add(1);
            ready.fetch_add(1);
            // Neither thread asks to write until both hold a read level; otherwise the first could
            // upgrade as the only reader, with no rival.
            WaitUntil([&] { return ready.load() == 2; });
            readers.fetch_sub(1);
            const bool wrote = !AcquireEmulated(&lock, 1, 5);
            if (wrote) {
                // fetch_add returns the value before the addition, so nonzero means that another
                // writer is already in.
                if (writers.fetch_add(1) != 0 || readers.load() != 0)
                    broken = true;
                // Longer than the 5 ms time-out, so a rival still asking runs out of time during
                // this write; the second check shows whether it went on reading.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (readers.load() != 0)
                    broken = true;
                // The test's counters go down before the matching release, because the other
                // thread may enter as soon as the lock is free.
                writers.fetch_sub(1);
                EXPECT_FALSE(ReleaseOne(lock, 1)); // our read level stays
            } else {
                readers.fetch_add(1); // reading again after the failed upgrade
                if (writers.load() != 0)
                    broken = true;
                readers.fetch_sub(1);
            }
            // The result is not checked: it depends on whether the other thread still holds a
            // level.
            ReleaseOne(lock, 0);
        };
        std::thread a(body), b(body);
        a.join();
        b.join();
        EXPECT_FALSE(broken.load()) << "round " << round;
        EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetReadLevels(); }), 0);
        EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 0);
        EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWaitingWriters(); }), 0);
    }
}

TEST(EmulatedLockAll, ReleaseTakesTheModeWordAsAcquireDoes) {
    NEmulatedReadWriteLock lock;
    NEmulatedMutex mutex;
    constexpr uint32_t readNoYield = kEmulatedNoYield; // mode 0: read
    AcquireAllEmulated(&lock, readNoYield, &mutex, kEmulatedNoYield, nullptr);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetReadLevels(); }), 1);
    // The flag must not be taken for part of the mode: the same word has to give back the read
    // level it took.
    ReleaseAllEmulated(&lock, readNoYield, &mutex, kEmulatedNoYield, nullptr);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetReadLevels(); }), 0);
    EXPECT_EQ(Locked(lock, [](auto& l) { return l.GetWriteLevels(); }), 0);
    EXPECT_EQ(Locked(mutex, [](auto& m) { return m.GetCount(); }), 0);
}
