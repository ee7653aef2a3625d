#include "nlibrary/core/signal.h"

#include "nlibrary/core/globals.h"
#include "nlibrary/platform/wait.h"

#include <condition_variable>
#include <mutex>

#include <vector>

namespace {

// A Dispatch under way: its signal, the receiver whose callback it is
// calling and the calling thread. The list and the calling fields are under
// the calls lock (taken inside the global lock, never the other way round);
// signalGone is written and read under the global lock.
struct DispatchFrame {
    NSignal* signal;
    uint64_t thread;
    NSignalReceiver* calling = nullptr;
    bool signalGone = false;
    DispatchFrame* next = nullptr;
};

struct Calls {
    std::mutex lock;
    std::condition_variable ended;
    DispatchFrame* frames = nullptr;
};

// Never destroyed: receivers are destroyed during exit too (modules).
Calls& TheCalls() {
    static Calls* calls = new Calls;
    return *calls;
}

// Under the global lock: a destroyed signal's dispatches stop touching it.
void SignalGone(NSignal* signal) {
    std::lock_guard<std::mutex> lock(TheCalls().lock);
    for (DispatchFrame* frame = TheCalls().frames; frame; frame = frame->next)
        if (frame->signal == signal)
            frame->signalGone = true;
}

// Outside the global lock: waits until no other thread runs a callback of
// the receiver (it is disconnected already, so no new call can begin).
void WaitForCallsInto(NSignalReceiver* receiver) {
    const uint64_t self = NPlatformUniqueThreadId();
    std::unique_lock<std::mutex> lock(TheCalls().lock);
    TheCalls().ended.wait(lock, [&] {
        for (DispatchFrame* frame = TheCalls().frames; frame; frame = frame->next)
            if (frame->calling == receiver && frame->thread != self)
                return false;
        return true;
    });
}

} // namespace

NSignalReceiver::~NSignalReceiver() {
    {
        NLibraryLock lock;
        // Each remembered signal once, however often it is remembered.
        while (!m_signals.IsEmpty()) {
            NSignal* signal = m_signals[0];
            signal->Disconnect(this);
            int32_t kept = 0;
            for (int32_t i = 0; i < m_signals.Count(); ++i)
                if (m_signals[i] != signal)
                    m_signals[kept++] = m_signals[i];
            while (m_signals.Count() > kept)
                m_signals.RemoveAt(m_signals.Count() - 1);
            signal->DropSender(this);
        }
        m_signals.Clear();
    }
    WaitForCallsInto(this);
}

void NSignalReceiver::AddSignal(NSignal* signal) {
    NLibraryLock lock;
    m_signals.Append(signal);
}

void NSignalReceiver::AddSignalOnce(NSignal* signal) {
    NLibraryLock lock;
    if (CountSignal(signal) == 0)
        m_signals.Append(signal);
}

void NSignalReceiver::RemoveSignal(NSignal* signal) {
    NLibraryLock lock;
    for (int32_t i = 0; i < m_signals.Count(); ++i) {
        if (m_signals[i] == signal) {
            m_signals.RemoveAt(i, false, true);
            if (CountSignal(signal) == 0)
                Forgot(signal);
            return;
        }
    }
}

void NSignalReceiver::RemoveSignalAll(NSignal* signal) {
    NLibraryLock lock;
    bool removed = false;
    for (int32_t i = m_signals.Count() - 1; i >= 0; --i) {
        if (m_signals[i] == signal) {
            m_signals.RemoveAt(i);
            removed = true;
        }
    }
    if (removed)
        Forgot(signal);
}

void NSignalReceiver::ForgetOne(NSignal* signal) {
    ForgetSome(signal, 1);
}

void NSignalReceiver::ForgetSome(NSignal* signal, int32_t count) {
    // The newest entries go, found from the end: a sender that posts again
    // and again finds them there at once.
    bool removed = false;
    for (int32_t i = m_signals.Count() - 1; i >= 0 && count > 0; --i) {
        if (m_signals[i] == signal) {
            m_signals.RemoveAt(i);
            removed = true;
            --count;
        }
    }
    if (!removed)
        return;
    for (int32_t i = m_signals.Count() - 1; i >= 0; --i)
        if (m_signals[i] == signal)
            return;
    Forgot(signal);
}

int32_t NSignalReceiver::CountSignal(NSignal* signal) const {
    NLibraryLock lock;
    int32_t count = 0;
    for (NSignal* s : m_signals)
        if (s == signal)
            ++count;
    return count;
}

void NSignalReceiver::Forgot(NSignal* signal) {
    // A receiver that still has a callback on the signal keeps one entry, so
    // that its destruction still finds the signal and disconnects.
    for (const NSignalConnection& c : signal->m_connections) {
        if (c.context == this) {
            m_signals.Append(signal);
            return;
        }
    }
    signal->DropSender(this);
}

void NSignal::DropSender(NSignalReceiver* receiver) {
    for (int32_t i = m_senders.Count() - 1; i >= 0; --i)
        if (m_senders[i] == receiver)
            m_senders.RemoveAt(i);
    if (m_lastSender == receiver)
        m_lastSender = nullptr;
    for (NSignalEvent& event : m_events)
        if (event.sender == receiver)
            event.sender = nullptr;
}

