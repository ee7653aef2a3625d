#include "nlibrary/core/signal.h"

#include "nlibrary/core/globals.h"

#include <vector>

NSignalReceiver::~NSignalReceiver() {
    NLibraryLock lock;
    while (!m_signals.IsEmpty()) {
        NSignal* signal = m_signals[0];
        const int32_t before = m_signals.Count();
        signal->Disconnect(this);
        if (m_signals.Count() == before)
            RemoveSignal(signal);
    }
    m_signals.Clear();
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
    {
        NLibraryLock lock;
        if (m_events.IsEmpty())
            throw NException(NString(), "Index out of range."_ns, 0);
        event = m_events[0];
        m_events.RemoveAt(0);
        snapshot.assign(m_connections.begin(), m_connections.end());
    }
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const NSignalConnection& c = snapshot[i];
        if (i > 0) {
            // An earlier callback may have disconnected (and destroyed) this receiver.
            NLibraryLock lock;
            bool connected = false;
            for (const NSignalConnection& now : m_connections)
                connected = connected || (now.context == c.context && now.user == c.user &&
                                          now.callback == c.callback);
            if (!connected)
                continue;
        }
        c.callback(c.context, c.user, &event);
    }
}

void NSignal::ClearEvents() {
    NLibraryLock lock;
    if (m_events.IsEmpty())
        return;
    if (m_lastSender)
        m_lastSender->RemoveSignalAll(this);
    m_events.Clear(false, false);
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
