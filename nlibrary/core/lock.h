// Locks: one calling convention for every kernel-backed lock.
//
// Acquire takes a time-out in milliseconds (-1 waits for ever, 0 tries once)
// and answers true when the lock was NOT acquired. NLockGuard turns a failed
// acquisition into "Could not acquire lock." (code 0) and releases the lock
// when it goes out of scope. Destroying a held lock is not supported.
//
//   NLockGuard guard(&section, -1);   // held until the end of the scope
#pragma once

#include "nlibrary/core/exception.h"

#include <pthread.h>

class NLock {
public:
    // True when the lock was NOT acquired.
    virtual bool Acquire(int32_t milliseconds) = 0;
    virtual void Release() = 0;

protected:
    NLock() = default;
    ~NLock() = default;
};

// Re-entrant for its holder; a positive time-out polls once per millisecond.
class NCriticalSection : public NLock {
public:
    NCriticalSection();
    ~NCriticalSection();
    NCriticalSection(const NCriticalSection&) = delete;
    NCriticalSection& operator=(const NCriticalSection&) = delete;

    bool Acquire(int32_t milliseconds) override;
    void Release() override;

private:
    pthread_mutex_t m_mutex;
};

class NLockGuard {
public:
    // Acquires the lock (nothing for null); throws "Could not acquire lock." on time-out.
    NLockGuard(NLock* lock, int32_t milliseconds = -1) {
        if (lock && lock->Acquire(milliseconds))
            throw NException(NString(), "Could not acquire lock."_ns, 0);
        m_lock = lock;
    }
    ~NLockGuard() {
        if (m_lock)
            m_lock->Release();
    }
    NLockGuard(const NLockGuard&) = delete;
    NLockGuard& operator=(const NLockGuard&) = delete;

private:
    NLock* m_lock = nullptr;
};
