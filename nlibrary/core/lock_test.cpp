/*
 * Runs the locks through acquisitions, time-outs and releases, often on several threads, and
 * checks who gets in and what is left afterwards; a true answer means the lock was refused. A
 * thread that holds a mutex, a critical section or a read-write level can take it again, so
 * exclusion is probed from another thread, usually through OnOtherThread, which joins before the
 * test goes on. Holder and Reader keep a lock on a helper thread, and their constructors return
 * once that thread is past its acquisition. The read-write tests also use GetRecordCount to see
 * that no thread's record outlives its levels.
 */
#include "nlibrary/core/lock.h"

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: the locks count whole milliseconds of the multimedia timer, so a
// time-out of n ms may end up to 1 ms early on the finer clock.
int64_t MillisecondsSince(Clock::time_point start) {
    // A measured 59.3 ms counts as 60 and satisfies a bound of 60, where a truncating cast would
    // give 59 and fail.
    return std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs body on another thread and waits for it to end.
template <typename F> void OnOtherThread(F body) {
    std::thread thread(body);
    // Joining here lets body capture the caller's locals by reference and makes its results
    // visible to the caller's next line.
    thread.join();
}

// Holds a lock on a helper thread until Stop.
class Holder {
public:
    explicit Holder(NLock& lock)
        : m_thread([this, &lock] {
              lock.Acquire(-1);
              m_held = true;
              while (!m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              // The release runs on the thread that acquired, since a mutex ignores a release by a
              // thread that does not own it.
              lock.Release();
          }) {
        // Without this wait a test could probe the lock before the helper has it and find it free.
        while (!m_held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder() { Stop(); }
    void Stop() {
        m_stop = true;
        // After an explicit Stop the thread is no longer joinable, so the destructor's second call
        // does nothing.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Members are initialised in order of declaration: both flags must come before m_thread, whose
    // body uses them as soon as it starts.
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(LockCriticalSection, TimeOutsAndReentry) {
    NCriticalSection section;
    Holder holder(section);
    EXPECT_TRUE(section.Acquire(0));
    auto start = Clock::now();
    EXPECT_TRUE(section.Acquire(3));
    EXPECT_GE(MillisecondsSince(start), 4); // four tries, each followed by 1 ms
    // Only -1 waits for ever. Another negative value must come back refused; if it waited, the
    // test would hang, because the holder is stopped only afterwards.
    EXPECT_TRUE(section.Acquire(-5));
    holder.Stop();

    EXPECT_FALSE(section.Acquire(0));
    EXPECT_FALSE(section.Acquire(0)); // the holder takes it again
    // This thread now holds two levels, so others are refused until both releases below have run.
    OnOtherThread([&] { EXPECT_TRUE(section.Acquire(0)); });
    section.Release();
    section.Release();
    OnOtherThread([&] {
        EXPECT_FALSE(section.Acquire(0));
        section.Release();
    });
}

TEST(Mutex, ReentrantAndExclusive) {
    NMutex mutex;
    EXPECT_FALSE(mutex.Acquire(0));
    EXPECT_FALSE(mutex.Acquire(-1));
    // The main thread holds two levels. If the stray release took one, the single release that
    // follows would free the mutex and the next probe would succeed instead of being refused.
    OnOtherThread([&] {
        EXPECT_TRUE(mutex.Acquire(0));
        mutex.Release(); // not the owner: nothing happens
    });
    mutex.Release();
    OnOtherThread([&] { EXPECT_TRUE(mutex.Acquire(0)); }); // one level still held
    mutex.Release();
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Acquire(0));
        mutex.Release();
    });
}

TEST(Mutex, TimeOutIsALowerBound) {
    NMutex mutex;
    // The holder must be another thread: this one would simply re-enter its own mutex and never
    // time out.
    Holder holder(mutex);
    const auto start = Clock::now();
    EXPECT_TRUE(mutex.Acquire(60));
    EXPECT_GE(MillisecondsSince(start), 60);
}

TEST(Mutex, AbandonedByEndedOwnerIsAcquired) {
    NMutex mutex;
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Acquire(-1));
        EXPECT_FALSE(mutex.Acquire(-1)); // two levels, never released
    });
    EXPECT_FALSE(mutex.Acquire(0));
    OnOtherThread([&] { EXPECT_TRUE(mutex.Acquire(0)); }); // now this thread's
    // One release is enough although the ended owner held two levels: the new owner starts with a
    // single level of its own.
    mutex.Release();
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Acquire(0));
        mutex.Release();
    });
}

