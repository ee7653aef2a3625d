// NThread: one system thread whose body is the virtual Run of a derived
// class, created suspended and started on request, with a stop request that
// the body polls or waits for, a timed wait for its end, a hard kill, a
// priority, two signals (started, raised on the thread before the body;
// finished, posted to an owner after it) and optional deletion of the object
// by its own thread.
//
// The object must outlive its thread: the destructor asks a running thread to
// stop and waits for it. With auto-delete set, the started object belongs to
// its thread, which deletes it when the body ends; nobody else may touch it
// then; a derived class whose body uses the derived members stops and waits
// in its own destructor, since the base's runs after they are gone. A kill
// ends the thread at its next blocking wait or sleep (see platform/thread.h),
// unwinding its stack; a body that computes for long stretches polls
// StopRequested.
//
//   class Worker : public NThread {
//       int32_t Run() override { while (WaitForStopRequest(100)) Step(); return 0; }
//   };
//   Worker worker;
//   worker.Start();
//   ...
//   worker.RequestStop();
//   worker.Wait(-1);
#pragma once

#include "nlibrary/core/lock.h"
#include "nlibrary/core/object.h"
#include "nlibrary/core/signal.h"
#include "nlibrary/core/string.h"

#include <atomic>
#include <cstdint>

struct NPlatformThread;

// The seven priority levels, stored as text by their names.
enum class NThreadPriority : int32_t {
    Idle = 0,
    Lowest = 1,
    Low = 2,
    Normal = 3,
    High = 4,
    Highest = 5,
    Critical = 6,
};

class NThread : public NObject {
public:
    // The state before a start and after a reset.
    static constexpr int32_t kIdle = static_cast<int32_t>(0x80000001u);
    // The state from the start until the body returns; afterwards the state
    // is the body's result.
    static constexpr int32_t kRunning = static_cast<int32_t>(0x80000000u);

    NThread();
    // Asks a held thread to stop and, unless auto-delete is set, waits for it
    // to end; a thread that was created but never started ends unrun.
    ~NThread() override;
    NThread(const NThread&) = delete;
    NThread& operator=(const NThread&) = delete;

    // Creates the system thread suspended, unless one is held already.
    // Throws "Could not create system thread." (code 0).
    void Create();
    // Marks the object running, clears the stop request, creates the thread
    // when none is held and lets it run. An object whose body has ended (or
    // was skipped) starts a fresh thread, once the old one has ended, so the
    // object can be started again any number of times; while the body still
    // runs, only the stop request is cleared.
    void Start();
    // True when the body has ended and the thread no longer touches the
    // object, or there was nothing to wait for; false when the time (-1
    // without limit) ran out. A wait that sees a running body end resets the
    // object so that it can be started again; one that finds the body's
    // result already in the state does not. While the library unloads, a
    // running thread is killed instead.
    bool Wait(int32_t milliseconds);
    // Ends a running thread with exit code -1 and resets the object; deletes
    // it afterwards when auto-delete is set. Nothing in any other state.
    // Returns once the thread has ended, at its next wait or sleep; called
    // on the thread itself, it ends the thread at once and changes nothing.
    // Wait and Kill may be called from several threads at once; the
    // destructor must not overlap them.
    void Kill();
    void RequestStop();
    // Waits for a stop request (-1 without limit); false when one arrived
    // (it is consumed), true when the time ran out.
    bool WaitForStopRequest(int32_t milliseconds);
    // Whether a stop has been requested since the last start.
    bool StopRequested();

    // Creates the thread first (suspended when not started). Throws "Could
    // not set thread priority." (code 0) when the system refuses.
    void SetPriority(NThreadPriority priority);
    static void SetCurrentPriority(NThreadPriority priority);
    static NString PriorityToName(NThreadPriority priority);
    // Ignores case and folds accents; 0 ("Idle") for an empty or unknown text.
    static NThreadPriority PriorityFromName(const NString& name);
    static int32_t PriorityToSystem(NThreadPriority priority);

    // Runs the started callbacks, the body, OnFinished and the finished post
    // on the thread; the body's result, or -1 after an NException.
    int32_t Execute();

    int32_t GetState() const { return m_state.load(); }
    // The thread's exit code once it has ended; false before (or when no
    // thread is held).
    bool GetExitCode(int32_t* exitCode) const;
    bool HasThread() const { return m_handle.load() != nullptr; }

    // Set before Start.
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }
    bool GetAutoDelete() const { return m_autoDelete; }
    // The sender of the finished event; without an owner it is not posted.
    void SetOwner(NSignalReceiver* owner) { m_owner = owner; }
    NSignalReceiver* GetOwner() const { return m_owner; }
    // Connections made before Start; events carry the thread object as value.
    NSignal& StartedSignal() { return m_started; }
    NSignal& FinishedSignal() { return m_finished; }

protected:
    // The body; its result becomes the state and the thread's exit code.
    virtual int32_t Run();
    // Called on the thread after the body.
    virtual void OnFinished();

private:
    friend int32_t NThreadProc(NThread* thread);
    void SetStopRequested(bool value);
    // Closes and forgets the handle, resets the state and the stop request.
    void Reset();

    std::atomic<NPlatformThread*> m_handle{nullptr};
    std::atomic<int32_t> m_state{kIdle};
    bool m_autoDelete = false;
    bool m_stopRequested = false;
    // Whether the held thread has been let run (a suspended one never ends).
    std::atomic<bool> m_resumed{false};
    // Whether the held thread's body has ended (returned or thrown).
    std::atomic<bool> m_bodyEnded{false};
    // The held thread's id once it runs Execute (see NPlatformUniqueThreadId).
    std::atomic<uint64_t> m_threadId{0};
    NCriticalSection m_stopLock;
    NEvent m_stopEvent{true};
    NMutex m_mutex;
    NSignalReceiver* m_owner = nullptr;
    // Destroyed in reverse order: started, finished, then the locks.
    NSignal m_finished;
    NSignal m_started;
};

// The start routine handed to the system: NThreadProc inside the guard
// against system exceptions, which shows the crash message and gives -1.
int32_t NThreadEntry(void* argument);
// The thread procedure: skips the body when a stop was requested before it
// began (0), runs Execute, deletes an auto-delete object; -1 when an
// exception escapes.
int32_t NThreadProc(NThread* thread);

// Suspends the calling thread for the given time.
void SleepMs(uint32_t milliseconds);
