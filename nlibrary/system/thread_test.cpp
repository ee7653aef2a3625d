/*
 * Exercises NThread through small derived classes whose bodies count, loop, throw, crash or kill
 * themselves, and checks what the object records afterwards. Tests set a body's options before
 * Start, poll an atomic until the thread has reached a known point, act on it with a stop, a wait
 * or a kill, then look at state, exit code and handle. The order matters because a stop that lands
 * before the body skips it, and a Wait that sees the body end wipes the state and handle that a
 * test may want to read. Later tests cover the read-write lock after a kill, crash messages and
 * priorities.
 */
#include "nlibrary/system/thread.h"

#include "nlibrary/core/globals.h"
#include "test_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// Polls until the condition holds; tests end by their own time-out otherwise.
template <typename F> void Until(F condition) {
    while (!condition())
        SleepMs(1);
}

// Polls for at most ten seconds; whether the condition came to hold.
template <typename F> bool Eventually(F condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        SleepMs(1);
    }
    // Looks once more after the last sleep, so a condition that came true during that sleep still
    // counts.
    return condition();
}

// A body that counts its runs and returns a chosen result, optionally after
// waiting for a stop request.
class CountingThread : public NThread {
public:
    // The counters are atomic because tests read them while the thread runs; the plain options
    // below are written before Start.
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};
    // Lies outside the nice range of -20 to 19, so it cannot be mistaken for a value read by the
    // body.
    std::atomic<int> nice{-100};
    int32_t result = 0;
    bool waitForStop = false;
    bool throwInBody = false;

protected:
    int32_t Run() override {
        // Counted first, so a test that sees the new count knows the body has begun and that a
        // stop request can no longer skip it.
        ++runs;
        // Linux keeps a nice value for each thread, so the thread id is passed; the process id
        // would give the main thread's value.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        // Ends by consuming one stop request, or by a kill while it blocks.
        if (waitForStop)
            WaitForStopRequest(-1);
        if (throwInBody)
            throw NException("body failed"_ns, 0);
        return result;
    }
    void OnFinished() override { ++finished; }
};

// Ends only through a stop request or a kill, sleeping in between.
class LoopingThread : public NThread {
public:
    explicit LoopingThread(NMutex* held = nullptr, std::atomic<int>* destroyed = nullptr)
        : m_held(held), m_destroyed(destroyed) {}
    // Counts before the base destructor runs, so the count says that destruction has begun, not
    // that it is complete. The counter belongs to the test and stays readable after the object has
    // gone.
    ~LoopingThread() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::atomic<bool> inBody{false};
    std::atomic<bool> unwound{false};

protected:
    int32_t Run() override {
        // Declared before the guard and so destroyed after it: once the flag is true, the mutex
        // has already been given back. It is set on a normal return as well as when a kill unwinds
        // the stack.
        struct Unwinding {
            std::atomic<bool>& flag;
            ~Unwinding() { flag = true; }
        } unwinding{unwound};
        NLockGuard guard(m_held, -1);
        // Set only after the guard is built, so a test that passed a mutex and sees this flag
        // knows that the body holds it.
        inBody = true;
        while (!StopRequested())
            SleepMs(1);
        return 3;
    }

private:
    NMutex* m_held;
    std::atomic<int>* m_destroyed;
};

} // namespace

TEST(Thread, NeverStartedObjectHasNothingToWaitForOrKill) {
    NThread thread;
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_TRUE(thread.Wait(0));
    // Without a limit this would hang if an object with no thread were treated as one still to be
    // awaited.
    EXPECT_TRUE(thread.Wait(-1));
    thread.Kill();
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_FALSE(thread.HasThread());
}

TEST(Thread, BodyResultBecomesStateAndExitCode) {
    CountingThread thread;
    thread.result = 7;
    thread.Start();
    int32_t exitCode = 0;
    // Polls the exit code instead of calling Wait, since a Wait that saw the body end would reset
    // the object and lose the state 7 checked below. The code appears only once the thread has
    // ended, so the finished count is final too.
    Until([&] { return thread.GetExitCode(&exitCode); });
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(thread.GetState(), 7);
    EXPECT_EQ(thread.finished.load(), 1);
    // The state is no longer running, so Wait does not reset the object ...
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_TRUE(thread.HasThread());
    // ... but a new start finds the spent thread and runs the body again.
    thread.Start();
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.runs.load(), 2);
}

