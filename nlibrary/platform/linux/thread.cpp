#include "nlibrary/platform/thread.h"

#include "nlibrary/platform/linux/waiter.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/wait.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

// A kill is a request that the thread itself carries out at its next kill
// point by throwing NPlatformThreadKilled: stopping a thread at an arbitrary
// instruction would leave locks held and memory torn, and a pthread
// cancellation would abort the process where a catch (...) swallows it.

struct NPlatformThread {
    std::mutex mutex;
    std::condition_variable changed;
    NPlatformThreadRoutine routine = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    NPlatformParker* parker = nullptr; // where the thread blocks in its waits
    pid_t tid = 0;
    bool resumed = false;
    bool closed = false;
    bool ended = false;
    bool claimed = false;
    bool killRequested = false;
    std::atomic<bool> kill{false}; // the same, for readers that hold other locks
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
    if (last)
        delete thread;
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
            thread->changed.notify_all();
        }
        t_self = nullptr;
        Release(thread);
    }
};

void* Trampoline(void* argument) {
    auto* thread = static_cast<NPlatformThread*>(argument);
    bool run;
    {
        std::unique_lock<std::mutex> lock(thread->mutex);
        thread->tid = gettid();
        thread->parker = NPlatformCurrentParker();
        thread->changed.notify_all();
        thread->changed.wait(
            lock, [&] { return thread->resumed || thread->closed || thread->killRequested; });
        run = thread->resumed && !thread->killRequested;
    }
    Ending ending{thread};
    if (!run)
        return nullptr;
    t_self = thread;
    try {
        ending.code = thread->routine(thread->argument);
    } catch (const NPlatformThreadKilled&) {
        // The exit code is the kill's.
    } catch (...) {
        ending.code = -1;
    }
    return nullptr;
}

// The system levels map onto nice values the other way round, within the
// range that Linux accepts.
int NiceOf(int32_t priority) {
    return std::clamp(-priority, -20, 19);
}

} // namespace

NPlatformThread* NPlatformCreateThread(NPlatformThreadRoutine routine, void* argument) {
    auto* thread = new NPlatformThread;
    thread->routine = routine;
    thread->argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int error = pthread_create(&thread->thread, &attributes, Trampoline, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete thread;
        NPlatformSetLastError(error);
        return nullptr;
    }
    // The priority setters need the thread's id before it first runs.
    std::unique_lock<std::mutex> lock(thread->mutex);
    thread->changed.wait(lock, [&] { return thread->tid != 0; });
    return thread;
}

void NPlatformResumeThread(NPlatformThread* thread) {
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->resumed = true;
    thread->changed.notify_all();
}

bool NPlatformWaitThread(NPlatformThread* thread, int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(thread->mutex);
    auto ended = [&] { return thread->ended; };
    if (milliseconds == -1)
        thread->changed.wait(lock, ended);
    else if (milliseconds != 0)
        thread->changed.wait_for(
            lock, std::chrono::milliseconds(static_cast<uint32_t>(milliseconds)), ended);
    return thread->ended;
}

bool NPlatformTerminateThread(NPlatformThread* thread, int32_t exitCode) {
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (thread->ended)
            return true;
        if (thread->claimed)
            return false;
        thread->killRequested = true;
        thread->kill = true;
        thread->killCode = exitCode;
        thread->changed.notify_all();    // a sleep, or the gate of a suspended thread
        NPlatformUnpark(thread->parker); // a wait for a waitable object
    }
    // A thread that kills itself ends here; nothing after the kill runs.
    if (thread == t_self)
        NPlatformThrowKilled();
    std::unique_lock<std::mutex> lock(thread->mutex);
    thread->changed.wait(lock, [&] { return thread->ended; });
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
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (--thread->handles == 0) {
            thread->closed = true;
            thread->changed.notify_all();
        }
    }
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
    return self && self->kill.load() && std::uncaught_exceptions() == 0;
}

void NPlatformThrowKilled() {
    throw NPlatformThreadKilled{};
}

bool NPlatformSleepKillable(uint32_t milliseconds) {
    NPlatformThread* self = t_self;
    if (!self || std::uncaught_exceptions() != 0)
        return false;
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        self->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&] { return self->killRequested; });
    }
    if (NPlatformKillPending())
        NPlatformThrowKilled();
    return true;
}

bool NPlatformSetThreadPriority(NPlatformThread* thread, int32_t priority) {
    // Under the lock the thread cannot finish, so its id is not yet reused.
    std::lock_guard<std::mutex> lock(thread->mutex);
    if (thread->ended)
        return true;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), NiceOf(priority)) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

bool NPlatformSetCurrentThreadPriority(int32_t priority) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceOf(priority)) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}
