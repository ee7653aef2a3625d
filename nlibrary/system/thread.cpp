#include "nlibrary/system/thread.h"

#include "nlibrary/core/enumtable.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/thread.h"
#include "nlibrary/platform/wait.h"

namespace {

const char* const kPriorityNames[] = {"Idle", "Lowest",  "Low",     "Normal",
                                      "High", "Highest", "Critical"};
constexpr int32_t kPrioritySystem[] = {-15, -2, -1, 0, 1, 2, 15};

// Built here, where static initialisation is thread-safe, because the
// table's own first lookup would build it without a lock.
NEnumTable& PriorityTable() {
    static NEnumTable table = [] {
        NEnumTable built(kPriorityNames, 7);
        built.Build();
        return built;
    }();
    return table;
}

int32_t EntryRoutine(void* argument) {
    return NThreadEntry(argument);
}

} // namespace

NThread::NThread() {
    SetStopRequested(false);
}

NThread::~NThread() {
    {
        NLockGuard guard(&m_mutex, -1);
        if (NPlatformThread* handle = m_handle.load()) {
            SetStopRequested(true);
            m_stopEvent.Set();
            if (!m_autoDelete) {
                Wait(-1);
                // The body may have returned before (its state then is not
                // running, so Wait did not wait), while the thread still runs
                // OnFinished and the post through this object.
                handle = m_handle.load();
                if (handle && m_resumed.load())
                    NPlatformWaitThread(handle, -1);
            }
            handle = m_handle.exchange(nullptr);
            NPlatformCloseThread(handle);
        }
    }
}

void NThread::SetStopRequested(bool value) {
    NLockGuard guard(&m_stopLock, -1);
    m_stopRequested = value;
}

bool NThread::StopRequested() {
    NLockGuard guard(&m_stopLock, -1);
    return m_stopRequested;
}

void NThread::Reset() {
    NPlatformCloseThread(m_handle.exchange(nullptr));
    m_resumed = false;
    m_bodyEnded = false;
    m_threadId = 0;
    m_state = kIdle;
    SetStopRequested(false);
}

void NThread::Create() {
    NLockGuard guard(&m_mutex, -1);
    if (m_handle.load())
        return;
    NPlatformThread* handle = NPlatformCreateThread(EntryRoutine, this);
    if (!handle)
        throw NException(tr("Could not create system thread."_ns), 0);
    m_handle = handle;
}

void NThread::Start() {
    for (;;) {
        NPlatformThread* spent = nullptr;
        {
            NLockGuard guard(&m_mutex, -1);
            NPlatformThread* handle = m_handle.load();
            // A held thread that has run its body (or skipped it) is spent: a
            // fresh thread runs the body again, once the old one has ended.
            if (handle && m_resumed.load() &&
                (m_bodyEnded.load() || NPlatformWaitThread(handle, 0))) {
                if (NPlatformWaitThread(handle, 0) ||
                    m_threadId.load() == NPlatformUniqueThreadId())
                    Reset(); // on its own thread it cannot wait for its end
                else
                    spent = NPlatformDuplicateThread(handle);
            }
            if (!spent) {
                m_state = kRunning;
                SetStopRequested(false);
                Create();
                m_state = kRunning;
                m_resumed = true;
                NPlatformResumeThread(m_handle.load());
                return;
            }
        }
        // Without the mutex, which the old thread's end may still need.
        NPlatformWaitThread(spent, -1);
        NPlatformCloseThread(spent);
    }
}

bool NThread::Wait(int32_t milliseconds) {
    // The wait holds a handle of its own, so that a kill or a second waiter
    // may close the object's handle meanwhile.
    NPlatformThread* handle;
    NPlatformThread* waited;
    bool running;
    {
        NLockGuard guard(&m_mutex, -1);
        handle = m_handle.load();
        if (!handle)
            return true;
        running = m_state.load() == kRunning;
        // The body has returned, but the thread may still be running
        // OnFinished and the post through this object: true only once it no
        // longer touches the object, so that the caller may destroy it. The
        // object is not reset.
        if (!running && !m_resumed.load())
            return true;
        waited = NPlatformDuplicateThread(handle);
    }
    struct Closing {
        NPlatformThread* handle;
        ~Closing() { NPlatformCloseThread(handle); }
    } closing{waited};
    if (!running)
        return NPlatformWaitThread(waited, milliseconds);
    if (NModulesUnloading) {
        Kill();
        return true;
    }
    if (!NPlatformWaitThread(waited, milliseconds))
        return false;
    NLockGuard guard(&m_mutex, -1);
    if (m_handle.load() == handle)
        Reset();
    return true;
}