TEST(Thread, WaitThatSeesTheEndResetsForAFreshStart) {
    // Wait after the body has returned (its state is then its result) leaves
    // the object as it is; Wine's scheduling lets the body finish first.
    NLIB_LINUX_ONLY("races with the body's end under Wine");
    CountingThread thread;
    thread.waitForStop = true;
    thread.Start();
    Until([&] { return thread.runs.load() == 1; }); // a stop before the body would skip it
    // A result of false means that the 20 ms ran out.
    EXPECT_FALSE(thread.Wait(20));                  // still waiting for the stop request
    thread.RequestStop();
    EXPECT_TRUE(thread.Wait(-1));
    // Reset when the wait saw the body end; the body's result when the body
    // was faster than the wait's look at the state. Either way it starts again.
    if (thread.GetState() != 0) {
        EXPECT_EQ(thread.GetState(), NThread::kIdle);
        EXPECT_FALSE(thread.HasThread());
    }
    thread.Start();
    Until([&] { return thread.runs.load() == 2; });
    thread.RequestStop();
    EXPECT_TRUE(thread.Wait(-1));
}

TEST(Thread, StartWhileRunningCreatesNoSecondThread) {
    CountingThread thread;
    thread.waitForStop = true;
    thread.Start();
    Until([&] { return thread.runs.load() == 1; });
    // Clears the stop request and does nothing else here, so the request below has to come after
    // it; sent earlier, it could be lost and the wait would not end.
    thread.Start();
    EXPECT_EQ(thread.GetState(), NThread::kRunning);
    thread.RequestStop();
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, StartAfterTheBodyEndedRunsItAgainEveryTime) {
    // Whether Wait found the body ended (not reset) or saw it end (reset),
    // the next Start runs the body again.
    constexpr int kObjects = 16;
    constexpr int kRounds = 25;
    CountingThread threads[kObjects];
    // With the state still running, its Wait resets the object in each round, while the other
    // objects may already hold the result 0 and keep their spent thread. Start therefore meets
    // both cases.
    threads[3].throwInBody = true; // its state stays running after the body
    for (int round = 0; round < kRounds; ++round) {
        for (auto& thread : threads)
            thread.Start();
        // Odd rounds wait without limit and even ones for up to ten seconds, so both kinds of wait
        // are followed by a new start.
        for (auto& thread : threads)
            EXPECT_TRUE(thread.Wait(round % 2 ? -1 : 10000));
    }
    for (auto& thread : threads)
        EXPECT_EQ(thread.runs.load(), kRounds);
}

TEST(Thread, WaitAndKillFromTwoThreads) {
    for (int round = 0; round < 30; ++round) {
        LoopingThread thread;
        thread.Start();
        Until([&] { return thread.inBody.load(); });
        std::atomic<bool> waited{false};
        std::thread waiter([&] { waited = thread.Wait(-1); });
        std::thread killer([&] { thread.Kill(); });
        // Both threads are joined before the object leaves scope, because its destructor must not
        // overlap Wait or Kill.
        killer.join();
        waiter.join();
        // Whichever call gets to the ended thread first, the waiter has to report the end and the
        // object has to be idle.
        EXPECT_TRUE(waited.load());
        EXPECT_EQ(thread.GetState(), NThread::kIdle);
    }
}

TEST(Thread, AutoDeleteObjectStoppedBeforeOrInItsBodyIsDeleted) {
    // The stop lands before the body (skipped) or in it; either way the
    // thread deletes the object.
    constexpr int kObjects = 40;
    std::atomic<int> destroyed{0};
    for (int i = 0; i < kObjects; ++i) {
        auto* thread = new LoopingThread(nullptr, &destroyed);
        thread->SetAutoDelete(true);
        thread->Start();
        // The last use of the pointer: the looping body does not end by itself, but from this
        // request on the thread may delete the object at any moment.
        thread->RequestStop();
    }
    // The bounded poll turns a missing deletion into a failed check instead of a hang.
    EXPECT_TRUE(Eventually([&] { return destroyed.load() == kObjects; }));
}

