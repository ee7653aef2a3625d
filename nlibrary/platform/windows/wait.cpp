#include "nlibrary/platform/wait.h"

#include "nlibrary/platform/thread.h"
#include "nlibrary/platform/windows/threadself.h"
#include "nlibrary/platform/windows/wide.h"

#include <mmsystem.h>

#include <atomic>

// The waitable objects are the system's own semaphores and mutexes, so a
// wait for two is WaitForMultipleObjects waiting for all, and an abandoned
// mutex is reported by the system. On a thread of the layer the wait also
// watches the thread's kill event, so that a kill ends the wait.

struct NPlatformWaitable {
    HANDLE handle;
    bool isMutex;
};

namespace {

// Serialises NPlatformReleaseSemaphoreIfZero, which the system has no single call for.
CRITICAL_SECTION& ReleaseIfZeroLock() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return *section;
}

DWORD Timeout(int32_t milliseconds) {
    return milliseconds == -1 ? INFINITE : static_cast<DWORD>(milliseconds);
}

NWaitResult Result(DWORD result, DWORD count) {
    if (result < WAIT_OBJECT_0 + count)
        return NWaitResult::Acquired;
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
        return NWaitResult::Abandoned;
    if (result == WAIT_TIMEOUT)
        return NWaitResult::TimedOut;
    return NWaitResult::Failed;
}

// The kill event to watch, or null when no kill can end this wait.
HANDLE KillEvent() {
    return NCurrentKillEvent();
}

} // namespace

NPlatformWaitable* NPlatformCreateSemaphore(int32_t initial, int32_t maximum) {
    if (maximum < 1 || initial < 0 || initial > maximum)
        return nullptr;
    HANDLE handle = CreateSemaphoreW(nullptr, initial, maximum, nullptr);
    if (!handle)
        return nullptr;
    return new NPlatformWaitable{handle, false};
}

NPlatformWaitable* NPlatformCreateMutex() {
    HANDLE handle = CreateMutexW(nullptr, FALSE, nullptr);
    if (!handle)
        return nullptr;
    return new NPlatformWaitable{handle, true};
}

void NPlatformCloseWaitable(NPlatformWaitable* object) {
    if (!object)
        return;
    CloseHandle(object->handle);
    delete object;
}

NWaitResult NPlatformWait(NPlatformWaitable* object, int32_t milliseconds) {
    if (!object)
        return NWaitResult::Failed;
    HANDLE kill = KillEvent();
    if (!kill || milliseconds == 0)
        return Result(WaitForSingleObject(object->handle, Timeout(milliseconds)), 1);
    HANDLE handles[2] = {object->handle, kill};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, Timeout(milliseconds));
    if (result == WAIT_OBJECT_0 + 1) {
        if (NPlatformKillPending())
            NPlatformThrowKilled();
        // Unwinding already: no kill is thrown, the wait goes on alone.
        return Result(WaitForSingleObject(object->handle, Timeout(milliseconds)), 1);
    }
    return Result(result, 1);
}

NWaitResult NPlatformWaitBoth(NPlatformWaitable* a, NPlatformWaitable* b, int32_t milliseconds) {
    if (!a || !b || a == b)
        return NWaitResult::Failed;
    HANDLE handles[2] = {a->handle, b->handle};
    HANDLE kill = KillEvent();
    if (!kill || milliseconds == 0)
        return Result(WaitForMultipleObjects(2, handles, TRUE, Timeout(milliseconds)), 2);
    // Waiting for all cannot also wait for the kill: wait in short slices.
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD slice = 10;
        if (milliseconds != -1) {
            const DWORD spent = GetTickCount() - start;
            const DWORD total = static_cast<DWORD>(milliseconds);
            if (spent >= total)
                return NWaitResult::TimedOut;
            if (total - spent < slice)
                slice = total - spent;
        }
        const DWORD result = WaitForMultipleObjects(2, handles, TRUE, slice);
        if (result != WAIT_TIMEOUT)
            return Result(result, 2);
        if (NPlatformKillPending())
            NPlatformThrowKilled();
    }
}

NWaitResult NPlatformWaitWhileSet(NPlatformWaitable* object, NPlatformWaitable* semaphore,
                                  int32_t milliseconds) {
    // Both at once, then the semaphore's unit back: a wait on a manual-reset
    // event leaves it set the same way.
    const NWaitResult result = NPlatformWaitBoth(object, semaphore, milliseconds);
    if (result == NWaitResult::Acquired || result == NWaitResult::Abandoned)
        ReleaseSemaphore(semaphore->handle, 1, nullptr);
    return result;
}

bool NPlatformReleaseSemaphore(NPlatformWaitable* semaphore, int32_t count) {
    if (!semaphore || semaphore->isMutex || count < 1)
        return false;
    return ReleaseSemaphore(semaphore->handle, count, nullptr) != 0;
}

bool NPlatformReleaseSemaphoreIfZero(NPlatformWaitable* semaphore) {
    if (!semaphore || semaphore->isMutex)
        return false;
    CRITICAL_SECTION& lock = ReleaseIfZeroLock();
    EnterCriticalSection(&lock);
    bool raised = false;
    if (WaitForSingleObject(semaphore->handle, 0) == WAIT_OBJECT_0)
        ReleaseSemaphore(semaphore->handle, 1, nullptr); // it held a unit: give it back
    else
        raised = ReleaseSemaphore(semaphore->handle, 1, nullptr) != 0;
    LeaveCriticalSection(&lock);
    return raised;
}

bool NPlatformReleaseMutex(NPlatformWaitable* mutex) {
    if (!mutex || !mutex->isMutex)
        return false;
    return ReleaseMutex(mutex->handle) != 0;
}

struct NPlatformCriticalSection {
    CRITICAL_SECTION section;
};

NPlatformCriticalSection* NPlatformCreateCriticalSection() {
    auto* section = new NPlatformCriticalSection;
    InitializeCriticalSection(&section->section);
    return section;
}

void NPlatformDeleteCriticalSection(NPlatformCriticalSection* section) {
    if (!section)
        return;
    DeleteCriticalSection(&section->section);
    delete section;
}

void NPlatformEnterCriticalSection(NPlatformCriticalSection* section) {
    EnterCriticalSection(&section->section);
}

bool NPlatformTryEnterCriticalSection(NPlatformCriticalSection* section) {
    return TryEnterCriticalSection(&section->section) != 0;
}

void NPlatformLeaveCriticalSection(NPlatformCriticalSection* section) {
    LeaveCriticalSection(&section->section);
}

uint32_t NPlatformTickCount() {
    return timeGetTime();
}

void NPlatformSleep(uint32_t milliseconds) {
    if (NPlatformSleepKillable(milliseconds))
        return;
    Sleep(milliseconds);
}

void NPlatformYield() {
    SwitchToThread();
}

uint64_t NPlatformUniqueThreadId() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = next.fetch_add(1);
    return id;
}

uint32_t NPlatformTlsAlloc() {
    const DWORD index = TlsAlloc();
    return index == TLS_OUT_OF_INDEXES ? kNoTlsIndex : index;
}

void* NPlatformTlsGet(uint32_t index) {
    return TlsGetValue(index);
}

bool NPlatformTlsSet(uint32_t index, void* value) {
    return TlsSetValue(index, value) != 0;
}

void NPlatformTlsFree(uint32_t index) {
    TlsFree(index);
}
