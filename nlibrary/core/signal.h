// Signals and receivers: a signal is a queue of small events with a list of
// connected callbacks; Dispatch takes the oldest event and hands it to every
// callback. Receivers are the objects that callbacks belong to.
//
// Every list of every signal and receiver is guarded by the library's one
// global lock (NLibraryLock). Callbacks run outside it, on the thread that
// calls Dispatch, and may post, connect or disconnect, and destroy the
// signal or a receiver. Destroying either side cuts every link between them,
// on any thread: no receiver remembers a destroyed signal, no signal keeps a
// destroyed receiver as a sender, and a receiver destroyed while another
// thread runs one of its callbacks waits for that callback to return (so do
// not destroy one while holding a lock that its callbacks take). A sender
// remembers a signal once per event of its still queued there.
//
//   signal.Connect(&receiver, 7, &OnEvent);
//   signal.Post(&sender, NSignalEvent{nullptr, 42});
//   signal.Dispatch();   // OnEvent(&receiver, 7, &event with value 42)
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/object.h"

#include <cstdint>

class NSignal;

class NSignalReceiver : public NObject {
public:
    NSignalReceiver() = default;
    NSignalReceiver(const NSignalReceiver&) = delete;
    NSignalReceiver& operator=(const NSignalReceiver&) = delete;
    // Disconnects from every signal it remembers and forgets them all.
    ~NSignalReceiver() override;

    // Remembers the signal, also when it is remembered already.
    void AddSignal(NSignal* signal);
    // Remembers the signal only when it is not remembered yet.
    void AddSignalOnce(NSignal* signal);
    // Forgets the signal's first occurrence; nothing when absent.
    void RemoveSignal(NSignal* signal);
    // Forgets every occurrence.
    void RemoveSignalAll(NSignal* signal);
    // How often the signal is remembered.
    int32_t CountSignal(NSignal* signal) const;

private:
    friend class NSignal;
    // Called under the global lock when the last entry of a signal went.
    void Forgot(NSignal* signal);
    // Under the global lock: forgets the entries of count dropped or
    // delivered events (the newest ones), in one pass.
    void ForgetOne(NSignal* signal);
    void ForgetSome(NSignal* signal, int32_t count);
    NArray<NSignal*> m_signals;
};

// The value is wide enough to carry an object's address (a thread's
// signals send the thread object).
struct NSignalEvent {
    NSignalReceiver* sender;
    uintptr_t value;
};

using NSignalCallback = void (*)(NSignalReceiver* context, uint32_t user,
                                 const NSignalEvent* event);

struct NSignalConnection {
    NSignalReceiver* context;
    uint32_t user;
    NSignalCallback callback;
};

class NSignal : public NSignalReceiver {
public:
    NSignal() = default;
    ~NSignal() override;

    // Delivers the oldest event to every callback connected when it begins;
    // a callback disconnected meanwhile is skipped. Throws "Index out of
    // range." (code 0) on an empty queue, calling nothing. A callback's
    // exception passes out; the event is gone and later callbacks do not run.
    virtual void Dispatch();
    // Drops every queued event; the last sender forgets this signal.
    virtual void ClearEvents();
    // Removes every connection of the receiver; it forgets this signal once.
    virtual void Disconnect(NSignalReceiver* receiver);

    // Connects a callback of the receiver, which remembers the signal once
    // however many callbacks it connects.
    void Connect(NSignalReceiver* receiver, uint32_t user, NSignalCallback callback);
    // Queues a copy of the event with the given sender; false (nothing
    // queued) when no callback is connected.
    bool Post(NSignalReceiver* sender, const NSignalEvent& event);

    // The connections in connection order; read without the global lock
    // only where no thread connects or disconnects meanwhile.
    const NArray<NSignalConnection>& GetConnections() const { return m_connections; }
    NSignalReceiver* GetLastSender() const;
    int32_t GetEventCount() const;
    int32_t GetConnectionCount() const;

private:
    friend class NSignalReceiver;
    // Under the global lock: the receiver no longer remembers this signal, so
    // it must not stay a sender here.
    void DropSender(NSignalReceiver* receiver);

    NSignalReceiver* m_lastSender = nullptr;
    NArray<NSignalConnection> m_connections;
    NArray<NSignalEvent> m_events;
    // Every receiver that posted and still remembers this signal.
    NArray<NSignalReceiver*> m_senders;
};
