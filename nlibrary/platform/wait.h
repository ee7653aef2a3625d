// The platform layer for waitable objects, the multimedia timer, sleeping and
// thread-local storage slots.
//
// A waitable object is a counting semaphore with a maximum or a recursive
// mutex with an owner; a thread waits for one object or for two at once, and
// the wait for two takes both together or neither. A mutex whose owner thread
// ended while holding it is abandoned: the next wait gets it and is told so.
// The objects are created and closed through this layer only (NSemaphore and
// NMutex own one each); closing an object that a thread waits for, or a mutex
// that another thread owns, is not supported. Objects are independent: a
// release wakes only threads that wait for that object.
#pragma once

#include <cstdint>

struct NPlatformWaitable;
struct NPlatformCriticalSection;

// A critical section: a lock of one process, re-entrant for its holder,
// never abandoned. Enter blocks; TryEnter answers false when another thread
// holds it.
NPlatformCriticalSection* NPlatformCreateCriticalSection();
void NPlatformDeleteCriticalSection(NPlatformCriticalSection* section);
void NPlatformEnterCriticalSection(NPlatformCriticalSection* section);
bool NPlatformTryEnterCriticalSection(NPlatformCriticalSection* section);
void NPlatformLeaveCriticalSection(NPlatformCriticalSection* section);

enum class NWaitResult {
    Acquired,  // the object (both objects) now belongs to the caller
    Abandoned, // acquired, and a mutex among them was abandoned by its ended owner
    TimedOut,  // the time-out passed first; nothing was taken
    Failed,    // a null object, or one object given twice
};

// A semaphore with count initial and the given maximum; null when the
// arguments are out of range (maximum < 1, initial < 0 or above maximum).
NPlatformWaitable* NPlatformCreateSemaphore(int32_t initial, int32_t maximum);
// A recursive mutex, not owned.
NPlatformWaitable* NPlatformCreateMutex();
void NPlatformCloseWaitable(NPlatformWaitable* object);

// Time-outs in milliseconds: -1 waits without limit, 0 only tries; any other
// value is taken as an unsigned 32-bit count, as the system's waits take it.
NWaitResult NPlatformWait(NPlatformWaitable* object, int32_t milliseconds);
NWaitResult NPlatformWaitBoth(NPlatformWaitable* a, NPlatformWaitable* b, int32_t milliseconds);
// Takes the object at a moment when the semaphore has a free unit, and
// leaves that unit: a wait for both followed at once, in the same step, by
// giving the semaphore's unit back (as a wait that includes a manual-reset
// event leaves it set).
NWaitResult NPlatformWaitWhileSet(NPlatformWaitable* object, NPlatformWaitable* semaphore,
                                  int32_t milliseconds);

// Adds count to a semaphore; false (nothing changed) when that would pass its
// maximum or count is below 1.
bool NPlatformReleaseSemaphore(NPlatformWaitable* semaphore, int32_t count);
// Raises a semaphore's count to 1 when it is 0; true when it did.
bool NPlatformReleaseSemaphoreIfZero(NPlatformWaitable* semaphore);
// Gives one level of a mutex back; false when the caller does not own it.
bool NPlatformReleaseMutex(NPlatformWaitable* mutex);

// The multimedia timer: a monotonic clock in milliseconds, cut to 32 bits.
uint32_t NPlatformTickCount();
void NPlatformSleep(uint32_t milliseconds);
// Gives the rest of the time slice to another thread.
void NPlatformYield();
// An id of the calling thread that no other thread of the process ever gets,
// not even after this one ended (the system reuses its own thread ids).
uint64_t NPlatformUniqueThreadId();

// Thread-local storage slots; kNoTlsIndex is the failure value.
constexpr uint32_t kNoTlsIndex = 0xFFFFFFFFu;
uint32_t NPlatformTlsAlloc();
void* NPlatformTlsGet(uint32_t index);
bool NPlatformTlsSet(uint32_t index, void* value);
void NPlatformTlsFree(uint32_t index);
