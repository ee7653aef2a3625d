// Emulated locks: a recursive mutex, a counting semaphore and a readers-writer
// lock whose whole state is counters in ordinary memory, each guarded by its
// own critical section, so that several of them can be taken together
// atomically and a reader can become the writer.
//
// Waiting is polling: a thread that may not take an object yields its time
// slice and checks again, using processor time until it succeeds or its
// time-out passes, so hold these objects only briefly. Acquire operations
// answer true when the object was NOT acquired. A thread may release only a
// level it holds; the objects do not check this. Destroying an object that is
// held or waited for is not supported.
//
//   NEmulatedReadWriteLock lock;
//   NEmulatedLockGuard write(&lock, 1, -1); // mode 1: write; -1: no time limit
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/lock.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The mode bits that a mode word hands to the object; the rest are flags.
constexpr uint32_t kEmulatedModeMask = 0x0FFFFFFFu;
// In a guard's mode word: do not yield after releasing the object.
constexpr uint32_t kEmulatedNoYield = 0x40000000u;

// The base of the emulated objects. Every operation below runs with the
// object's lock (GetLock) held by the caller; the free functions take it.
// For the readers-writer lock a mode other than 0 means write; the other
// objects ignore the mode.
class NEmulatedSyncObject {
public:
    NEmulatedSyncObject() = default;
    virtual ~NEmulatedSyncObject() = default;
    NEmulatedSyncObject(const NEmulatedSyncObject&) = delete;
    NEmulatedSyncObject& operator=(const NEmulatedSyncObject&) = delete;

    // The calling thread starts waiting.
    virtual void BeginWait(uint32_t mode);
    // Whether the calling thread may take the object now.
    virtual bool CanAcquire(uint32_t mode) = 0;
    // Takes the object; only after CanAcquire said yes.
    virtual void Acquire(uint32_t mode);
    // The calling thread stops waiting, with or without the object.
    virtual void EndWait(bool acquired, uint32_t mode);
    // Gives one level back; true when the object is now entirely free.
    virtual bool Release(uint32_t mode);
    // Whether a wait whose time has run out may end now without the object;
    // until it may, the wait goes on.
    virtual bool MayGiveUp(uint32_t mode);

    NCriticalSection& GetLock() { return m_lock; }

private:
    NCriticalSection m_lock;
};

// Recursive: its holder takes it again at once.
class NEmulatedMutex : public NEmulatedSyncObject {
public:
    bool CanAcquire(uint32_t mode) override;
    void Acquire(uint32_t mode) override;
    bool Release(uint32_t mode) override;

    uint64_t GetOwner() const { return m_owner; }
    int32_t GetCount() const { return m_count; }

private:
    uint64_t m_owner = 0; // the holder's thread id, 0 when free
    int32_t m_count = 0;
};

// A unit is taken by each acquisition and given back by each release.
class NEmulatedSemaphore : public NEmulatedSyncObject {
public:
    // The number of free units at the start (a negative one counts as 0).
    explicit NEmulatedSemaphore(int32_t initial = 0) : m_count(initial > 0 ? initial : 0) {}
    bool CanAcquire(uint32_t mode) override;
    void Acquire(uint32_t mode) override;
    bool Release(uint32_t mode) override;

    int32_t GetCount() const { return m_count; }

private:
    int32_t m_count;
};

// Prefers writers: once a writer waits, threads that hold nothing wait to
// read. A thread that holds a level takes more at once; a writer whose only
// competitors are read levels held by waiting writers (itself included) takes
// the write lock, so a reader may become the writer. A reader that waits to
// write never shares the lock with a writer: while another thread holds the
// write lock its wait goes on past its time-out, and it ends (with or
// without the lock) only once that writer has let go. Throws "Could not
// create thread local storage." (code 0) when no thread-local slot is left.
class NEmulatedReadWriteLock : public NEmulatedSyncObject {
public:
    void BeginWait(uint32_t mode) override;
    bool CanAcquire(uint32_t mode) override;
    void Acquire(uint32_t mode) override;
    void EndWait(bool acquired, uint32_t mode) override;
    bool Release(uint32_t mode) override;
    bool MayGiveUp(uint32_t mode) override;

    int32_t GetReadLevels() const { return m_readLevels; }
    int32_t GetWriteLevels() const { return m_writeLevels; }
    int32_t GetWaitingWriters() const { return m_waitingWriters; }
    int32_t GetWaitingWriterReadLevels() const { return m_waitingWriterReadLevels; }

private:
    // The calling thread's levels: write levels in the high 16 bits, read
    // levels in the low 16.
    uint32_t ThreadLevels() const;
    void SetThreadLevels(uint32_t levels);

    int32_t m_readLevels = 0;
    int32_t m_writeLevels = 0;
    int32_t m_waitingWriters = 0;
    int32_t m_waitingWriterReadLevels = 0;
    NThreadLocal m_threadLevels;
};