TEST(Thread, NExceptionInBodyGivesMinusOneAndKeepsRunningState) {
    CountingThread thread;
    thread.throwInBody = true;
    thread.Start();
    int32_t exitCode = 0;
    // A Wait here would reset the object and hide that the state is still running after the
    // exception.
    Until([&] { return thread.GetExitCode(&exitCode); });
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(thread.GetState(), NThread::kRunning);
    EXPECT_EQ(thread.finished.load(), 1); // OnFinished runs outside the catch
    // The state still says running, so this Wait counts as seeing the body end and resets the
    // object.
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
}

TEST(Thread, StopRequestedBeforeTheBodySkipsIt) {
    CountingThread thread;
    NSignalReceiver owner;
    thread.SetOwner(&owner);
    // The owner and this connection give a finished event everything it needs to be queued, so a
    // count of zero below shows that the skipped body posted none.
    thread.FinishedSignal().Connect(&owner, 0,
                                    [](NSignalReceiver*, uint32_t, const NSignalEvent*) {});
    thread.RequestStop();
    // Calls the thread procedure directly on the test's own thread. Start would clear the stop
    // request, and a real thread would make the order a matter of timing.
    EXPECT_EQ(NThreadProc(&thread), 0);
    EXPECT_EQ(thread.runs.load(), 0);
    EXPECT_EQ(thread.finished.load(), 0);
    EXPECT_EQ(thread.FinishedSignal().GetEventCount(), 0);
    EXPECT_EQ(NThreadProc(nullptr), 0);
}

TEST(Thread, WaitForStopRequestCountsRequests) {
    NThread thread;
    // The result is inverted against what the name suggests: true means the time ran out, false
    // that a request arrived.
    EXPECT_TRUE(thread.WaitForStopRequest(0));
    EXPECT_FALSE(thread.StopRequested());
    thread.RequestStop();
    thread.RequestStop();
    EXPECT_TRUE(thread.StopRequested());
    EXPECT_FALSE(thread.WaitForStopRequest(0));
    // The second request is still there for this wait. If two requests merged into one, it would
    // block forever; after it both are used up and the next waits time out.
    EXPECT_FALSE(thread.WaitForStopRequest(-1));
    EXPECT_TRUE(thread.WaitForStopRequest(0));
    EXPECT_TRUE(thread.WaitForStopRequest(5));
}

namespace {

// The started fields are atomic because that callback runs on the new thread. The finished fields
// are plain because the test dispatches that signal itself. The main thread's id is taken on
// construction, so the log must be built on the test's thread.
struct SignalLog {
    std::atomic<int> started{0};
    std::atomic<uintptr_t> startedValue{0};
    std::atomic<NSignalReceiver*> startedSender{nullptr};
    std::atomic<bool> startedOnOtherThread{false};
    std::thread::id mainThread = std::this_thread::get_id();
    int finished = 0;
    uintptr_t finishedValue = 0;
    NSignalReceiver* finishedSender = nullptr;
};
// The callbacks capture nothing, so they reach the current test's log through this pointer, which
// must be set before the thread starts.
SignalLog* g_log = nullptr;

class LogReceiver : public NSignalReceiver {};

} // namespace