TEST(Mutex, WaiterWakesWhenOwnerEnds) {
    NMutex mutex;
    std::atomic<bool> taken{false};
    std::thread owner([&] {
        mutex.Acquire(-1);
        taken = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    // The owner must have the mutex first; otherwise the main thread could take it free and the
    // wake-up at the owner's end would go untested.
    while (!taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(mutex.Acquire(-1));
    owner.join();
    mutex.Release();
}

// The count goes from 1 to 0 and the second acquisition is refused; three releases then bring it
// to 1, 2 and still 2, so exactly two acquisitions pass before the next refusal.
TEST(Semaphore, CountsUpToItsMaximum) {
    NSemaphore semaphore(2, 1);
    EXPECT_FALSE(semaphore.Acquire(0));
    EXPECT_TRUE(semaphore.Acquire(0));
    semaphore.Release();
    semaphore.Release();
    semaphore.Release(); // beyond the maximum: ignored
    EXPECT_FALSE(semaphore.Acquire(0));
    EXPECT_FALSE(semaphore.Acquire(0));
    EXPECT_TRUE(semaphore.Acquire(0));

    const auto start = Clock::now();
    EXPECT_TRUE(semaphore.Acquire(50));
    EXPECT_GE(MillisecondsSince(start), 50);
}

// The pause makes it likely that the main thread is already blocked at the release, but either
// order passes, because the released unit stays counted.
TEST(Semaphore, ReleaseFromAnotherThreadWakesWaiter) {
    NSemaphore semaphore(1, 0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        semaphore.Release();
    });
    EXPECT_FALSE(semaphore.Acquire(-1));
    releaser.join();
}

TEST(Semaphore, BadArgumentsGiveASemaphoreNeverAcquired) {
    NSemaphore zeroMaximum(0, 0);
    NSemaphore initialAboveMaximum(1, 2);
    for (NSemaphore* semaphore : {&zeroMaximum, &initialAboveMaximum}) {
        // A release must not make such a semaphore usable, so it comes before both the immediate
        // and the timed attempt.
        semaphore->Release();
        EXPECT_TRUE(semaphore->Acquire(0));
        EXPECT_TRUE(semaphore->Acquire(5));
    }
}

TEST(Event, AutoResetCountsEachSet) {
    NEvent event(true);
    EXPECT_TRUE(event.Wait(0)); // starts reset
    event.Set();
    event.Set();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    NEvent event(false);
    event.Set();
    // Five waits pass on a single Set, so a wait on a manual-reset event consumes nothing; the one
    // Reset further down then suffices to clear it.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(event.Wait(0));
    OnOtherThread([&] { EXPECT_FALSE(event.Wait(-1)); });
    event.Reset();
    EXPECT_TRUE(event.Wait(0));
    // Through NLock it acts as its semaphore: Acquire consumes the Set.
    event.Release();
    EXPECT_FALSE(event.Acquire(0));
    EXPECT_TRUE(event.Wait(0));
}

TEST(Event, SetOnceNeverCountsTwice) {
    NEvent event(true);
    event.SetOnce();
    event.SetOnce();
    EXPECT_FALSE(event.Wait(0));
    // With Set in place of SetOnce the count would be 2 and this wait would pass.
    EXPECT_TRUE(event.Wait(0));
}

TEST(LockGuard, TimeOutThrowsAndReleasesNothing) {
    NSemaphore semaphore(1, 0);
    // The exception leaves the guard's constructor, so its destructor never runs and no unit is
    // given back that was never taken.
    EXPECT_NEXCEPTION(NLockGuard guard(&semaphore, 0), "Could not acquire lock.", 0);
    semaphore.Release();
    {
        NLockGuard guard(&semaphore, 0);
        // The semaphore is not re-entrant: the guard has its only unit, so even the same thread is
        // refused.
        EXPECT_TRUE(semaphore.Acquire(0));
    }
    EXPECT_FALSE(semaphore.Acquire(0)); // the guard gave it back
    // With a null lock the guard neither acquires nor releases, also when it is destroyed at the
    // end of the test.
    NLockGuard nothing(nullptr, 0);
}

TEST(LockGuard, HeldElsewhereThrows) {
    NCriticalSection section;
    Holder holder(section);
    EXPECT_NEXCEPTION(NLockGuard guard(&section, 0), "Could not acquire lock.", 0);
}

TEST(LockWaitForBoth, TakesBothOrNeither) {
    NMutex mutex;
    NSemaphore semaphore(1, 1);
    EXPECT_FALSE(WaitForBoth(mutex, semaphore, 0));
    EXPECT_TRUE(semaphore.Acquire(0)); // the wait took its unit
    OnOtherThread([&] { EXPECT_TRUE(mutex.Acquire(0)); });
    // Only the mutex is given back. The semaphore's unit stays spent, so the next combined wait
    // has one free object and one empty one.
    mutex.Release();

    // The semaphore is empty: the mutex must not be taken either.
    const auto start = Clock::now();
    EXPECT_TRUE(WaitForBoth(mutex, semaphore, 30));
    EXPECT_GE(MillisecondsSince(start), 30);
    // Had the failed wait kept the mutex for the main thread, this thread would be refused.
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Acquire(0));
        mutex.Release();
    });
    EXPECT_TRUE(WaitForBoth(mutex, mutex, 0)); // one object twice is refused
}

