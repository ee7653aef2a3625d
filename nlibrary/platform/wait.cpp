/*
 * Semaphores and owner-tracking mutexes that a thread can wait for singly or in pairs, plus
 * critical sections, sleeping, ticks and thread-local slots. A wait tests its objects under the
 * shared lock, blocks until they can all be taken, the time runs out or a kill is pending, and
 * takes them before unlocking. Releases change the counts under that lock and wake the waiters to
 * test again. A mutex and its owner's ThreadState point at each other, so both are updated
 * together.
 */
#include "nlibrary/platform/wait.h"

#include "nlibrary/platform/thread.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace {

struct ThreadState;

// Every waitable object lives under one mutex and one condition variable, so
// a wait for two objects sees and takes both in one step.
struct WaitState {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t waiters = 0;
};

// Never destroyed: threads may still end (and abandon mutexes) during exit.
WaitState& State() {
    static WaitState* state = new WaitState;
    return *state;
}

} // namespace

struct NPlatformWaitable {
    bool isMutex = false;
    int32_t count = 0; // semaphore: free units; mutex: levels held by the owner
    int32_t maximum = 0;
    ThreadState* owner = nullptr;
    bool abandoned = false;
};

namespace {

// The mutexes a thread owns, abandoned when the thread ends.
struct ThreadState {
    std::vector<NPlatformWaitable*> owned;
    ~ThreadState() {
        WaitState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        for (NPlatformWaitable* mutex : owned) {
            mutex->owner = nullptr;
            mutex->count = 0;
            mutex->abandoned = true;
        }
        owned.clear();
        state.changed.notify_all();
    }
};

ThreadState& Self() {
    thread_local ThreadState self;
    return self;
}

// Call with the lock held. A mutex also counts as free to its own owner, so re-entry never blocks;
// self may be null only for a semaphore.
bool CanTake(const NPlatformWaitable* object, const ThreadState* self) {
    if (object->isMutex)
        return object->owner == nullptr || object->owner == self;
    return object->count > 0;
}

// Takes the object; true when it was an abandoned mutex.
bool Take(NPlatformWaitable* object, ThreadState* self) {
    if (!object->isMutex) {
        --object->count;
        return false;
    }
    if (object->owner == self) {
        ++object->count;
        return false;
    }
    object->owner = self;
    object->count = 1;
    self->owned.push_back(object);
    const bool abandoned = object->abandoned;
    object->abandoned = false;
    return abandoned;
}

void Forget(ThreadState* owner, NPlatformWaitable* mutex) {
    auto& owned = owner->owned;
    owned.erase(std::remove(owned.begin(), owned.end(), mutex), owned.end());
}

NWaitResult WaitFor(NPlatformWaitable* a, NPlatformWaitable* b, int32_t milliseconds) {
    // The same object twice is refused: a semaphore with count 1 would pass both tests in ready
    // and then be taken down to -1.
    if (!a || a == b)
        return NWaitResult::Failed;
    ThreadState* self = (a->isMutex || (b && b->isMutex)) ? &Self() : nullptr;
    WaitState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    auto ready = [&] { return CanTake(a, self) && (!b || CanTake(b, self)); };
    if (!ready()) {
        if (milliseconds == 0)
            return NWaitResult::TimedOut;
        // A killed thread may end inside the wait; the count must still drop.
        struct Waiting {
            WaitState& state;
            Waiting(WaitState& state) : state(state) { ++state.waiters; }
            // Runs before the outer lock is released, on return and on a throw alike, so waiters
            // only changes with the mutex held.
            ~Waiting() { --state.waiters; }
        } waiting(state);
        auto wake = [&] { return ready() || NPlatformKillPending(); };
        if (milliseconds == -1) {
            state.changed.wait(lock, wake);
        } else {
            // Negative values other than -1 become long waits through the unsigned cast: -2 gives
            // 4294967294 ms, about 49.7 days. The fixed deadline keeps early wake-ups from
            // extending the wait.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(static_cast<uint32_t>(milliseconds));
            state.changed.wait_until(lock, deadline, wake);
        }
        // Objects that can be taken win over a pending kill. Otherwise the kill is thrown before
        // any Take, so this call leaves nothing held.
        if (!ready()) {
            if (NPlatformKillPending())
                NPlatformThrowKilled();
            return NWaitResult::TimedOut;
        }
    }
    bool abandoned = Take(a, self);
    // Take must run for b even when a was abandoned, so the two results are not joined with a
    // short-circuiting or.
    if (b && Take(b, self))
        abandoned = true;
    return abandoned ? NWaitResult::Abandoned : NWaitResult::Acquired;
}

// Call with the lock held. All waiters are woken because they may want different objects, and a
// single wake-up could reach a thread that still cannot proceed.
void Changed(WaitState& state) {
    if (state.waiters > 0)
        state.changed.notify_all();
}

std::atomic<uint64_t> g_nextThreadId{1};

} // namespace