TEST(Thread, StartedSignalIsCalledOnTheThreadAndFinishedIsPostedToTheOwner) {
    SignalLog log;
    g_log = &log;
    LogReceiver receiver;
    NSignalReceiver owner;
    {
        CountingThread thread;
        thread.StartedSignal().Connect(
            &receiver, 5, [](NSignalReceiver* context, uint32_t user, const NSignalEvent* event) {
                // The number given to Connect comes back with each call: 5 for started, 6 for
                // finished.
                EXPECT_EQ(user, 5u);
                EXPECT_NE(context, nullptr);
                ++g_log->started;
                g_log->startedValue = event->value;
                g_log->startedSender = event->sender;
                g_log->startedOnOtherThread = std::this_thread::get_id() != g_log->mainThread;
            });
        thread.FinishedSignal().Connect(&receiver, 6,
                                        [](NSignalReceiver*, uint32_t, const NSignalEvent* event) {
                                            ++g_log->finished;
                                            g_log->finishedValue = event->value;
                                            g_log->finishedSender = event->sender;
                                        });
        thread.SetOwner(&owner);
        thread.Start();
        Until([&] { return thread.GetState() != NThread::kRunning; });
        int32_t exitCode = 0;
        // Leaving the running state shows only that the body returned; the finished event is
        // posted after that. The exit code shows that the thread has ended, so the post is done.
        Until([&] { return thread.GetExitCode(&exitCode); });
        EXPECT_EQ(log.started.load(), 1);
        EXPECT_EQ(log.startedValue.load(), reinterpret_cast<uintptr_t>(&thread));
        EXPECT_EQ(log.startedSender.load(), nullptr);
        EXPECT_TRUE(log.startedOnOtherThread.load());
        // Posted, not called: the receivers get it when the signal is dispatched.
        EXPECT_EQ(log.finished, 0);
        ASSERT_EQ(thread.FinishedSignal().GetEventCount(), 1);
        thread.FinishedSignal().Dispatch();
        EXPECT_EQ(log.finished, 1);
        EXPECT_EQ(log.finishedValue, reinterpret_cast<uintptr_t>(&thread));
        EXPECT_EQ(log.finishedSender, &owner);
    }
    g_log = nullptr;
}

TEST(Thread, FinishedIsNotPostedWithoutOwner) {
    NSignalReceiver receiver;
    CountingThread thread;
    // With a receiver connected, the absent owner is what keeps the event from being queued.
    thread.FinishedSignal().Connect(&receiver, 0,
                                    [](NSignalReceiver*, uint32_t, const NSignalEvent*) {});
    thread.Start();
    int32_t exitCode = 0;
    Until([&] { return thread.GetExitCode(&exitCode); });
    EXPECT_EQ(thread.FinishedSignal().GetEventCount(), 0);
}

TEST(Thread, AutoDeleteObjectIsDeletedByItsThread) {
    std::atomic<int> destroyed{0};
    auto* thread = new LoopingThread(nullptr, &destroyed);
    thread->SetAutoDelete(true);
    // If this request survived Start, the body would be skipped and never report itself.
    thread->RequestStop(); // cleared by Start
    thread->Start();
    Until([&] { return thread->inBody.load(); });
    thread->RequestStop();
    Until([&] { return destroyed.load() == 1; });
}

TEST(Thread, DestructorStopsAndWaitsForTheThread) {
    std::atomic<int> destroyed{0};
    std::atomic<bool>* unwound;
    {
        LoopingThread thread(nullptr, &destroyed);
        thread.Start();
        Until([&] { return thread.inBody.load(); });
        // The body does not end by itself and the test sends no stop request, so leaving the scope
        // depends on the destructor's own request.
        EXPECT_FALSE(thread.Wait(10));
        unwound = &thread.unwound;
        EXPECT_FALSE(unwound->load());
    }
    EXPECT_EQ(destroyed.load(), 1);
}

namespace {

class CountingDestroyed : public NThread {
public:
    // Points to a counter outside the object, so the test can read it after the object is
    // destroyed. It has to be set before Start.
    std::atomic<int>* runs = nullptr;

protected:
    int32_t Run() override {
        ++*runs;
        return 0;
    }
};

} // namespace

