// The platform layer for threads: a thread created suspended and resumed on
// request, a timed wait for its end, its priority and the hard kill.
//
// A handle stays valid until it is closed, once, whether or not the thread
// still runs; closing the handle of a thread that was never resumed ends that
// thread without running its routine.
//
// A kill takes effect at fixed points: a killed thread ends at its next
// blocking wait for a waitable object or its next sleep, where its stack is
// unwound so that scoped guards release their locks; until then it runs on,
// and the killer waits. Code on such a thread must let that unwinding pass:
// a catch (...) rethrows when NPlatformThreadIsEnding says so, and no
// destructor blocks in a wait or sleeps while a kill may arrive.
#pragma once

#include <cstdint>

struct NPlatformThread;

// The routine's result is the thread's exit code.
using NPlatformThreadRoutine = int32_t (*)(void* argument);

// A new thread, suspended before its routine; null when the system refuses
// (the last error then says why).
NPlatformThread* NPlatformCreateThread(NPlatformThreadRoutine routine, void* argument);
// Lets a suspended thread run its routine; nothing for one that runs already.
void NPlatformResumeThread(NPlatformThread* thread);
// Waits for the routine to end (-1 without limit, 0 only looks); true when it
// has ended. A thread that was never resumed does not end.
bool NPlatformWaitThread(NPlatformThread* thread, int32_t milliseconds);
// Kills the thread with the given exit code and returns once its routine has
// ended; true when it was killed or had ended already. False, with nothing
// done, when the thread has claimed its own end (NPlatformClaimThreadEnd).
bool NPlatformTerminateThread(NPlatformThread* thread, int32_t exitCode);
// The exit code of an ended thread; false while it has not ended.
bool NPlatformThreadExitCode(NPlatformThread* thread, int32_t* exitCode);
void NPlatformCloseThread(NPlatformThread* thread);

// Called on a thread that is about to end by itself: from now on it cannot be
// killed. False when a kill has already been asked for.
bool NPlatformClaimThreadEnd();
// True on a thread whose kill has been asked for.
bool NPlatformThreadIsEnding();
// Marks a stretch in which a thread being killed may end: the platform
// layer opens one around each blocking wait and each sleep, never around a
// wait that need not block.
class NPlatformKillWindow {
public:
    NPlatformKillWindow() noexcept;
    ~NPlatformKillWindow();
    NPlatformKillWindow(const NPlatformKillWindow&) = delete;
    NPlatformKillWindow& operator=(const NPlatformKillWindow&) = delete;

private:
    int m_previous;
};

// Priorities in the system's levels: -15 idle, -2 .. 2 around 0 normal, 15
// time-critical. False when the system refuses.
bool NPlatformSetThreadPriority(NPlatformThread* thread, int32_t priority);
bool NPlatformSetCurrentThreadPriority(int32_t priority);
