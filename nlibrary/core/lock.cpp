#include "nlibrary/core/lock.h"

#include "nlibrary/core/translation.h"
#include "nlibrary/platform/wait.h"

NCriticalSection::NCriticalSection() : m_section(NPlatformCreateCriticalSection()) {}

NCriticalSection::~NCriticalSection() {
    NPlatformDeleteCriticalSection(m_section);
}

bool NCriticalSection::Acquire(int32_t milliseconds) {
    if (milliseconds == -1) {
        NPlatformEnterCriticalSection(m_section);
        return false;
    }
    if (milliseconds < -1)
        return true;
    // n + 1 tries, each failed one followed by a 1 ms sleep (none for a plain try).
    for (int32_t attempt = 0; attempt <= milliseconds; ++attempt) {
        if (NPlatformTryEnterCriticalSection(m_section))
            return false;
        if (milliseconds == 0)
            return true;
        NPlatformSleep(1);
    }
    return true;
}

void NCriticalSection::Release() {
    NPlatformLeaveCriticalSection(m_section);
}

NWaitableLock::~NWaitableLock() {
    NPlatformCloseWaitable(m_handle);
}

NSemaphore::NSemaphore(int32_t maximum, int32_t initial)
    : NWaitableLock(NPlatformCreateSemaphore(initial, maximum)) {}

bool NSemaphore::Acquire(int32_t milliseconds) {
    return NPlatformWait(m_handle, milliseconds) != NWaitResult::Acquired;
}

void NSemaphore::Release() {
    NPlatformReleaseSemaphore(m_handle, 1);
}

NMutex::NMutex() : NWaitableLock(NPlatformCreateMutex()) {}

bool NMutex::Acquire(int32_t milliseconds) {
    const NWaitResult result = NPlatformWait(m_handle, milliseconds);
    return result != NWaitResult::Acquired && result != NWaitResult::Abandoned;
}

void NMutex::Release() {
    NPlatformReleaseMutex(m_handle);
}

NEvent::NEvent(bool autoReset) : NSemaphore(0x7FFFFFFF, 0), m_autoReset(autoReset ? 1 : 0) {}

bool NEvent::Wait(int32_t milliseconds) {
    if (NSemaphore::Acquire(milliseconds))
        return true;
    if (m_autoReset == 0)
        NSemaphore::Release(); // a manual-reset event stays set
    return false;
}

void NEvent::Set() {
    NSemaphore::Release();
}

void NEvent::Reset() {
    NSemaphore::Acquire(0);
}

void NEvent::SetOnce() {
    NPlatformReleaseSemaphoreIfZero(m_handle);
}

bool WaitForBoth(NWaitableLock& a, NWaitableLock& b, int32_t milliseconds) {
    const NWaitResult result = NPlatformWaitBoth(a.Handle(), b.Handle(), milliseconds);
    return result != NWaitResult::Acquired && result != NWaitResult::Abandoned;
}

namespace {

// The timer reading at the start of a call; only a limited wait needs one.
uint32_t StartTime(int32_t milliseconds) {
    return milliseconds < 0 ? 0 : NPlatformTickCount();
}

// What is left of a time-out that began at start: never below 0; -1 stays.
int32_t Remaining(int32_t milliseconds, uint32_t start) {
    if (milliseconds < 0)
        return milliseconds;
    const int64_t elapsed = static_cast<uint32_t>(NPlatformTickCount() - start);
    const int64_t left = static_cast<int64_t>(milliseconds) - elapsed;
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

} // namespace

NReadWriteLock::NReadWriteLock() : m_noWriter(false), m_readerLeft(true) {
    m_noWriter.Set();
    m_readerLeft.Set();
}

NReadWriteLock::~NReadWriteLock() {
    for (Record* record : m_records)
        delete record;
    delete m_spare;
}

NReadWriteLock::Record* NReadWriteLock::FindRecord(bool add) {
    const uint64_t thread = NPlatformUniqueThreadId();
    for (Record* record : m_records)
        if (record->thread == thread)
            return record;
    if (!add)
        return nullptr;
    Record* record = m_spare ? m_spare : new Record{thread, 0, 0, false};
    m_spare = nullptr;
    record->thread = thread;
    m_records.push_back(record);
    return record;
}

void NReadWriteLock::RemoveRecord(Record* record) {
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i] == record) {
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
            // One record is kept for the next thread that arrives, so that a
            // read that comes and goes allocates nothing.
            if (m_spare)
                delete record;
            else
                m_spare = record;
            return;
        }
    }
}