TEST(Thread, DestructorWaitsForAThreadPastItsBody) {
    // The body has returned (the state is its result), but the thread still
    // posts the finished event through the object, held up here by the
    // library lock: destroying the object must wait for the thread.
    NSignalReceiver owner;
    auto* thread = new NThread;
    thread->SetOwner(&owner);
    thread->FinishedSignal().Connect(&owner, 0,
                                     [](NSignalReceiver*, uint32_t, const NSignalEvent*) {});
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        NLibraryLock lock;
        locked = true;
        Until([&] { return release.load(); });
        // Keeps the library lock for another 30 ms after the release, so that the delete below
        // normally begins while the thread is still held up in its post.
        SleepMs(30);
    });
    Until([&] { return locked.load(); });
    thread->Start();
    // From here the body's result is in the state, so the destructor cannot judge from the state
    // alone whether the thread is still using the object.
    Until([&] { return thread->GetState() != NThread::kRunning; });
    release = true;
    delete thread;
    holder.join();
}

namespace {

class SlowFinishThread : public NThread {
public:
    std::atomic<bool> done{false};

protected:
    void OnFinished() override {
        SleepMs(30);
        // Set at the very end of the slow callback, so a Wait that returned too early would find
        // it false.
        done = true;
    }
};

} // namespace

TEST(Thread, WaitAfterTheBodyReturnedWaitsForOnFinished) {
    SlowFinishThread thread;
    thread.Start();
    Until([&] { return thread.GetState() != NThread::kRunning; });
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_TRUE(thread.done.load());
    EXPECT_EQ(thread.GetState(), 0); // not reset
    EXPECT_TRUE(thread.HasThread());
}

