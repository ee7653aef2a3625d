#include "nlibrary/platform/thread.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/wait.h"
#include "nlibrary/platform/windows/threadself.h"
#include "nlibrary/platform/windows/wide.h"

#include <exception>
#include <mutex>

// Threads are the system's own (CreateThread, suspended until resumed). A
// kill is a request that the thread carries out at its next kill point by
// throwing NPlatformThreadKilled, as the layer's contract says: stopping a
// thread at an arbitrary instruction (TerminateThread) would leave locks
// held, the heap's among them, and memory torn.

struct NPlatformThread {
    std::mutex mutex;
    HANDLE thread = nullptr;
    HANDLE killEvent = nullptr;  // set by a kill
    HANDLE endedEvent = nullptr; // set when the routine has ended
    NPlatformThreadRoutine routine = nullptr;
    void* argument = nullptr;
    bool resumed = false;
    bool closed = false;
    bool ended = false;
    bool claimed = false;
    bool killRequested = false;
    int32_t exitCode = 0;
    int32_t killCode = -1;
    int references = 2; // the handles and the thread itself
    int handles = 1;
};

namespace {

thread_local NPlatformThread* t_self = nullptr;

void Release(NPlatformThread* thread) {
    bool last;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        last = --thread->references == 0;
    }
    if (last) {
        CloseHandle(thread->thread);
        CloseHandle(thread->killEvent);
        CloseHandle(thread->endedEvent);
        delete thread;
    }
}

// Runs when the routine has ended, returned or unwound by a kill.
struct Ending {
    NPlatformThread* thread;
    int32_t code = 0;
    ~Ending() {
        {
            std::lock_guard<std::mutex> lock(thread->mutex);
            thread->ended = true;
            thread->exitCode = thread->killRequested ? thread->killCode : code;
        }
        SetEvent(thread->endedEvent);
        t_self = nullptr;
        Release(thread);
    }
};

DWORD WINAPI Trampoline(void* argument) {
    auto* thread = static_cast<NPlatformThread*>(argument);
    bool run;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        run = thread->resumed && !thread->killRequested;
    }
    Ending ending{thread};
    if (!run)
        return 0;
    t_self = thread;
    try {
        ending.code = thread->routine(thread->argument);
    } catch (const NPlatformThreadKilled&) {
        // The exit code is the kill's.
    } catch (...) {
        ending.code = -1;
    }
    return static_cast<DWORD>(ending.code);
}

// Lets the suspended system thread go, once.
void Start(NPlatformThread* thread) {
    ResumeThread(thread->thread);
}

} // namespace

HANDLE NCurrentKillEvent() {
    return t_self ? t_self->killEvent : nullptr;
}

NPlatformThread* NPlatformCreateThread(NPlatformThreadRoutine routine, void* argument) {
    auto* thread = new NPlatformThread;
    thread->routine = routine;
    thread->argument = argument;
    thread->killEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread->endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (thread->killEvent && thread->endedEvent)
        thread->thread = CreateThread(nullptr, 0, Trampoline, thread, CREATE_SUSPENDED, nullptr);
    if (!thread->thread) {
        NRecordSystemError();
        if (thread->killEvent)
            CloseHandle(thread->killEvent);
        if (thread->endedEvent)
            CloseHandle(thread->endedEvent);
        delete thread;
        return nullptr;
    }
    return thread;
}

void NPlatformResumeThread(NPlatformThread* thread) {
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (thread->resumed || thread->closed || thread->killRequested)
            return;
        thread->resumed = true;
    }
    Start(thread);
}

bool NPlatformWaitThread(NPlatformThread* thread, int32_t milliseconds) {
    const DWORD timeout = milliseconds == -1 ? INFINITE : static_cast<DWORD>(milliseconds);
    return WaitForSingleObject(thread->endedEvent, timeout) == WAIT_OBJECT_0;
}

bool NPlatformTerminateThread(NPlatformThread* thread, int32_t exitCode) {
    bool start;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (thread->ended)
            return true;
        if (thread->claimed)
            return false;
        thread->killRequested = true;
        thread->killCode = exitCode;
        // A thread that never ran is let go so that it ends without its routine.
        start = !thread->resumed && !thread->closed;
        thread->resumed = true;
    }
    SetEvent(thread->killEvent);
    // A thread that kills itself ends here; nothing after the kill runs.
    if (thread == t_self)
        NPlatformThrowKilled();
    if (start)
        Start(thread);
    WaitForSingleObject(thread->endedEvent, INFINITE);
    return true;
}

bool NPlatformThreadExitCode(NPlatformThread* thread, int32_t* exitCode) {
    std::lock_guard<std::mutex> lock(thread->mutex);
    if (!thread->ended)
        return false;
    *exitCode = thread->exitCode;
    return true;
}

NPlatformThread* NPlatformDuplicateThread(NPlatformThread* thread) {
    std::lock_guard<std::mutex> lock(thread->mutex);
    ++thread->handles;
    ++thread->references;
    return thread;
}

void NPlatformCloseThread(NPlatformThread* thread) {
    if (!thread)
        return;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (--thread->handles == 0) {
            start = !thread->resumed && !thread->killRequested && !thread->closed;
            thread->closed = true;
        }
    }
    // A thread never resumed runs only to end without its routine.
    if (start)
        Start(thread);
    Release(thread);
}

bool NPlatformClaimThreadEnd() {
    NPlatformThread* self = t_self;
    if (!self)
        return true;
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->killRequested)
        return false;
    self->claimed = true;
    return true;
}

bool NPlatformKillPending() {
    NPlatformThread* self = t_self;
    return self && WaitForSingleObject(self->killEvent, 0) == WAIT_OBJECT_0 &&
           std::uncaught_exceptions() == 0;
}

void NPlatformThrowKilled() {
    throw NPlatformThreadKilled{};
}

bool NPlatformSleepKillable(uint32_t milliseconds) {
    NPlatformThread* self = t_self;
    if (!self || std::uncaught_exceptions() != 0)
        return false;
    WaitForSingleObject(self->killEvent, milliseconds);
    if (NPlatformKillPending())
        NPlatformThrowKilled();
    return true;
}

bool NPlatformSetThreadPriority(NPlatformThread* thread, int32_t priority) {
    if (!SetThreadPriority(thread->thread, priority))
        return NRecordSystemError();
    return true;
}

bool NPlatformSetCurrentThreadPriority(int32_t priority) {
    if (!SetThreadPriority(GetCurrentThread(), priority))
        return NRecordSystemError();
    return true;
}
