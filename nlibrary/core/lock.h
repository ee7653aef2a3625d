// Locks: one calling convention for every kernel-backed lock, a
// readers-writer lock with per-thread recursion and thread-local slots.
//
// Acquire takes a time-out in milliseconds (-1 waits for ever, 0 tries once)
// and answers true when the lock was NOT acquired. NLockGuard turns a failed
// acquisition into "Could not acquire lock." (code 0) and releases the lock
// when it goes out of scope. Destroying a held lock is not supported; the
// critical section and the mutex are re-entrant for their holder, the
// semaphore and the events count.
//
//   NLockGuard guard(&section, -1);   // held until the end of the scope
#pragma once

#include "nlibrary/core/exception.h"

#include <atomic>
#include <mutex>
#include <vector>

struct NPlatformWaitable;
struct NPlatformCriticalSection;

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
    NPlatformCriticalSection* m_section;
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

// A lock backed by one waitable object of the platform, so that two of them
// can be waited for together (WaitForBoth).
class NWaitableLock : public NLock {
public:
    NWaitableLock(const NWaitableLock&) = delete;
    NWaitableLock& operator=(const NWaitableLock&) = delete;
    NPlatformWaitable* Handle() const { return m_handle; }

protected:
    explicit NWaitableLock(NPlatformWaitable* handle) : m_handle(handle) {}
    ~NWaitableLock();
    NPlatformWaitable* m_handle;
};

// A counting semaphore. Arguments out of range (maximum below 1, initial
// below 0 or above maximum) give a semaphore that is never acquired.
class NSemaphore : public NWaitableLock {
public:
    NSemaphore(int32_t maximum, int32_t initial);
    // Takes one unit.
    bool Acquire(int32_t milliseconds) override;
    // Gives one unit back; nothing when the maximum is reached.
    void Release() override;
};

// A recursive mutex. A mutex whose owner thread ended while holding it is
// acquired by the next waiter, as an ordinary acquisition.
class NMutex : public NWaitableLock {
public:
    NMutex();
    bool Acquire(int32_t milliseconds) override;
    // Gives one level back; nothing when the caller does not own the mutex.
    void Release() override;
};

// An event: a semaphore that starts reset. An auto-reset event lets one wait
// through per Set; a manual-reset event stays set until Reset. Set counts:
// two Sets let two auto-reset waits through, and Reset takes away only one.
// Through the NLock operations it acts as its semaphore.
class NEvent : public NSemaphore {
public:
    explicit NEvent(bool autoReset);
    // True when the event was NOT set within the time-out.
    bool Wait(int32_t milliseconds);
    void Set();
    // Takes away one pending Set, when there is one.
    void Reset();
    // Sets the event only when it is not set already, so that it never
    // counts more than one Set.
    void SetOnce();

private:
    uint32_t m_autoReset;
};

// Waits for both locks together, taking both or neither; true when they were
// NOT acquired. A mutex abandoned by its ended owner counts as acquired.
bool WaitForBoth(NWaitableLock& a, NWaitableLock& b, int32_t milliseconds);

// A readers-writer lock with per-thread recursion that prefers writers: once
// a writer waits, threads that hold nothing wait to read. A thread that holds
// a read or write level takes either again at once, and the only reader
// becomes the writer at once; a reader that waits to write while another
// writer waits gets the lock first when the last other reader leaves. A
// thread that times out or is killed in a wait leaves the lock as it was.
// ReleaseRead and ReleaseWrite must be called by the thread that holds the
// level; without one they do nothing. Two readers that both wait to write
// wait for each other: one of them must time out and give its read level up.
class NReadWriteLock {
public:
    NReadWriteLock();
    ~NReadWriteLock();
    NReadWriteLock(const NReadWriteLock&) = delete;
    NReadWriteLock& operator=(const NReadWriteLock&) = delete;

    // True when the lock was NOT acquired within the time-out.
    bool ReadLock(int32_t milliseconds);
    bool WriteLock(int32_t milliseconds);
    void ReleaseRead();
    void ReleaseWrite();

    // How many threads hold a level (each has a record).
    int32_t GetRecordCount();

private:
    struct Record {
        uint64_t thread; // never reused within the process
        int32_t writeCount;
        int32_t readCount;
        std::atomic<bool> upgrading; // a reader waiting in WriteLock
    };
    Record* FindRecord(bool add);
    void RemoveRecord(Record* record);
    bool OtherReaders(const Record* self) const;
    bool WriterCanProceed(const Record* record) const;
    bool AnotherUpgradeCanProceed(const Record* self) const;
    bool AcquireState(int32_t milliseconds);
    bool AcquireStateWith(NEvent& event, int32_t milliseconds);
    void RecoverFromEndedWriter();
    void WriterArrives();
    void WriterLeaves();

    NMutex m_state;      // S: guards the records; held by the writer
    NEvent m_noWriter;   // W: set while no thread holds or waits for the write lock
    NEvent m_readerLeft; // R: set when a read level or the write lock is given up
    std::vector<Record*> m_records;
    Record* m_spare = nullptr; // a removed record, kept for reuse
    std::mutex m_writersLock;
    int32_t m_writers = 0; // threads that hold or wait for the write lock
};

// Hold a read or a write level of a read-write lock for a scope, also when an
// exception (or a kill) unwinds it; throw "Could not acquire lock." (code 0)
// when the time-out passes.
class NReadLockGuard {
public:
    explicit NReadLockGuard(NReadWriteLock& lock, int32_t milliseconds = -1);
    ~NReadLockGuard();
    NReadLockGuard(const NReadLockGuard&) = delete;
    NReadLockGuard& operator=(const NReadLockGuard&) = delete;

private:
    NReadWriteLock& m_lock;
};

class NWriteLockGuard {
public:
    explicit NWriteLockGuard(NReadWriteLock& lock, int32_t milliseconds = -1);
    ~NWriteLockGuard();
    NWriteLockGuard(const NWriteLockGuard&) = delete;
    NWriteLockGuard& operator=(const NWriteLockGuard&) = delete;

private:
    NReadWriteLock& m_lock;
};

// One thread-local pointer slot; every thread starts with null. Throws
// "Could not create thread local storage." (code 0) when no slot is left.
class NThreadLocal {
public:
    NThreadLocal();
    ~NThreadLocal();
    NThreadLocal(const NThreadLocal&) = delete;
    NThreadLocal& operator=(const NThreadLocal&) = delete;

    void* Get() const;
    void Set(void* value);

private:
    uint32_t m_index;
};