void NThread::Kill() {
    bool deleteObject = false;
    {
        NLockGuard guard(&m_mutex, -1);
        NPlatformThread* handle = m_handle.load();
        if (m_state.load() != kRunning || !handle)
            return;
        // A thread that has claimed its own end deletes an auto-delete object
        // itself and may be waiting for this mutex to do so.
        if (!NPlatformTerminateThread(handle, -1) && m_autoDelete)
            return;
        Reset();
        deleteObject = m_autoDelete;
    }
    if (deleteObject)
        delete this;
}

void NThread::RequestStop() {
    // Under the mutex, which an auto-delete object's destructor takes first,
    // so that its thread cannot free the object while a request is under way.
    NLockGuard guard(&m_mutex, -1);
    SetStopRequested(true);
    m_stopEvent.Set();
}

bool NThread::WaitForStopRequest(int32_t milliseconds) {
    return m_stopEvent.Wait(milliseconds);
}

bool NThread::GetExitCode(int32_t* exitCode) const {
    NPlatformThread* handle = m_handle.load();
    return handle && NPlatformThreadExitCode(handle, exitCode);
}

void NThread::SetPriority(NThreadPriority priority) {
    Create();
    if (!NPlatformSetThreadPriority(m_handle.load(), PriorityToSystem(priority)))
        throw NException(tr("Could not set thread priority."_ns), 0);
}

void NThread::SetCurrentPriority(NThreadPriority priority) {
    if (!NPlatformSetCurrentThreadPriority(PriorityToSystem(priority)))
        throw NException(tr("Could not set thread priority."_ns), 0);
}

NString NThread::PriorityToName(NThreadPriority priority) {
    return NString::Literal(kPriorityNames[static_cast<int32_t>(priority)]);
}

NThreadPriority NThread::PriorityFromName(const NString& name) {
    return static_cast<NThreadPriority>(PriorityTable().Lookup(name));
}

int32_t NThread::PriorityToSystem(NThreadPriority priority) {
    return kPrioritySystem[static_cast<int32_t>(priority)];
}

int32_t NThread::Run() {
    return 0;
}

void NThread::OnFinished() {}

int32_t NThread::Execute() {
    int32_t result = -1;
    try {
        // Called directly, in connection order, without the global lock:
        // connections are made before the start.
        m_threadId = NPlatformUniqueThreadId();
        const NSignalEvent started{nullptr, reinterpret_cast<uintptr_t>(this)};
        const NArray<NSignalConnection>& connections = m_started.GetConnections();
        for (int32_t i = 0; i < connections.Count(); ++i)
            connections[i].callback(connections[i].context, connections[i].user, &started);
        result = Run();
        m_state = result;
    } catch (const NException&) {
        result = -1;
    }
    m_bodyEnded = true;
    OnFinished();
    if (m_owner)
        m_finished.Post(m_owner, NSignalEvent{m_owner, reinterpret_cast<uintptr_t>(this)});
    return result;
}

int32_t NThreadProc(NThread* thread) {
    if (!thread)
        return 0;
    try {
        // An auto-delete object belongs to its thread, which deletes it also
        // when a stop request skips the body.
        if (thread->StopRequested()) {
            if (thread->m_autoDelete && NPlatformClaimThreadEnd())
                delete thread;
            return 0;
        }
        const int32_t result = thread->Execute();
        // A kill already under way deletes the object itself.
        if (thread->m_autoDelete && NPlatformClaimThreadEnd())
            delete thread;
        return result;
    } catch (...) {
        return -1; // a kill's exit code is set by the kill itself
    }
}

int32_t NThreadEntry(void* argument) {
    int32_t result = -1;
    unsigned code = 0;
    if (!NPlatformRunGuarded([&] { result = NThreadProc(static_cast<NThread*>(argument)); },
                             &code)) {
        NShowCrashMessage(code);
        return -1;
    }
    return result;
}

void SleepMs(uint32_t milliseconds) {
    NPlatformSleep(milliseconds);
}
