#include "nlibrary/platform/wait.h"

#include "nlibrary/platform/linux/waiter.h"
#include "nlibrary/platform/thread.h"

#include <cerrno>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

// Each waitable object keeps its own state in one atomic word and its own
// list of waiters, so unrelated objects never meet. An acquisition that needs
// no wait is one compare-and-swap on the word; a mutex taken again by its
// owner touches no shared memory at all.
//
// The word's low bit is a small lock ("busy"): whoever holds it may change
// the word and the waiter list, and every other change of the word is a
// compare-and-swap from a word without it. A wait for two objects holds both
// busy bits (taken in address order) while it checks and takes both, so it
// takes both or neither. Busy is held for a few instructions only and never
// while blocking.
//
// A waiter links itself into the list of each object it waits for and blocks
// on a futex of its own. A release wakes the first waiter of that object's
// list that has not been woken yet, one per unit given back. A woken waiter
// that still cannot proceed (another thread came first, or the other object
// of its pair is taken) hands the wake on to the next waiter of an object
// that is free, so no wake is lost on a waiter that cannot use it.

// A parker's futex: kLooking while its thread checks or spins, kSleeping
// once it blocks in the system, kWoken after a wake; only a wake of a
// sleeping thread costs a system call.
struct NPlatformParker {
    std::atomic<uint32_t> futex{0};
};

namespace {

constexpr uintptr_t kBusy = 1;    // the word and the waiter list are being changed
constexpr uintptr_t kWaiters = 2; // the waiter list is not empty
constexpr uintptr_t kFlags = kBusy | kWaiters;
constexpr uintptr_t kUnit = 4; // one unit of a semaphore's count

constexpr uint32_t kLooking = 0;
constexpr uint32_t kWoken = 1;
constexpr uint32_t kSleeping = 2;

struct WaitNode;

// A waiter's place in the list of one object.
struct Link {
    WaitNode* node = nullptr;
    Link* previous = nullptr;
    Link* next = nullptr;
    bool notified = false; // a release has woken the waiter for this object
};

struct WaitNode {
    NPlatformParker* parker = nullptr;
    Link links[2];
};

// A thread's identity as a mutex owner, its parker and the mutexes it owns
// (abandoned when it ends). Never freed but reused by later threads, so that
// a late wake reaches only a harmless parker.
struct alignas(8) ThreadSelf {
    NPlatformParker parker;
    NPlatformWaitable* owned = nullptr;
    ThreadSelf* nextFree = nullptr;
};

} // namespace

struct NPlatformWaitable {
    // Semaphore: free units times kUnit; mutex: the owner's ThreadSelf or 0.
    std::atomic<uintptr_t> word{0};
    bool isMutex = false;
    int32_t maximum = 0;
    // Mutex only, touched by the owner alone (and by an ending owner under busy).
    int32_t levels = 0;
    bool abandoned = false;
    NPlatformWaitable* ownedPrevious = nullptr;
    NPlatformWaitable* ownedNext = nullptr;
    // Under busy.
    Link* head = nullptr;
    Link* tail = nullptr;
};

namespace {

std::mutex g_poolLock;
ThreadSelf* g_freeSelves = nullptr;

void Abandon(ThreadSelf* self);

thread_local ThreadSelf* t_self = nullptr;

// Gives the thread's identity back when the thread ends.
struct SelfReturn {
    ~SelfReturn() {
        ThreadSelf* self = t_self;
        if (!self)
            return;
        Abandon(self);
        t_self = nullptr;
        std::lock_guard<std::mutex> lock(g_poolLock);
        self->nextFree = g_freeSelves;
        g_freeSelves = self;
    }
};
thread_local SelfReturn t_selfReturn;

ThreadSelf* NewSelf() {
    ThreadSelf* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_poolLock);
        if (g_freeSelves) {
            self = g_freeSelves;
            g_freeSelves = self->nextFree;
            self->nextFree = nullptr;
        }
    }
    if (!self)
        self = new ThreadSelf;
    (void)&t_selfReturn; // registers the return at thread end
    t_self = self;
    return self;
}