bool NReadWriteLock::OtherReaders(const Record* self) const {
    for (const Record* record : m_records)
        if (record != self && record->writeCount == 0 && record->readCount > 0)
            return true;
    return false;
}

bool NReadWriteLock::AcquireState(int32_t milliseconds) {
    const NWaitResult result = NPlatformWait(m_state.Handle(), milliseconds);
    if (result == NWaitResult::Abandoned)
        RecoverFromEndedWriter();
    return result != NWaitResult::Acquired && result != NWaitResult::Abandoned;
}

bool NReadWriteLock::AcquireStateWith(NEvent& event, int32_t milliseconds) {
    const NWaitResult result = NPlatformWaitBoth(m_state.Handle(), event.Handle(), milliseconds);
    if (result == NWaitResult::Abandoned)
        RecoverFromEndedWriter();
    return result != NWaitResult::Acquired && result != NWaitResult::Abandoned;
}

// S came back abandoned: its owner ended while it held S, which only a writer
// does for longer than a moment. Its write levels go, so that readers and
// writers are not shut out for ever. (Read levels of an ended thread cannot
// be told from living ones and stay.)
void NReadWriteLock::RecoverFromEndedWriter() {
    bool removed = false;
    for (size_t i = m_records.size(); i-- > 0;) {
        if (m_records[i]->writeCount > 0) {
            delete m_records[i];
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    if (removed) {
        WriterLeaves();
        m_readerLeft.SetOnce();
    }
}

bool NReadWriteLock::ReadLock(int32_t milliseconds) {
    const uint32_t start = StartTime(milliseconds);
    if (AcquireState(milliseconds))
        return true;
    // A record is added only with a level, so that a wait that times out or
    // is killed leaves nothing behind.
    Record* record = FindRecord(false);
    if (record && (record->writeCount > 0 || record->readCount > 0)) {
        ++record->readCount;
        m_state.Release();
        return false;
    }
    m_state.Release();
    // S and W together; W, a manual-reset event, stays set.
    const NWaitResult result = NPlatformWaitWhileSet(m_state.Handle(), m_noWriter.Handle(),
                                                     Remaining(milliseconds, start));
    if (result == NWaitResult::Abandoned)
        RecoverFromEndedWriter();
    else if (result != NWaitResult::Acquired)
        return true;
    ++FindRecord(true)->readCount;
    m_state.Release();
    return false;
}

bool NReadWriteLock::WriterCanProceed(const Record* record) const {
    return !OtherReaders(record);
}

bool NReadWriteLock::AnotherUpgradeCanProceed(const Record* self) const {
    for (const Record* record : m_records)
        if (record != self && record->upgrading.load() && WriterCanProceed(record))
            return true;
    return false;
}

bool NReadWriteLock::WriteLock(int32_t milliseconds) {
    const uint32_t start = StartTime(milliseconds);
    if (AcquireState(milliseconds))
        return true;
    Record* record = FindRecord(false);
    if (record && record->writeCount > 0) {
        ++record->writeCount; // S stays held once more
        return false;
    }
    WriterArrives(); // from here on new readers wait
    // Whatever ends this call without the lock (a time-out, or a kill that
    // unwinds from a wait) gives the waiting writer back, so that readers
    // are not shut out for ever.
    struct Waiting {
        NReadWriteLock& lock;
        bool acquired = false;
        ~Waiting() {
            if (!acquired)
                lock.WriterLeaves();
        }
    } waiting{*this};
    if (record && record->readCount > 0 && WriterCanProceed(record)) {
        ++record->writeCount; // the only reader becomes the writer
        waiting.acquired = true;
        return false;
    }
    // A reader that waits to write is marked, so that another waiting writer
    // that takes a reader-left release it cannot use hands it on. The mark
    // is its own to clear, also without S: its record stays while it reads.
    struct Upgrading {
        Record* record;
        explicit Upgrading(Record* mine) : record(mine) {
            if (record)
                record->upgrading = true;
        }
        ~Upgrading() {
            if (record)
                record->upgrading = false;
        }
    } upgrading{record};
    bool handOn = false;
    for (;;) {
        m_state.Release();
        if (handOn)
            NPlatformYield();
        // After a hand-on this writer waits for S alone, leaving R to the
        // writer that can use it.
        const int32_t left = Remaining(milliseconds, start);
        if (handOn ? AcquireState(left) : AcquireStateWith(m_readerLeft, left))
            return true;
        record = FindRecord(false);
        if (WriterCanProceed(record)) {
            ++FindRecord(true)->writeCount;
            waiting.acquired = true;
            return false;
        }
        handOn = AnotherUpgradeCanProceed(record);
        if (handOn)
            m_readerLeft.SetOnce();
    }
}

// W is reset while any thread holds or waits for the write lock. Counting the
// writers (rather than setting W whenever no writer holds the lock) keeps W
// reset while a second writer still waits, so readers cannot slip in between.
void NReadWriteLock::WriterArrives() {
    std::lock_guard<std::mutex> lock(m_writersLock);
    if (m_writers++ == 0)
        m_noWriter.Reset();
}

void NReadWriteLock::WriterLeaves() {
    std::lock_guard<std::mutex> lock(m_writersLock);
    if (--m_writers == 0)
        m_noWriter.SetOnce();
}

void NReadWriteLock::ReleaseRead() {
    AcquireState(-1);
    Record* record = FindRecord(false);
    if (record && record->readCount > 0) {
        if (--record->readCount == 0) {
            m_readerLeft.SetOnce();
            if (record->writeCount == 0)
                RemoveRecord(record);
        }
    }
    m_state.Release();
}

void NReadWriteLock::ReleaseWrite() {
    // A write level comes with S: a caller that cannot take S at once holds
    // none, and the records are read only under S.
    if (AcquireState(0))
        return;
    Record* record = FindRecord(false);
    m_state.Release(); // the level taken just now
    if (!record || record->writeCount <= 0) {
        m_state.Release();
        return;
    }
    if (--record->writeCount > 0) {
        m_state.Release();
        return;
    }
    WriterLeaves();
    m_readerLeft.SetOnce();
    if (record->readCount == 0)
        RemoveRecord(record);
    m_state.Release();
}

int32_t NReadWriteLock::GetRecordCount() {
    NLockGuard guard(&m_state, -1);
    return static_cast<int32_t>(m_records.size());
}

NReadLockGuard::NReadLockGuard(NReadWriteLock& lock, int32_t milliseconds) : m_lock(lock) {
    if (lock.ReadLock(milliseconds))
        throw NException(NString(), "Could not acquire lock."_ns, 0);
}

NReadLockGuard::~NReadLockGuard() {
    m_lock.ReleaseRead();
}

NWriteLockGuard::NWriteLockGuard(NReadWriteLock& lock, int32_t milliseconds) : m_lock(lock) {
    if (lock.WriteLock(milliseconds))
        throw NException(NString(), "Could not acquire lock."_ns, 0);
}

NWriteLockGuard::~NWriteLockGuard() {
    m_lock.ReleaseWrite();
}

NThreadLocal::NThreadLocal() : m_index(NPlatformTlsAlloc()) {
    if (m_index == kNoTlsIndex)
        throw NException(tr("Could not create thread local storage."_ns), 0);
}

NThreadLocal::~NThreadLocal() {
    if (m_index != kNoTlsIndex)
        NPlatformTlsFree(m_index);
}

void* NThreadLocal::Get() const {
    return NPlatformTlsGet(m_index);
}

void NThreadLocal::Set(void* value) {
    NPlatformTlsSet(m_index, value);
}
