#include "nlibrary/app/synctest.h"

#include "nlibrary/app/module.h"
#include "nlibrary/core/array.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"

namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kSteps = 1000;
constexpr int32_t kInnerSteps = 100;

const NString& Hyphens() {
    static const NString line("-------------------------------------------------"_ns);
    return line;
}

// The console stream is not safe for writes from several threads at once, so
// the threads' index output takes this lock of its own (never the lock under
// test, whose hand-overs are what the test counts).
NCriticalSection consoleLock;

} // namespace

NSyncTestThread::~NSyncTestThread() {
    RequestStop();
    Wait(-1);
}

int32_t NSyncTestThread::Run() {
    SleepMs(100);
    m_switches = 0;
    NArray<int32_t> draws;
    for (int32_t step = 0; step < kSteps; ++step) {
        if (m_text && m_console) {
            NLockGuard console(&consoleLock, -1);
            m_console->WriteString(NString::FromInt(m_index));
        }
        NLockGuard first(m_firstLock, -1);
        if (*m_lastHolder != m_index)
            ++m_switches;
        *m_lastHolder = m_index;
        draws.Append(static_cast<int32_t>(NRandomDraw() % 100));
        NLockGuard second(m_secondLock, -1);
        NQuickSort(draws, 0, draws.Count() - 1, [](int32_t a, int32_t b) { return a - b; });
        for (int32_t i = 0; i < kInnerSteps; ++i) {
            ++*m_counter;
            if (m_sleep && NRandomDraw() % 100 == 0)
                SleepMs(1);
            *m_lastHolder = m_index;
        }
        // The guards release the second lock, then the first.
    }
    return 0;
}

int32_t SyncSelfTest(NLock* lock, bool twice) {
    NStream& console = NGetModuleInstance(NString())->Console();
    // Starts as no thread's index, so that each thread's first turn counts
    // the same way whichever thread comes first.
    int32_t lastHolder = -1;
    int32_t counter = 0;
    NSyncTestThread threads[kThreads];
    for (int32_t text = 0; text < 2; ++text) {
        for (int32_t sleep = 0; sleep < 2; ++sleep) {
            console.WriteLine(Hyphens());
            console.WriteLine(NFormat(tr("STARTING SYNC TEST, sleep {0}, text {1}"_ns))
                                  .Arg(static_cast<int64_t>(sleep))
                                  .Arg(static_cast<int64_t>(text))
                                  .GetText());
            for (int32_t i = 0; i < kThreads; ++i) {
                NSyncTestThread& thread = threads[i];
                thread.m_firstLock = lock;
                if (twice)
                    thread.m_secondLock = lock;
                thread.m_index = i;
                thread.m_lastHolder = &lastHolder;
                thread.m_counter = &counter;
                thread.m_sleep = sleep != 0;
                thread.m_text = text != 0;
                thread.m_console = &console;
                thread.Start();
            }
            for (NSyncTestThread& thread : threads)
                thread.Wait(-1);
            console.WriteLine(NString());
            console.WriteLine(Hyphens());
            console.WriteLine("From different:"_ns);
            for (const NSyncTestThread& thread : threads)
                console.WriteLine("    "_ns + NString::FromInt(thread.m_switches));
        }
    }
    return counter;
}