inline ThreadSelf* Self() {
    ThreadSelf* self = t_self;
    return self ? self : NewSelf();
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes the busy bit; answers the word as it was (without busy).
uintptr_t LockWord(NPlatformWaitable* object) {
    uintptr_t word = object->word.load(std::memory_order_relaxed);
    for (int spins = 0;; ++spins) {
        if (!(word & kBusy)) {
            if (object->word.compare_exchange_weak(word, word | kBusy, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
                return word;
            continue;
        }
        if (spins < 64)
            Pause();
        else
            sched_yield();
        word = object->word.load(std::memory_order_relaxed);
    }
}

// Stores the new word and gives busy back.
inline void UnlockWord(NPlatformWaitable* object, uintptr_t word) {
    object->word.store(word & ~kBusy, std::memory_order_release);
}

inline uintptr_t OwnerOf(uintptr_t word) {
    return word & ~kFlags;
}

inline bool CanTake(const NPlatformWaitable* object, uintptr_t word, const ThreadSelf* self) {
    if (object->isMutex) {
        const uintptr_t owner = OwnerOf(word);
        return owner == 0 || owner == reinterpret_cast<uintptr_t>(self);
    }
    return word >= kUnit;
}

// The word after a take; a mutex taken again by its owner keeps its word.
inline uintptr_t Taken(const NPlatformWaitable* object, uintptr_t word, const ThreadSelf* self) {
    if (object->isMutex)
        return (word & kFlags) | reinterpret_cast<uintptr_t>(self);
    return word - kUnit;
}

// After the word shows the caller as a mutex's owner: its levels and its
// place among the thread's mutexes; true when it had been abandoned. Not for
// a mutex taken again by its owner.
bool BecameOwner(NPlatformWaitable* object, ThreadSelf* self) {
    object->levels = 1;
    object->ownedPrevious = nullptr;
    object->ownedNext = self->owned;
    if (self->owned)
        self->owned->ownedPrevious = object;
    self->owned = object;
    const bool abandoned = object->abandoned;
    object->abandoned = false;
    return abandoned;
}

void ForgetOwned(NPlatformWaitable* object, ThreadSelf* self) {
    if (object->ownedPrevious)
        object->ownedPrevious->ownedNext = object->ownedNext;
    else if (self->owned == object)
        self->owned = object->ownedNext;
    if (object->ownedNext)
        object->ownedNext->ownedPrevious = object->ownedPrevious;
    object->ownedPrevious = object->ownedNext = nullptr;
}

// Parkers to wake once the busy bits are given back.
class Wakes {
public:
    void Add(NPlatformParker* parker) {
        if (parker->futex.exchange(kWoken, std::memory_order_seq_cst) != kSleeping)
            return;
        if (m_count < kMax)
            m_parkers[m_count++] = parker;
        else
            Wake(parker);
    }
    ~Wakes() { Flush(); }
    Wakes() = default;
    Wakes(const Wakes&) = delete;
    Wakes& operator=(const Wakes&) = delete;
    void Flush() {
        for (int i = 0; i < m_count; ++i)
            Wake(m_parkers[i]);
        m_count = 0;
    }
    static void Wake(NPlatformParker* parker) {
        syscall(SYS_futex, &parker->futex, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    static constexpr int kMax = 16;
    NPlatformParker* m_parkers[kMax];
    int m_count = 0;
};

// Under busy: wakes up to count waiters of the object that were not woken
// yet, from the head of its list or from the link after the given one (a
// wake handed on goes forward, so it reaches every later waiter once);
// answers how many were woken.
int32_t WakeWaiters(NPlatformWaitable* object, int32_t count, Wakes& wakes,
                    const Link* after = nullptr) {
    int32_t woken = 0;
    for (Link* link = after ? after->next : object->head; link && woken < count;
         link = link->next) {
        if (link->notified)
            continue;
        link->notified = true;
        wakes.Add(link->node->parker);
        ++woken;
    }
    return woken;
}

void Enqueue(NPlatformWaitable* object, Link* link, uintptr_t& word) {
    link->previous = object->tail;
    link->next = nullptr;
    link->notified = false;
    if (object->tail)
        object->tail->next = link;
    else
        object->head = link;
    object->tail = link;
    word |= kWaiters;
}

void Dequeue(NPlatformWaitable* object, Link* link, uintptr_t& word) {
    if (link->previous)
        link->previous->next = link->next;
    else
        object->head = link->next;
    if (link->next)
        link->next->previous = link->previous;
    else
        object->tail = link->previous;
    if (!object->head)
        word &= ~kWaiters;
}

void Abandon(ThreadSelf* self) {
    while (NPlatformWaitable* object = self->owned) {
        Wakes wakes;
        uintptr_t word = LockWord(object);
        ForgetOwned(object, self);
        object->levels = 0;
        object->abandoned = true;
        word &= kWaiters;
        if (word & kWaiters)
            WakeWaiters(object, 1, wakes);
        UnlockWord(object, word);
    }
}

constexpr int kParkSpins = 2000;

// Spins a little, then blocks until woken, the deadline passes or a stray
// wake arrives. Locks are mostly held for a moment, so a wake often comes
// while the waiter still spins and needs no system call on either side.
void Park(NPlatformParker* parker, bool timed, std::chrono::steady_clock::time_point deadline) {
    for (int spin = 0; spin < kParkSpins; ++spin) {
        if (parker->futex.load(std::memory_order_acquire) == kWoken)
            return;
        Pause();
    }
    uint32_t looking = kLooking;
    if (!parker->futex.compare_exchange_strong(looking, kSleeping, std::memory_order_seq_cst))
        return;
    timespec pause{};
    timespec* timeout = nullptr;
    if (timed) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        pause.tv_sec = static_cast<time_t>(ns / 1000000000);
        pause.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &pause;
    }
    syscall(SYS_futex, &parker->futex, FUTEX_WAIT_PRIVATE, kSleeping, timeout, nullptr, 0);
}

// One try without blocking at a single object.
enum class Try { Taken, Abandoned, No, Busy };

inline Try TryOne(NPlatformWaitable* object, ThreadSelf* self) {
    uintptr_t word = object->word.load(std::memory_order_relaxed);
    for (;;) {
        if (object->isMutex && OwnerOf(word) == reinterpret_cast<uintptr_t>(self)) {
            ++object->levels;
            return Try::Taken;
        }
        if (word & kBusy)
            return Try::Busy;
        if (!CanTake(object, word, self))
            return Try::No;
        if (object->word.compare_exchange_weak(word, Taken(object, word, self),
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            if (object->isMutex && BecameOwner(object, self))
                return Try::Abandoned;
            return Try::Taken;
        }
    }
}

constexpr int kSpins = 100;

NWaitResult WaitFor(NPlatformWaitable* a, NPlatformWaitable* b, int32_t milliseconds) {
    if (!a || a == b)
        return NWaitResult::Failed;
    ThreadSelf* self = Self();
    if (!b) {
        for (int spin = 0;; ++spin) {
            const Try result = TryOne(a, self);
            if (result == Try::Taken)
                return NWaitResult::Acquired;
            if (result == Try::Abandoned)
                return NWaitResult::Abandoned;
            if (milliseconds == 0 && result == Try::No)
                return NWaitResult::TimedOut;
            if (spin >= kSpins)
                break;
            Pause();
        }
    } else {
        // A short spin while both look taken elsewhere, before blocking.
        for (int spin = 0; spin < kSpins && milliseconds != 0; ++spin) {
            const uintptr_t wa = a->word.load(std::memory_order_relaxed);
            const uintptr_t wb = b->word.load(std::memory_order_relaxed);
            if (CanTake(a, wa, self) && CanTake(b, wb, self))
                break;
            Pause();
        }
    }

    NPlatformWaitable* first = (b && b < a) ? b : a;
    NPlatformWaitable* second = (b && b < a) ? a : b;
    NPlatformWaitable* objects[2] = {a, b};
    const int objectCount = b ? 2 : 1;
    const bool timed = milliseconds != -1;
    std::chrono::steady_clock::time_point deadline;
    if (timed)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<uint32_t>(milliseconds));
    WaitNode node;
    node.parker = &self->parker;
    bool enqueued = false;
    for (;;) {
        // Reset before looking: a wake or a kill after the look sets it again.
        self->parker.futex.store(kLooking, std::memory_order_seq_cst);
        uintptr_t words[2] = {0, 0};
        uintptr_t& firstWord = words[first == a ? 0 : 1];
        firstWord = LockWord(first);
        if (second)
            words[second == a ? 0 : 1] = LockWord(second);
        Wakes wakes;
        bool ready = true;
        for (int i = 0; i < objectCount; ++i)
            ready = ready && CanTake(objects[i], words[i], self);
        const bool killed = !ready && NPlatformKillPending();
        const bool giveUp = !ready && (killed || milliseconds == 0 ||
                                       (timed && std::chrono::steady_clock::now() >= deadline));
        for (int i = 0; i < objectCount; ++i) {
            Link& link = node.links[i];
            if (!ready && link.notified) {
                // A wake this waiter cannot use goes on to the next waiter.
                if (CanTake(objects[i], words[i], self))
                    WakeWaiters(objects[i], 1, wakes, &link);
                link.notified = false;
            }
            if (enqueued && (ready || giveUp))
                Dequeue(objects[i], &link, words[i]);
            if (!ready && !giveUp && !enqueued) {
                link.node = &node;
                Enqueue(objects[i], &link, words[i]);
            }
        }
        bool abandoned = false;
        if (ready) {
            for (int i = 0; i < objectCount; ++i) {
                const bool again = objects[i]->isMutex && OwnerOf(words[i]) != 0;
                words[i] = Taken(objects[i], words[i], self);
                if (objects[i]->isMutex) {
                    if (again)
                        ++objects[i]->levels;
                    else
                        abandoned = BecameOwner(objects[i], self) || abandoned;
                }
            }
        }
        if (second)
            UnlockWord(second, words[second == a ? 0 : 1]);
        UnlockWord(first, firstWord);
        if (ready)
            return abandoned ? NWaitResult::Abandoned : NWaitResult::Acquired;
        if (giveUp) {
            if (killed) {
                wakes.Flush();
                NPlatformThrowKilled();
            }
            return NWaitResult::TimedOut;
        }
        enqueued = true;
        wakes.Flush();
        Park(&self->parker, timed, deadline);
    }
}

std::atomic<uint64_t> g_nextThreadId{1};

} // namespace

NPlatformParker* NPlatformCurrentParker() {
    return &Self()->parker;
}

void NPlatformUnpark(NPlatformParker* parker) {
    if (!parker)
        return;
    if (parker->futex.exchange(kWoken, std::memory_order_seq_cst) == kSleeping)
        Wakes::Wake(parker);
}

NPlatformWaitable* NPlatformCreateSemaphore(int32_t initial, int32_t maximum) {
    if (maximum < 1 || initial < 0 || initial > maximum)
        return nullptr;
    auto* object = new NPlatformWaitable;
    object->word.store(static_cast<uintptr_t>(initial) * kUnit, std::memory_order_relaxed);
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
    // A mutex closed by its owner leaves the owner's list; closing one that
    // another thread owns is not supported.
    if (object->isMutex && t_self &&
        OwnerOf(object->word.load(std::memory_order_acquire)) ==
            reinterpret_cast<uintptr_t>(t_self))
        ForgetOwned(object, t_self);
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

namespace {

// Adds count units when the word allows it (onlyFromZero: only to an empty
// semaphore) and wakes as many waiters.
bool AddUnits(NPlatformWaitable* semaphore, int32_t count, bool onlyFromZero) {
    uintptr_t word = semaphore->word.load(std::memory_order_relaxed);
    for (;;) {
        if (word & kBusy) {
            Pause();
            word = semaphore->word.load(std::memory_order_relaxed);
            continue;
        }
        const int64_t units = static_cast<int64_t>(word / kUnit);
        if (onlyFromZero ? units != 0 : count > semaphore->maximum - units)
            return false;
        const uintptr_t added = word + static_cast<uintptr_t>(count) * kUnit;
        if (!(word & kWaiters)) {
            if (semaphore->word.compare_exchange_weak(word, added, std::memory_order_release,
                                                      std::memory_order_relaxed))
                return true;
            continue;
        }
        if (semaphore->word.compare_exchange_weak(word, added | kBusy, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed)) {
            Wakes wakes;
            WakeWaiters(semaphore, count, wakes);
            UnlockWord(semaphore, added);
            return true;
        }
    }
}

} // namespace

bool NPlatformReleaseSemaphore(NPlatformWaitable* semaphore, int32_t count) {
    if (!semaphore || semaphore->isMutex || count < 1)
        return false;
    return AddUnits(semaphore, count, false);
}

bool NPlatformReleaseSemaphoreIfZero(NPlatformWaitable* semaphore) {
    if (!semaphore || semaphore->isMutex)
        return false;
    return AddUnits(semaphore, 1, true);
}

bool NPlatformReleaseMutex(NPlatformWaitable* mutex) {
    if (!mutex || !mutex->isMutex)
        return false;
    ThreadSelf* self = t_self;
    uintptr_t word = mutex->word.load(std::memory_order_relaxed);
    if (!self || OwnerOf(word) != reinterpret_cast<uintptr_t>(self))
        return false;
    if (--mutex->levels > 0)
        return true;
    ForgetOwned(mutex, self);
    for (;;) {
        if (word & kBusy) {
            Pause();
            word = mutex->word.load(std::memory_order_relaxed);
            continue;
        }
        if (!(word & kWaiters)) {
            if (mutex->word.compare_exchange_weak(word, 0, std::memory_order_release,
                                                  std::memory_order_relaxed))
                return true;
            continue;
        }
        if (mutex->word.compare_exchange_weak(word, kWaiters | kBusy, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
            Wakes wakes;
            WakeWaiters(mutex, 1, wakes);
            UnlockWord(mutex, kWaiters);
            return true;
        }
    }
}

struct NPlatformCriticalSection {
    pthread_mutex_t mutex;
};

NPlatformCriticalSection* NPlatformCreateCriticalSection() {
    auto* section = new NPlatformCriticalSection;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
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
    return static_cast<uint32_t>(ms);
}

void NPlatformSleep(uint32_t milliseconds) {
    if (NPlatformSleepKillable(milliseconds))
        return;
    timespec pause{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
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