// Takes the object in the mode of the word's low 28 bits; true when NOT
// acquired. -1 waits without limit; 0 and any other negative time-out make
// one attempt.
bool AcquireEmulated(NEmulatedSyncObject* object, uint32_t modeWord, int32_t milliseconds);

// One object of a multi-object call and its mode.
struct NEmulatedLockEntry {
    NEmulatedSyncObject* object;
    uint32_t mode;
};

// The multi-object calls work on every listed object under the FIRST
// object's lock only: the listed objects must not be used through other
// calls at the same time. Each object gets its word's low 28 bits as its
// mode. An empty list does nothing (and is acquired).
bool NAcquireAllEmulatedEntries(const NArray<NEmulatedLockEntry>& entries, int32_t milliseconds);
void NReleaseAllEmulatedEntries(const NArray<NEmulatedLockEntry>& entries);

namespace NEmulatedDetail {
// Every form is declared first: each one calls the others on the rest.
inline void Collect(NArray<NEmulatedLockEntry>&);
template <typename... Rest> void Collect(NArray<NEmulatedLockEntry>&, std::nullptr_t, Rest...);
template <typename... Rest>
void Collect(NArray<NEmulatedLockEntry>& out, NEmulatedSyncObject* object, Rest... rest);
template <typename Mode, typename... Rest>
requires std::is_integral_v<Mode>
void Collect(NArray<NEmulatedLockEntry>& out, Mode mode, Rest... rest);

inline void Collect(NArray<NEmulatedLockEntry>&) {}
template <typename... Rest> void Collect(NArray<NEmulatedLockEntry>&, std::nullptr_t, Rest...) {}
template <typename... Rest>
void Collect(NArray<NEmulatedLockEntry>& out, NEmulatedSyncObject* object, Rest... rest) {
    if (!object)
        return;
    out.Append(NEmulatedLockEntry{object, 0});
    Collect(out, rest...);
}
template <typename Mode, typename... Rest>
requires std::is_integral_v<Mode>
void Collect(NArray<NEmulatedLockEntry>& out, Mode mode, Rest... rest) {
    if (!out.IsEmpty())
        out[out.Count() - 1].mode = static_cast<uint32_t>(mode);
    Collect(out, rest...);
}
} // namespace NEmulatedDetail

// AcquireAllEmulated(a, b, ..., nullptr) takes every object in mode 0;
// AcquireAllEmulated(a, modeWord, b, mode, ..., nullptr) each in its mode
// (the first mode's low 28 bits). Both wait without limit.
template <typename... Rest> void AcquireAllEmulated(NEmulatedSyncObject* first, Rest... rest) {
    NArray<NEmulatedLockEntry> entries;
    NEmulatedDetail::Collect(entries, first, rest...);
    NAcquireAllEmulatedEntries(entries, -1);
}

// AcquireAllEmulatedTimed(a, modeWord, ms, b, mode, ..., nullptr): true when
// the objects were not all acquired within the time-out (then none is held).
template <typename... Rest>
bool AcquireAllEmulatedTimed(NEmulatedSyncObject* first, uint32_t modeWord, int32_t milliseconds,
                             Rest... rest) {
    NArray<NEmulatedLockEntry> entries;
    NEmulatedDetail::Collect(entries, first, modeWord, rest...);
    return NAcquireAllEmulatedEntries(entries, milliseconds);
}

// ReleaseAllEmulated(a, mode, b, mode, ..., nullptr): releases each object in
// the mode of its word's low 28 bits, as it was taken.
template <typename... Rest> void ReleaseAllEmulated(NEmulatedSyncObject* first, Rest... rest) {
    NArray<NEmulatedLockEntry> entries;
    NEmulatedDetail::Collect(entries, first, rest...);
    NReleaseAllEmulatedEntries(entries);
}

// Holds one emulated object for a scope and releases it in the mode of the
// word it was taken with; unless the word has kEmulatedNoYield, a release
// that frees the object yields once so that a waiting thread can take it.
class NEmulatedLockGuard {
public:
    // Holds nothing.
    NEmulatedLockGuard() = default;
    // Takes the object (nothing for null); throws "Could not acquire emulated
    // synchronization object." (code 0) when the time-out passes.
    NEmulatedLockGuard(NEmulatedSyncObject* object, uint32_t modeWord, int32_t milliseconds);
    ~NEmulatedLockGuard();
    NEmulatedLockGuard(const NEmulatedLockGuard&) = delete;
    NEmulatedLockGuard& operator=(const NEmulatedLockGuard&) = delete;

    // Like the constructor, but answers true instead of throwing and then
    // holds nothing; a null object answers false and holds nothing. An object
    // held before is released first.
    bool TryAcquire(NEmulatedSyncObject* object, uint32_t modeWord, int32_t milliseconds);

private:
    void ReleaseHeld();

    NEmulatedSyncObject* m_object = nullptr;
    uint32_t m_modeWord = 0;
};