NPlatformWaitable* NPlatformCreateSemaphore(int32_t initial, int32_t maximum) {
    if (maximum < 1 || initial < 0 || initial > maximum)
        return nullptr;
    auto* object = new NPlatformWaitable;
    object->count = initial;
    object->maximum = maximum;
    return object;
}

NPlatformWaitable* NPlatformCreateMutex() {
    auto* object = new NPlatformWaitable;
    object->isMutex = true;
    return object;
}

void NPlatformCloseWaitable(NPlatformWaitable* object) {
    if (!object)
        return;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Drops the owner's pointer to this mutex; otherwise ~ThreadState would later write into
        // the deleted object.
        if (object->owner)
            Forget(object->owner, object);
    }
    delete object;
}

NWaitResult NPlatformWait(NPlatformWaitable* object, int32_t milliseconds) {
    return WaitFor(object, nullptr, milliseconds);
}

NWaitResult NPlatformWaitBoth(NPlatformWaitable* a, NPlatformWaitable* b, int32_t milliseconds) {
    if (!b)
        return NWaitResult::Failed;
    return WaitFor(a, b, milliseconds);
}

bool NPlatformReleaseSemaphore(NPlatformWaitable* semaphore, int32_t count) {
    if (!semaphore || semaphore->isMutex || count < 1)
        return false;
    WaitState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // All or nothing: with maximum 5 and count 3, a release of 3 fails (3 > 2) and the count stays
    // 3. Subtracting here instead of adding to count avoids overflow.
    if (count > semaphore->maximum - semaphore->count)
        return false;
    semaphore->count += count;
    Changed(state);
    return true;
}

bool NPlatformReleaseSemaphoreIfZero(NPlatformWaitable* semaphore) {
    if (!semaphore || semaphore->isMutex)
        return false;
    WaitState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (semaphore->count != 0)
        return false;
    semaphore->count = 1;
    Changed(state);
    return true;
}

bool NPlatformReleaseMutex(NPlatformWaitable* mutex) {
    if (!mutex || !mutex->isMutex)
        return false;
    ThreadState* self = &Self();
    WaitState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (mutex->owner != self)
        return false;
    if (--mutex->count == 0) {
        mutex->owner = nullptr;
        Forget(self, mutex);
        Changed(state);
    }
    return true;
}

struct NPlatformCriticalSection {
    pthread_mutex_t mutex;
};

NPlatformCriticalSection* NPlatformCreateCriticalSection() {
    auto* section = new NPlatformCriticalSection;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so the holder may enter again and must leave as many times. Blocking here does
    // not go through WaitState, so a kill does not wake it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return section;
}

void NPlatformDeleteCriticalSection(NPlatformCriticalSection* section) {
    if (!section)
        return;
    pthread_mutex_destroy(&section->mutex);
    delete section;
}

void NPlatformEnterCriticalSection(NPlatformCriticalSection* section) {
    pthread_mutex_lock(&section->mutex);
}

bool NPlatformTryEnterCriticalSection(NPlatformCriticalSection* section) {
    return pthread_mutex_trylock(&section->mutex) == 0;
}

void NPlatformLeaveCriticalSection(NPlatformCriticalSection* section) {
    pthread_mutex_unlock(&section->mutex);
}

uint32_t NPlatformTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The 32-bit result wraps to 0 after 4294967296 ms, about 49.7 days; unsigned subtraction of
    // two ticks still gives the elapsed time across one wrap.
    return static_cast<uint32_t>(ms);
}

// Serves changes outside the waitables, such as a kill request, which the waiters' test also
// reads. Taking the lock keeps the wake-up from falling between a waiter's test and its block.
void NPlatformWakeWaiters() {
    WaitState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.changed.notify_all();
}

void NPlatformSleep(uint32_t milliseconds) {
    if (NPlatformSleepKillable(milliseconds))
        return;
    timespec pause{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupting signal leaves the unslept time in pause, so the next round sleeps only the
    // rest.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void NPlatformYield() {
    sched_yield();
}

uint64_t NPlatformUniqueThreadId() {
    thread_local uint64_t id = g_nextThreadId.fetch_add(1);
    return id;
}

uint32_t NPlatformTlsAlloc() {
    pthread_key_t key;
    // No destructor is registered, so a value still set when its thread ends is not freed here.
    if (pthread_key_create(&key, nullptr) != 0)
        return kNoTlsIndex;
    return static_cast<uint32_t>(key);
}

void* NPlatformTlsGet(uint32_t index) {
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool NPlatformTlsSet(uint32_t index, void* value) {
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void NPlatformTlsFree(uint32_t index) {
    pthread_key_delete(static_cast<pthread_key_t>(index));
}