TEST(Thread, CreatedButNeverStartedThreadNeverRuns) {
    std::atomic<int> runs{0};
    {
        CountingDestroyed thread;
        thread.runs = &runs;
        thread.Create();
        EXPECT_TRUE(thread.HasThread());
        EXPECT_EQ(thread.GetState(), NThread::kIdle);
        thread.Create(); // a held thread is kept
        // Gives a thread that was wrongly let run the time to show up in the count.
        SleepMs(10);
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(Thread, KillEndsABodyAtItsNextSleepAndUnwindsIt) {
    NMutex held;
    LoopingThread thread(&held);
    thread.Start();
    Until([&] { return thread.inBody.load(); });
    // Acquire returns true when the time runs out, so this checks that the mutex could not be had.
    EXPECT_TRUE(held.Acquire(0)); // taken by the body
    thread.Kill();
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_FALSE(thread.HasThread());
    // Can be read at once, because Kill returns only after the thread has ended and its stack has
    // unwound.
    EXPECT_TRUE(thread.unwound.load());
    // The body's guard gave the mutex back as its stack unwound.
    EXPECT_FALSE(held.Acquire(0));
    held.Release();
    thread.Kill(); // idle: nothing
    // The object can run again.
    thread.Start();
    // May land before the body or in it; the thread ends either way, so the wait succeeds.
    thread.RequestStop();
    EXPECT_TRUE(thread.Wait(-1));
}

TEST(Thread, KillEndsABodyBlockedInAWait) {
    CountingThread thread;
    thread.waitForStop = true;
    thread.Start();
    Until([&] { return thread.runs.load() == 1; });
    // The run is counted before the body starts to wait, so this pause lets it get from the count
    // into the blocking wait.
    SleepMs(5);
    thread.Kill();
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_EQ(thread.finished.load(), 0); // killed before OnFinished
}

namespace {

// Waits to write a lock that the test reads.
class WriterThread : public NThread {
public:
    explicit WriterThread(NReadWriteLock& lock) : m_lock(lock) {}
    // The body uses members of this class, which are gone by the time the base destructor runs, so
    // the wait has to happen here. It sends no stop request: the body ends by getting the lock or
    // by a kill, and after a kill there is nothing left to wait for.
    ~WriterThread() override { Wait(-1); }
    std::atomic<bool> arrived{false};

protected:
    int32_t Run() override {
        // Set before the lock is tried, so it says only that the writer is about to wait, not that
        // it is queued.
        arrived = true;
        NWriteLockGuard write(m_lock);
        return 0;
    }

private:
    NReadWriteLock& m_lock;
};

// Whether a thread that holds nothing can read now.
bool CanRead(NReadWriteLock& lock, int32_t milliseconds) {
    bool read = false;
    // A thread of its own is used because the calling test already holds a read lock and would not
    // stand for a newcomer. The join makes the plain result readable afterwards. ReadLock returns
    // false on success, hence the negation.
    std::thread([&] {
        read = !lock.ReadLock(milliseconds);
        if (read)
            lock.ReleaseRead();
    }).join();
    return read;
}

} // namespace

TEST(Thread, KilledWaitingWriterLeavesTheReadWriteLockUsable) {
    for (int round = 0; round < 20; ++round) {
        NReadWriteLock lock;
        ASSERT_FALSE(lock.ReadLock(0));
        WriterThread writer(lock);
        writer.Start();
        // The test's own read lock does not keep other readers out, so a refused newcomer shows
        // that the writer is queued and holding new readers off. Only then does the kill hit a
        // waiting writer.
        Until([&] { return writer.arrived.load() && !CanRead(lock, 0); });
        writer.Kill();
        // A waiting entry left behind by the killed writer would keep this reader out for the full
        // ten seconds.
        EXPECT_TRUE(CanRead(lock, 10000)) << "round " << round;
        lock.ReleaseRead();
        // With the test's own read lock released, no record may remain, neither the writer's nor a
        // reader's.
        EXPECT_EQ(lock.GetRecordCount(), 0);
    }
}

namespace {

// Swallows what its first sleeps throw, a kill among them, then sleeps on.
class SwallowingThread : public NThread {
public:
    std::atomic<int> swallowed{0};
    std::atomic<bool> inBody{false};

protected:
    int32_t Run() override {
        inBody = true;
        while (swallowed == 0) {
            try {
                SleepMs(1);
            } catch (...) {
                // Ends the first loop, so just one exception is swallowed; the sleeps after it
                // stand outside the try block.
                ++swallowed;
            }
        }
        // Never looks at the stop request, so only a kill can end this body.
        for (;;)
            SleepMs(1);
    }
};

} // namespace

TEST(Thread, KillEndsABodyThatSwallowsItAtTheNextSleep) {
    SwallowingThread thread;
    thread.Start();
    Until([&] { return thread.inBody.load(); });
    // Returns only when the thread has ended, so the kill must strike again at a sleep after the
    // swallowed one.
    thread.Kill();
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_GE(thread.swallowed.load(), 1);
}

namespace {

class SelfKillingThread : public NThread {
public:
    std::atomic<bool> afterKill{false};

protected:
    int32_t Run() override {
        Kill();
        afterKill = true;
        // Differs from the -1 of a kill, so the exit code shows whether the body went on after
        // killing itself.
        return 4;
    }
};

} // namespace

TEST(Thread, AThreadThatKillsItselfEndsAtOnce) {
    SelfKillingThread thread;
    thread.Start();
    int32_t exitCode = 0;
    Until([&] { return thread.GetExitCode(&exitCode); });
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(thread.afterKill.load());
    // Nothing after the kill ran, so the object still records its thread.
    EXPECT_EQ(thread.GetState(), NThread::kRunning);
    // Finds a running state with an ended thread, and so does the reset that the kill on the own
    // thread left undone.
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
}

TEST(Thread, KillDeletesAnAutoDeleteObject) {
    std::atomic<int> destroyed{0};
    auto* thread = new LoopingThread(nullptr, &destroyed);
    thread->SetAutoDelete(true);
    thread->Start();
    Until([&] { return thread->inBody.load(); });
    thread->Kill();
    // Checked without polling: Kill deletes the object before it returns, and the pointer is dead
    // from then on.
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Thread, WaitWhileModulesUnloadKillsInstead) {
    LoopingThread thread;
    thread.Start();
    Until([&] { return thread.inBody.load(); });
    // Set only once the body runs, and the old value is kept because the flag is shared by the
    // whole process.
    const bool before = NModulesUnloading.exchange(true);
    // No stop request is sent and the wait has no limit, so it can return only because it kills
    // the thread.
    EXPECT_TRUE(thread.Wait(-1));
    NModulesUnloading = before;
    EXPECT_EQ(thread.GetState(), NThread::kIdle);
    EXPECT_TRUE(thread.unwound.load());
}

#ifndef __SANITIZE_THREAD__
namespace {

class CrashingThread : public NThread {
protected:
    int32_t Run() override {
#ifdef _WIN32
        *static_cast<volatile int*>(nullptr) = 1; // an access violation
#else
        // raise delivers the signal to the calling thread, so it strikes inside the guard around
        // this body. SIGFPE is signal 8, the code in the expected text.
        std::raise(SIGFPE);
#endif
        // Unlike -1, this would show that the body had carried on after the exception.
        return 5;
    }
};

#ifdef _WIN32
const char kCrashText[] = "An exception has occurred in the application, code c0000005.";
#else
const char kCrashText[] = "An exception has occurred in the application, code 8.";
#endif

} // namespace

TEST(Thread, SystemExceptionInBodyShowsCrashMessageAndGivesMinusOne) {
    CrashingThread thread;
    // Capturing begins before the start and stops after the exit code is there, because the
    // message is written on the crashing thread.
    testing::internal::CaptureStderr();
    thread.Start();
    int32_t exitCode = 0;
    Until([&] { return thread.GetExitCode(&exitCode); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, -1);
    EXPECT_NE(err.find(kCrashText), std::string::npos) << err;
}
#endif

TEST(ThreadPriority, NamesAndSystemLevels) {
    struct Case {
        NThreadPriority priority;
        const char* name;
        int32_t system;
    };
    const Case cases[] = {
        {NThreadPriority::Idle, "Idle", -15},        {NThreadPriority::Lowest, "Lowest", -2},
        {NThreadPriority::Low, "Low", -1},           {NThreadPriority::Normal, "Normal", 0},
        {NThreadPriority::High, "High", 1},          {NThreadPriority::Highest, "Highest", 2},
        {NThreadPriority::Critical, "Critical", 15},
    };
    // Checks the name in both directions, so a level stored as text is read back as the same
    // level.
    for (const Case& c : cases) {
        EXPECT_EQ(NThread::PriorityToName(c.priority).ToUtf8(), c.name);
        EXPECT_EQ(NThread::PriorityToSystem(c.priority), c.system);
        EXPECT_EQ(NThread::PriorityFromName(NString(c.name)), c.priority);
    }
    EXPECT_EQ(NThread::PriorityFromName("highest"_ns), NThreadPriority::Highest);
    // The two escaped bytes are an accented capital O in UTF-8; folding the accent and ignoring
    // case leaves "normal".
    EXPECT_EQ(NThread::PriorityFromName(U("N\xC3\x93RMAL")), NThreadPriority::Normal);
    EXPECT_EQ(NThread::PriorityFromName(""_ns), NThreadPriority::Idle);
    // An unknown name gives the weakest level, not Normal.
    EXPECT_EQ(NThread::PriorityFromName("Realtime"_ns), NThreadPriority::Idle);
}

TEST(ThreadPriority, SetPriorityCreatesTheThreadSuspendedAndStartResumesIt) {
    NLIB_LINUX_ONLY("reads nice values");
    CountingThread thread;
    thread.SetPriority(NThreadPriority::Idle);
    EXPECT_TRUE(thread.HasThread());
    SleepMs(10);
    // The priority call had to create a thread to act on, but that thread stays suspended until
    // Start.
    EXPECT_EQ(thread.runs.load(), 0);
    thread.Start();
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.runs.load(), 1);
    // Idle is the weakest level, nice 15 on this system.
    EXPECT_EQ(thread.nice.load(), 15);
}

TEST(ThreadPriority, SetCurrentPriorityChangesTheCallingThreadOnly) {
    NLIB_LINUX_ONLY("reads nice values");
    // The run may itself be started with a nice value (under `nice`): this
    // thread keeps whatever it had.
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::atomic<int> nice{-100};
    std::thread other([&] {
        NThread::SetCurrentPriority(NThreadPriority::Lowest);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    other.join();
    // Lowering the nice value usually needs privileges: from 0 to 2 is open to any user, from 5 to
    // 2 is not. The result is therefore checked only where the change is allowed.
    if (before <= 2 || geteuid() == 0) {
        EXPECT_EQ(nice.load(), 2);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), before);
}