NSignal::~NSignal() {
    {
        NLibraryLock lock;
        SignalGone(this);
        // Every receiver that remembers this signal forgets it entirely.
        m_lastSender = nullptr;
        while (!m_connections.IsEmpty()) {
            NSignalReceiver* context = m_connections[m_connections.Count() - 1].context;
            m_connections.RemoveAt(m_connections.Count() - 1);
            if (context)
                context->RemoveSignalAll(this);
        }
        while (!m_senders.IsEmpty()) {
            NSignalReceiver* sender = m_senders[m_senders.Count() - 1];
            m_senders.RemoveAt(m_senders.Count() - 1);
            sender->RemoveSignalAll(this);
        }
    }
    m_connections.Clear();
    m_events.Clear();
}

void NSignal::Connect(NSignalReceiver* receiver, uint32_t user, NSignalCallback callback) {
    NLibraryLock lock;
    m_connections.Append(NSignalConnection{receiver, user, callback});
    // One entry however often it connects: Disconnect removes one entry for
    // all of a receiver's connections.
    if (receiver)
        receiver->AddSignalOnce(this);
}

bool NSignal::Post(NSignalReceiver* sender, const NSignalEvent& event) {
    NLibraryLock lock;
    if (m_connections.IsEmpty())
        return false;
    m_lastSender = sender;
    m_events.Append(NSignalEvent{sender, event.value});
    if (sender) {
        sender->AddSignal(this);
        bool known = false;
        for (NSignalReceiver* s : m_senders)
            known = known || s == sender;
        if (!known)
            m_senders.Append(sender);
    }
    return true;
}

void NSignal::Dispatch() {
    NSignalEvent event;
    std::vector<NSignalConnection> snapshot;
    DispatchFrame frame{this, NPlatformUniqueThreadId()};
    {
        NLibraryLock lock;
        if (m_events.IsEmpty())
            throw NException(NString(), "Index out of range."_ns, 0);
        event = m_events[0];
        m_events.RemoveAt(0);
        // The sender remembers the signal once per queued event.
        if (event.sender)
            event.sender->ForgetOne(this);
        snapshot.assign(m_connections.begin(), m_connections.end());
        std::lock_guard<std::mutex> calls(TheCalls().lock);
        frame.next = TheCalls().frames;
        TheCalls().frames = &frame;
    }
    struct Unlink {
        DispatchFrame& frame;
        ~Unlink() {
            std::lock_guard<std::mutex> calls(TheCalls().lock);
            for (DispatchFrame** link = &TheCalls().frames; *link; link = &(*link)->next) {
                if (*link == &frame) {
                    *link = frame.next;
                    break;
                }
            }
            frame.calling = nullptr;
            TheCalls().ended.notify_all();
        }
    } unlink{frame};
    for (const NSignalConnection& c : snapshot) {
        {
            NLibraryLock lock;
            // A callback may have destroyed the signal, or disconnected (and
            // destroyed) a later receiver, here or on another thread.
            if (frame.signalGone)
                return;
            bool connected = false;
            for (const NSignalConnection& now : m_connections)
                connected = connected || (now.context == c.context && now.user == c.user &&
                                          now.callback == c.callback);
            if (!connected)
                continue;
            std::lock_guard<std::mutex> calls(TheCalls().lock);
            frame.calling = c.context;
        }
        struct Called {
            DispatchFrame& frame;
            ~Called() {
                std::lock_guard<std::mutex> calls(TheCalls().lock);
                frame.calling = nullptr;
                TheCalls().ended.notify_all();
            }
        } called{frame};
        c.callback(c.context, c.user, &event);
    }
}

void NSignal::ClearEvents() {
    NLibraryLock lock;
    if (m_events.IsEmpty())
        return;
    // Every sender forgets the entries of its dropped events (the last
    // sender among them), each sender in one pass.
    NArray<NSignalEvent> events;
    std::swap(events, m_events);
    for (int32_t i = 0; i < events.Count(); ++i) {
        NSignalReceiver* sender = events[i].sender;
        if (!sender)
            continue;
        int32_t count = 0;
        for (int32_t j = i; j < events.Count(); ++j) {
            if (events[j].sender == sender) {
                ++count;
                events[j].sender = nullptr;
            }
        }
        sender->ForgetSome(this, count);
    }
    events.Clear(false, false);
    std::swap(events, m_events); // the queue keeps its block
}

void NSignal::Disconnect(NSignalReceiver* receiver) {
    NLibraryLock lock;
    bool removed = false;
    for (int32_t i = 0; i < m_connections.Count();) {
        if (m_connections[i].context == receiver) {
            m_connections.RemoveAt(i, false, true);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed && receiver)
        receiver->RemoveSignal(this);
}

NSignalReceiver* NSignal::GetLastSender() const {
    NLibraryLock lock;
    return m_lastSender;
}

int32_t NSignal::GetEventCount() const {
    NLibraryLock lock;
    return m_events.Count();
}

int32_t NSignal::GetConnectionCount() const {
    NLibraryLock lock;
    return m_connections.Count();
}
