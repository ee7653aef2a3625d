/*
 * Runs the polling behind the emulated locks. An attempt asks CanAcquire and takes the object
 * within one hold of the critical section, so no other thread can slip in between; on refusal the
 * section is released before the thread yields and tries again. BeginWait precedes the first
 * attempt and is matched by one EndWait whether the wait succeeds or times out, which keeps the
 * waiting-writer counters balanced. The multi-object calls do the same for a whole list under the
 * first entry's section, and the guard remembers object and mode word for the release.
 */
#include "nlibrary/core/emulatedlock.h"

#include "nlibrary/platform/wait.h"

namespace {

// Holds a critical section for a scope, without a time limit.
class Entered {
public:
    explicit Entered(NCriticalSection& section) : m_section(section) { m_section.Acquire(-1); }
    ~Entered() { m_section.Release(); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    NCriticalSection& m_section;
};

// Whether a timed wait that began at start is over: a time-out of 0 or more
// runs out when the elapsed time reaches it; any other negative one after the
// first attempt.
bool TimedOut(uint32_t start, int32_t milliseconds) {
    if (milliseconds < 0)
        return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. Callers must sort out -1 first, because the test above treats it as expired.
    uint32_t elapsed = NPlatformTickCount() - start;
    return elapsed >= static_cast<uint32_t>(milliseconds);
}

// The entries with the modes their objects get: the words' low 28 bits.
NArray<NEmulatedLockEntry> Masked(const NArray<NEmulatedLockEntry>& listed) {
    NArray<NEmulatedLockEntry> entries;
    for (const NEmulatedLockEntry& entry : listed)
        entries.Append(NEmulatedLockEntry{entry.object, entry.mode & kEmulatedModeMask});
    return entries;
}

// One object that must go on waiting keeps the whole list waiting.
bool MayAllGiveUp(const NArray<NEmulatedLockEntry>& entries) {
    for (const NEmulatedLockEntry& entry : entries)
        if (!entry.object->MayGiveUp(entry.mode))
            return false;
    return true;
}

} // namespace

void NEmulatedSyncObject::BeginWait(uint32_t) {}
void NEmulatedSyncObject::Acquire(uint32_t) {}
void NEmulatedSyncObject::EndWait(bool, uint32_t) {}
bool NEmulatedSyncObject::Release(uint32_t) {
    return false;
}
bool NEmulatedSyncObject::MayGiveUp(uint32_t) {
    return true;
}

bool NEmulatedMutex::CanAcquire(uint32_t) {
    // The owner counts only while the count is above 0.
    return m_count == 0 || m_owner == NPlatformUniqueThreadId();
}

void NEmulatedMutex::Acquire(uint32_t) {
    ++m_count;
    m_owner = NPlatformUniqueThreadId();
}

bool NEmulatedMutex::Release(uint32_t) {
    // Compares the count before the decrement: going from 2 to 1 keeps the owner, going from 1 to
    // 0 clears it.
    if (m_count-- != 1)
        return false;
    m_owner = 0;
    return true;
}

bool NEmulatedSemaphore::CanAcquire(uint32_t) {
    return m_count > 0;
}

void NEmulatedSemaphore::Acquire(uint32_t) {
    --m_count;
}

bool NEmulatedSemaphore::Release(uint32_t) {
    ++m_count;
    // A returned unit can be taken at once, so every release reports true and not just the one
    // that returns the last unit.
    return true;
}

uint32_t NEmulatedReadWriteLock::ThreadLevels() const {
    // The number itself is kept in the thread's pointer slot, so no memory has to be allocated or
    // freed per thread.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_threadLevels.Get()));
}

void NEmulatedReadWriteLock::SetThreadLevels(uint32_t levels) {
    m_threadLevels.Set(reinterpret_cast<void*>(static_cast<uintptr_t>(levels)));
}

void NEmulatedReadWriteLock::BeginWait(uint32_t mode) {
    if (mode == 0)
        return;
    ++m_waitingWriters;
    // The thread's own read levels are set apart so that they do not block its own write request.
    // They cannot change until EndWait, because the thread is busy waiting.
    m_waitingWriterReadLevels += static_cast<int32_t>(ThreadLevels() & 0xFFFFu);
}

bool NEmulatedReadWriteLock::CanAcquire(uint32_t mode) {
    uint32_t own = ThreadLevels();
    if (mode != 0) {
        if ((own >> 16) != 0)
            return true;
        // With one reader that now waits to write, both counts are 1 and it may go ahead. A second
        // reader makes it 2 against 1, until that one releases or waits to write too.
        return m_writeLevels == 0 && m_readLevels == m_waitingWriterReadLevels;
    }
    // A thread that holds a level may read again even while writers wait; otherwise it and the
    // writer would wait for each other.
    if (own != 0)
        return true;
    return m_writeLevels == 0 && m_waitingWriters == 0;
}

void NEmulatedReadWriteLock::Acquire(uint32_t mode) {
    uint32_t own = ThreadLevels();
    if (mode != 0) {
        ++m_writeLevels;
        SetThreadLevels(own + 0x10000u);
    } else {
        ++m_readLevels;
        // The masks keep a carry out of the read half from reaching the write half; Release does
        // the same for a borrow.
        SetThreadLevels((own & 0xFFFF0000u) | ((own + 1) & 0xFFFFu));
    }
}

void NEmulatedReadWriteLock::EndWait(bool, uint32_t mode) {
    if (mode == 0)
        return;
    --m_waitingWriters;
    // Takes off what BeginWait added. Taking the write lock changes only the high half, so this
    // gives the same result before or after Acquire.
    m_waitingWriterReadLevels -= static_cast<int32_t>(ThreadLevels() & 0xFFFFu);
}

bool NEmulatedReadWriteLock::Release(uint32_t mode) {
    uint32_t own = ThreadLevels();
    if (mode != 0) {
        --m_writeLevels;
        SetThreadLevels(own - 0x10000u);
    } else {
        --m_readLevels;
        SetThreadLevels((own & 0xFFFF0000u) | ((own - 1) & 0xFFFFu));
    }
    return m_readLevels == 0 && m_writeLevels == 0;
}

// A reader that waits to write while another thread writes would carry on
// reading beside that writer if it gave up now.
bool NEmulatedReadWriteLock::MayGiveUp(uint32_t mode) {
    return mode == 0 || m_writeLevels == 0 || (ThreadLevels() & 0xFFFFu) == 0;
}

bool AcquireEmulated(NEmulatedSyncObject* object, uint32_t modeWord, int32_t milliseconds) {
    uint32_t mode = modeWord & kEmulatedModeMask;
    NCriticalSection& lock = object->GetLock();
    {
        Entered entered(lock);
        // Registered before the first attempt, so that new readers are held back from here on.
        object->BeginWait(mode);
    }
    if (milliseconds == -1) {
        lock.Acquire(-1);
        // The loop ends with the section still held, so the answer still stands when the object is
        // taken.
        while (!object->CanAcquire(mode)) {
            lock.Release();
            NPlatformYield();
            lock.Acquire(-1);
        }
        object->Acquire(mode);
        object->EndWait(true, mode);
        lock.Release();
        return false;
    }
    uint32_t start = NPlatformTickCount();
    bool timedOut = false;
    for (;;) {
        {
            Entered entered(lock);
            // Tested before CanAcquire, so an expired wait gives up even if the object has just
            // become free. A time-out of 0 fails its one attempt, expires after the yield and ends
            // here in the second round.
            if (timedOut && object->MayGiveUp(mode)) {
                object->EndWait(false, mode);
                return true;
            }
            if (object->CanAcquire(mode)) {
                object->EndWait(true, mode);
                object->Acquire(mode);
                return false;
            }
        }
        NPlatformYield();
        // Once set it stays set, so a wait that may not give up yet is not revived when the tick
        // count wraps.
        timedOut = timedOut || TimedOut(start, milliseconds);
    }
}

bool NAcquireAllEmulatedEntries(const NArray<NEmulatedLockEntry>& listed, int32_t milliseconds) {
    if (listed.IsEmpty())
        return false;
    const NArray<NEmulatedLockEntry> entries = Masked(listed);
    NCriticalSection& lock = entries[0].object->GetLock();
    {
        Entered entered(lock);
        for (const NEmulatedLockEntry& entry : entries)
            entry.object->BeginWait(entry.mode);
    }
    uint32_t start = NPlatformTickCount();
    bool timedOut = false;
    for (;;) {
        {
            Entered entered(lock);
            if (timedOut && MayAllGiveUp(entries)) {
                for (const NEmulatedLockEntry& entry : entries)
                    entry.object->EndWait(false, entry.mode);
                return true;
            }
            // All objects are asked before the first is taken, so a refusal leaves nothing to
            // undo.
            bool all = true;
            for (const NEmulatedLockEntry& entry : entries)
                if (!entry.object->CanAcquire(entry.mode)) {
                    all = false;
                    break;
                }
            if (all) {
                for (const NEmulatedLockEntry& entry : entries) {
                    entry.object->EndWait(true, entry.mode);
                    entry.object->Acquire(entry.mode);
                }
                return false;
            }
        }
        NPlatformYield();
        // Unlimited waits are kept away from TimedOut, which would end them after one attempt.
        timedOut = timedOut || (milliseconds != -1 && TimedOut(start, milliseconds));
    }
}

void NReleaseAllEmulatedEntries(const NArray<NEmulatedLockEntry>& listed) {
    if (listed.IsEmpty())
        return;
    const NArray<NEmulatedLockEntry> entries = Masked(listed);
    bool freed = false;
    {
        Entered entered(entries[0].object->GetLock());
        for (const NEmulatedLockEntry& entry : entries)
            if (entry.object->Release(entry.mode))
                freed = true;
    }
    // Yields after the section is released, so that a waiting thread can get in.
    if (freed)
        NPlatformYield();
}

NEmulatedLockGuard::NEmulatedLockGuard(NEmulatedSyncObject* object, uint32_t modeWord,
                                       int32_t milliseconds) {
    if (object && AcquireEmulated(object, modeWord, milliseconds))
        throw NException(NString(), "Could not acquire emulated synchronization object."_ns, 0);
    // Reached only without a failure, so a throwing constructor leaves nothing to release.
    m_object = object;
    m_modeWord = modeWord;
}

NEmulatedLockGuard::~NEmulatedLockGuard() {
    ReleaseHeld();
}

bool NEmulatedLockGuard::TryAcquire(NEmulatedSyncObject* object, uint32_t modeWord,
                                    int32_t milliseconds) {
    ReleaseHeld();
    if (!object)
        return false;
    if (AcquireEmulated(object, modeWord, milliseconds))
        return true;
    m_object = object;
    m_modeWord = modeWord;
    return false;
}

void NEmulatedLockGuard::ReleaseHeld() {
    if (!m_object)
        return;
    NEmulatedSyncObject* object = m_object;
    // Cleared first, so a second call finds nothing to release.
    m_object = nullptr;
    bool freed;
    {
        Entered entered(object->GetLock());
        freed = object->Release(m_modeWord & kEmulatedModeMask);
    }
    // The stored word still has its flags, which is why the mask is applied at the release and not
    // when the word is stored.
    if (freed && !(m_modeWord & kEmulatedNoYield))
        NPlatformYield();
}