TEST(LockWaitForBoth, AbandonedMutexCountsAsAcquired) {
    NMutex mutex;
    NSemaphore semaphore(1, 1);
    OnOtherThread([&] { mutex.Acquire(-1); });
    // The abandoned mutex is the second argument here, after an ordinary semaphore, and the wait
    // must still report success. The main thread owns the mutex from then on and has to release
    // it.
    EXPECT_FALSE(WaitForBoth(semaphore, mutex, 0));
    mutex.Release();
}

// Runs a thread that takes a read level, holds it until released, then gives it back.
class Reader {
public:
    explicit Reader(NReadWriteLock& lock)
        : m_thread([this, &lock] {
              // The result is stored before m_held is raised, so Ok is meaningful as soon as the
              // constructor returns. If the level was refused, the later ReleaseRead does nothing.
              m_ok = !lock.ReadLock(-1);
              m_held = true;
              while (!m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              lock.ReleaseRead();
          }) {
        while (!m_held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Reader() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Ok() const { return m_ok; }

private:
    std::atomic<bool> m_ok{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(ReadWriteLock, ReadersShareAndAWriterTimesOut) {
    NReadWriteLock lock;
    Reader first(lock), second(lock);
    EXPECT_TRUE(first.Ok());
    EXPECT_TRUE(second.Ok());
    OnOtherThread([&] {
        const auto start = Clock::now();
        // The two readers keep the writer out for the whole time-out. It must also stop counting
        // as a waiting writer, or the new reader below would be refused.
        EXPECT_TRUE(lock.WriteLock(100));
        EXPECT_GE(MillisecondsSince(start), 100);
    });
    OnOtherThread([&] {
        EXPECT_FALSE(lock.ReadLock(0)); // the writer gave up: readers pass again
        lock.ReleaseRead();
    });
    first.Stop();
    second.Stop();
    OnOtherThread([&] {
        EXPECT_FALSE(lock.WriteLock(0));
        lock.ReleaseWrite();
    });
}

// The thread ends up with two read and two write levels, taken alternately. Giving back both write
// levels and one read level leaves it a plain reader: another writer is still refused, but another
// reader gets in.
TEST(ReadWriteLock, RecursionAndTheOnlyReaderBecomingWriter) {
    NReadWriteLock lock;
    EXPECT_FALSE(lock.ReadLock(0));
    EXPECT_FALSE(lock.WriteLock(0)); // the only reader
    EXPECT_FALSE(lock.ReadLock(0));
    EXPECT_FALSE(lock.WriteLock(0));
    OnOtherThread([&] {
        EXPECT_TRUE(lock.ReadLock(0));
        EXPECT_TRUE(lock.WriteLock(0));
    });
    lock.ReleaseWrite();
    lock.ReleaseWrite();
    lock.ReleaseRead();
    OnOtherThread([&] { EXPECT_TRUE(lock.WriteLock(0)); }); // one read level left
    OnOtherThread([&] {
        EXPECT_FALSE(lock.ReadLock(0));
        lock.ReleaseRead();
    });
    lock.ReleaseRead();
    // Releasing what the thread does not hold changes nothing.
    lock.ReleaseRead();
    lock.ReleaseWrite();
    OnOtherThread([&] {
        EXPECT_FALSE(lock.WriteLock(0));
        lock.ReleaseWrite();
    });
}

TEST(ReadWriteLock, ReaderWaitsWhileWritersContend) {
    NReadWriteLock lock;
    // This read level keeps both writers waiting; without it the first would write at once and the
    // late reader would meet a different situation.
    Reader reader(lock);
    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
        writers.emplace_back([&] {
            ASSERT_FALSE(lock.WriteLock(-1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++writersDone;
            lock.ReleaseWrite();
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let both writers wait
    std::atomic<int> doneWhenRead{-1};
    std::thread late([&] {
        // Each try asks afresh, so any moment in which neither writer counted as holding or
        // waiting would let this thread in early and show up as a count below 2.
        while (lock.ReadLock(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        doneWhenRead = writersDone.load();
        lock.ReleaseRead();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Only a read level is held at this point, which a new reader could share; it is the waiting
    // writers that keep it out.
    EXPECT_EQ(doneWhenRead.load(), -1); // the writers go first
    reader.Stop();
    for (auto& writer : writers)
        writer.join();
    late.join();
    EXPECT_EQ(doneWhenRead.load(), 2);
}

TEST(ReadWriteLock, WritersExcludeEveryone) {
    NReadWriteLock lock;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> broken{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Every fourth turn writes, shifted by the thread number: threads 0 and 4 start
                // with a write, the others with a read. Each thread makes 50 writes and 150 reads
                // in its 200 turns.
                if ((i + t) % 4 == 0) {
                    if (lock.WriteLock(-1))
                        continue;
                    if (++writers != 1 || readers != 0)
                        broken = true;
                    if (!lock.ReadLock(0)) // a writer may read as well
                        lock.ReleaseRead();
                    // The counter goes down while the lock is still held; after the release, the
                    // next holder could see the old count and report a false overlap.
                    --writers;
                    lock.ReleaseWrite();
                } else {
                    if (lock.ReadLock(-1))
                        continue;
                    ++readers;
                    if (writers != 0)
                        broken = true;
                    --readers;
                    lock.ReleaseRead();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(broken.load());
}

TEST(ReadWriteLock, UsableAfterAWriterThreadEnded) {
    NReadWriteLock lock;
    OnOtherThread([&] {
        EXPECT_FALSE(lock.WriteLock(-1));
        EXPECT_FALSE(lock.WriteLock(-1)); // two levels, never released
    });
    OnOtherThread([&] {
        // The finite time-out turns a lock that stays stuck after its writer ended into a failure
        // instead of a hang.
        EXPECT_FALSE(lock.ReadLock(1000));
        lock.ReleaseRead();
    });
    OnOtherThread([&] {
        EXPECT_FALSE(lock.WriteLock(0));
        lock.ReleaseWrite();
    });
    Reader reader(lock); // and readers pass again after that writer
    EXPECT_TRUE(reader.Ok());
}

// Whether a writer waits (or writes): a thread that holds nothing cannot read.
bool WriterWaits(NReadWriteLock& lock) {
    bool waits = false;
    // The probe needs a thread of its own, because the caller may hold a level and would then be
    // let in again despite a waiting writer. A successful probe gives its level back, so it leaves
    // nothing behind.
    OnOtherThread([&] {
        waits = lock.ReadLock(0);
        if (!waits)
            lock.ReleaseRead();
    });
    return waits;
}

TEST(ReadWriteLock, ReaderWaitingToWriteIsWokenWhenTheLastOtherReaderLeaves) {
    // A and the main thread read; C waits to write; A asks to write too. When
    // the main thread leaves, A must get the lock (C cannot before A leaves).
    // Generous time-outs turn a lost wake-up into a failure, not a hang.
    for (int round = 0; round < 30; ++round) {
        NReadWriteLock lock;
        ASSERT_FALSE(lock.ReadLock(0));
        std::atomic<bool> aReads{false};
        std::atomic<bool> aWrote{false};
        std::atomic<bool> cWrote{false};
        std::thread a([&] {
            EXPECT_FALSE(lock.ReadLock(-1));
            aReads = true;
            // A asks to write only after C is seen waiting, so both are in the queue when the main
            // thread leaves.
            while (!WriterWaits(lock))
                std::this_thread::yield();
            EXPECT_FALSE(lock.WriteLock(10000));
            // Evaluated while A holds the write lock: true means that C has not written yet.
            aWrote = !cWrote;
            lock.ReleaseWrite();
            lock.ReleaseRead();
        });
        // A must have its read level before C starts, since a thread that holds nothing would wait
        // behind C.
        while (!aReads)
            std::this_thread::yield();
        std::thread c([&] {
            EXPECT_FALSE(lock.WriteLock(10000));
            cWrote = true;
            lock.ReleaseWrite();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // lets A start waiting
        lock.ReleaseRead();
        a.join();
        c.join();
        EXPECT_TRUE(aWrote.load()) << "round " << round;
        EXPECT_TRUE(cWrote.load()) << "round " << round;
        EXPECT_EQ(lock.GetRecordCount(), 0);
    }
}

TEST(ReadWriteLock, TimedOutWaitsLeaveNoRecords) {
    NReadWriteLock lock;
    ASSERT_FALSE(lock.WriteLock(0));
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&lock, i] {
            // Even threads ask to write and odd ones to read, so both kinds of timed-out wait have
            // to clean up after themselves.
            EXPECT_TRUE(i % 2 ? lock.ReadLock(1) : lock.WriteLock(1));
            lock.ReleaseWrite(); // stray: holds nothing
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lock.GetRecordCount(), 1); // the writer's own
    lock.ReleaseWrite();
    EXPECT_EQ(lock.GetRecordCount(), 0);
    // A timed-out writer that still counted as waiting would keep this probe from reading, even
    // with no records left.
    EXPECT_FALSE(WriterWaits(lock));
}

TEST(ReadWriteLock, GuardsExcludeWritersUnderLoadWithStrayReleases) {
    NReadWriteLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> broken{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                // Each thread writes in 80 of its 400 turns and reads in the other 320.
                if ((i + t) % 5 == 0) {
                    NWriteLockGuard write(lock);
                    // Destroyed before the write guard, so the read level is given back while the
                    // write level is still held.
                    NReadLockGuard again(lock); // a writer reads at once
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        broken = true;
                    writers.fetch_sub(1);
                } else {
                    NReadLockGuard read(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        broken = true;
                    readers.fetch_sub(1);
                }
            }
        });
    std::thread stray([&] {
        while (!stop) {
            lock.ReleaseWrite(); // holds nothing: must change nothing
            lock.ReleaseRead();
            std::this_thread::yield();
        }
    });
    for (auto& thread : threads)
        thread.join();
    // Raised only after the workers are joined, so the stray releases run against the whole load.
    stop = true;
    stray.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(lock.GetRecordCount(), 0);
}

TEST(ReadWriteLock, GuardsThrowOnTimeOutAndReleaseWhenUnwinding) {
    NReadWriteLock lock;
    {
        Reader reader(lock);
        OnOtherThread(
            [&] { EXPECT_NEXCEPTION(NWriteLockGuard(lock, 0), "Could not acquire lock.", 0); });
        // The reader still holds its level, which others may share; a refusal could only come from
        // a writer still counted.
        EXPECT_FALSE(WriterWaits(lock)); // the failed writer gave its wait back
    }
    try {
        NWriteLockGuard write(lock);
        NReadLockGuard read(lock);
        throw NException(NString(), "x"_ns, 0);
    } catch (const NException&) {
    }
    // Unwinding destroys the read guard and then the write guard, which must remove the thread's
    // record.
    EXPECT_EQ(lock.GetRecordCount(), 0);
    OnOtherThread([&] {
        EXPECT_FALSE(lock.WriteLock(0));
        lock.ReleaseWrite();
    });
}

TEST(Tls, EachThreadHasItsOwnValue) {
    NThreadLocal slot;
    int mine = 1, theirs = 2;
    EXPECT_EQ(slot.Get(), nullptr);
    slot.Set(&mine);
    OnOtherThread([&] {
        EXPECT_EQ(slot.Get(), nullptr);
        slot.Set(&theirs);
        EXPECT_EQ(slot.Get(), &theirs);
    });
    // The other thread's Set went to its own slot value, so this thread still sees the pointer it
    // stored.
    EXPECT_EQ(slot.Get(), &mine);
}

} // namespace
