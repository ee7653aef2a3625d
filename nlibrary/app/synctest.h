// SyncSelfTest: a diagnostic of the library's locks and threads. Four threads
// hammer one lock at once while the test prints, to the console of the module
// registered under the empty name, how often the lock passed from one thread
// to another. Four passes run: with and without random 1 ms sleeps inside the
// lock, and with and without the threads writing their index on every step.
//
// The module under the empty name must exist (NGetModuleInstance). The lock
// must stay alive for the whole call; with twice set it is taken a second
// time inside the first, so it must be re-entrant (a mutex or critical
// section). Nothing else may draw from the shared pseudo-random state while
// the test runs: the threads draw from it under the lock. Each pass runs on
// four new thread objects.
//
//   NCriticalSection section;
//   SyncSelfTest(&section, true);
#pragma once

#include "nlibrary/core/lock.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/thread.h"

#include <cstdint>

// One of the four hammering threads.
class NSyncTestThread : public NThread {
public:
    NSyncTestThread() = default;
    // Stops and waits here: the body uses the members below.
    ~NSyncTestThread() override;

    NLock* m_firstLock = nullptr;
    // Taken inside the first; null takes nothing.
    NLock* m_secondLock = nullptr;
    int32_t m_index = 0;
    // Written by every thread while it holds the first lock.
    int32_t* m_lastHolder = nullptr;
    // Incremented by every thread while it holds the first lock.
    int32_t* m_counter = nullptr;
    // How often this thread found another thread's index as the last holder.
    int32_t m_switches = 0;
    bool m_sleep = false;
    bool m_text = false;
    // Where the text flag writes; set by SyncSelfTest.
    NStream* m_console = nullptr;

protected:
    int32_t Run() override;
};

// Runs the four passes on the lock (see above). Returns the shared counter,
// which equals 4 x 4 x 1000 x 100 when the lock protects it.
int32_t SyncSelfTest(NLock* lock, bool twice);
