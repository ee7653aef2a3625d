// The platform layer for threads: a thread created suspended and resumed on
// request, a timed wait for its end, its priority and the hard kill.
//
// A handle stays valid until it is closed, once, whether or not the thread
// still runs; closing the handle of a thread that was never resumed ends that
// thread without running its routine.
//
// A kill takes effect at fixed points: a killed thread ends at its next
// blocking wait for a waitable object or its next sleep, where the kill is
// thrown as NPlatformThreadKilled and unwinds the stack, so that scoped
// guards give their locks back; until then it runs on, and the killer
// waits. A body that swallows the kill (catch (...)) meets it again at its
// next such point, and one that swallows it at every point is never killed.
// No kill is thrown while the thread is unwinding already; a destructor that
// waits or sleeps while a kill arrives ends the process.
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
// A thread that kills itself ends at once: the call throws NPlatformThreadKilled.
bool NPlatformTerminateThread(NPlatformThread* thread, int32_t exitCode);
// The exit code of an ended thread; false while it has not ended.
bool NPlatformThreadExitCode(NPlatformThread* thread, int32_t* exitCode);
// Another handle to the same thread, closed on its own; the thread counts as
// closed (a never-resumed one then ends unrun) once its last handle is.
NPlatformThread* NPlatformDuplicateThread(NPlatformThread* thread);
void NPlatformCloseThread(NPlatformThread* thread);

// Called on a thread that is about to end by itself: from now on it cannot be
// killed. False when a kill has already been asked for.
bool NPlatformClaimThreadEnd();

// What a kill point throws on a thread being killed; the thread's start
// routine catches it.
struct NPlatformThreadKilled {};
// True on a thread of this layer whose kill has been asked for, while it is
// not unwinding already: a kill point then throws NPlatformThreadKilled.
bool NPlatformKillPending();
[[noreturn]] void NPlatformThrowKilled();
// Sleeps the calling thread of this layer so that a kill wakes it (and is
// then thrown); false, without sleeping, on any other thread.
bool NPlatformSleepKillable(uint32_t milliseconds);

// Priorities in the system's levels: -15 idle, -2 .. 2 around 0 normal, 15
// time-critical. False when the system refuses.
bool NPlatformSetThreadPriority(NPlatformThread* thread, int32_t priority);
bool NPlatformSetCurrentThreadPriority(int32_t priority);
