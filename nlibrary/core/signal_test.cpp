/*
 * Checks the signal and receiver classes from outside, through posted events, recorded calls and
 * the counts both sides report. The fixture tests run on one thread: they connect Record, post,
 * dispatch, then compare the global call list with what was expected. Many of them also count how
 * often a receiver remembers a signal, since those entries are what the destructors on both sides
 * work from. The SignalThreads tests use atomic counters instead of the list, and race posting,
 * dispatching and destruction against each other.
 */
#include "nlibrary/core/signal.h"

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Holds copies of the callback's arguments and of the event's fields, so that a test can check
// them after Dispatch has returned without keeping the event pointer.
struct Call {
    NSignalReceiver* context;
    uint32_t user;
    NSignalReceiver* sender;
    uintptr_t value;
};
// Has no lock, so Record may only be connected where a single thread dispatches; the threaded
// tests connect other callbacks.
std::vector<Call> g_calls;

void Record(NSignalReceiver* context, uint32_t user, const NSignalEvent* event) {
    g_calls.push_back(Call{context, user, event->sender, event->value});
}

class SignalTest : public ::testing::Test {
protected:
    // The list outlives each test, so without this the size checks would count calls left by an
    // earlier one.
    void SetUp() override { g_calls.clear(); }
};

TEST_F(SignalTest, PostWithoutConnectionChangesNothing) {
    NSignal signal;
    NSignalReceiver sender;
    EXPECT_FALSE(signal.Post(&sender, NSignalEvent{nullptr, 1}));
    EXPECT_EQ(signal.GetEventCount(), 0);
    EXPECT_EQ(signal.GetLastSender(), nullptr);
    EXPECT_EQ(sender.CountSignal(&signal), 0);
}

TEST_F(SignalTest, EventsArriveOldestFirstAtEveryCallback) {
    NSignal signal;
    NSignalReceiver a, b, sender;
    signal.Connect(&a, 10, &Record);
    signal.Connect(&b, 20, &Record);
    EXPECT_TRUE(signal.Post(&sender, NSignalEvent{&a, 1})); // the sender field is replaced
    EXPECT_TRUE(signal.Post(&sender, NSignalEvent{nullptr, 2}));
    EXPECT_EQ(sender.CountSignal(&signal), 2);
    EXPECT_EQ(signal.GetLastSender(), &sender);
    signal.Dispatch();
    signal.Dispatch();
    // Two events at two callbacks make 4 calls. The assertion ends the test on any other size,
    // before the loop below indexes the list.
    ASSERT_EQ(g_calls.size(), 4u);
    const Call expected[] = {
        {&a, 10, &sender, 1}, {&b, 20, &sender, 1}, {&a, 10, &sender, 2}, {&b, 20, &sender, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_calls[i].context, expected[i].context) << i;
        EXPECT_EQ(g_calls[i].user, expected[i].user) << i;
        EXPECT_EQ(g_calls[i].sender, expected[i].sender) << i;
        EXPECT_EQ(g_calls[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(sender.CountSignal(&signal), 0); // one entry per queued event
    EXPECT_NEXCEPTION(signal.Dispatch(), "Index out of range.", 0);
    EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(SignalTest, ClearEventsMakesTheLastSenderForget) {
    NSignal signal;
    NSignalReceiver a, sender;
    signal.Connect(&a, 0, &Record);
    signal.Post(&sender, NSignalEvent{nullptr, 1});
    signal.Post(&sender, NSignalEvent{nullptr, 2});
    signal.ClearEvents();
    EXPECT_EQ(sender.CountSignal(&signal), 0);
    EXPECT_EQ(signal.GetEventCount(), 0);
    EXPECT_NEXCEPTION(signal.Dispatch(), "Index out of range.", 0);
}

TEST_F(SignalTest, DisconnectRemovesAllConnectionsAndOneEntry) {
    NSignal signal;
    NSignalReceiver a, b;
    signal.Connect(&a, 1, &Record);
    signal.Connect(&b, 2, &Record);
    signal.Connect(&a, 3, &Record);
    // Connecting a twice left one entry, and this adds a second by hand, so the count is 2.
    // Disconnect then takes both connections of a but one entry, which leaves 1.
    a.AddSignal(&signal);
    EXPECT_EQ(a.CountSignal(&signal), 2);
    signal.Disconnect(&a);
    EXPECT_EQ(signal.GetConnectionCount(), 1);
    EXPECT_EQ(a.CountSignal(&signal), 1);
    // A null sender is accepted. Only b is still connected, so the single call carries user 2.
    signal.Post(nullptr, NSignalEvent{nullptr, 5});
    signal.Dispatch();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].user, 2u);
}

TEST_F(SignalTest, ReceiverAddAndRemove) {
    NSignal s1, s2;
    NSignalReceiver r;
    r.AddSignal(&s1);
    r.AddSignal(&s1);
    // Adds nothing, because s1 is already remembered twice; the next line does add s2, which is
    // new. Hence the counts 2 and 1.
    r.AddSignalOnce(&s1);
    r.AddSignalOnce(&s2);
    EXPECT_EQ(r.CountSignal(&s1), 2);
    EXPECT_EQ(r.CountSignal(&s2), 1);
    r.RemoveSignal(&s1);
    EXPECT_EQ(r.CountSignal(&s1), 1);
    r.AddSignal(&s1);
    r.RemoveSignalAll(&s1);
    EXPECT_EQ(r.CountSignal(&s1), 0);
    r.RemoveSignal(&s1); // absent: nothing
    EXPECT_EQ(r.CountSignal(&s2), 1);
}

TEST_F(SignalTest, DestroyedReceiverIsDisconnectedEverywhere) {
    NSignal s1, s2, s3;
    auto r = std::make_unique<NSignalReceiver>();
    NSignalReceiver other;
    s1.Connect(r.get(), 1, &Record);
    s2.Connect(&other, 2, &Record);
    r->AddSignal(&s2); // remembered without a connection
    s3.Connect(r.get(), 3, &Record);
    s3.Connect(&other, 4, &Record);
    EXPECT_TRUE(s3.Post(r.get(), NSignalEvent{nullptr, 9})); // r is also a sender
    // The event that r posted stays queued, but its sender is cut to null, so the dispatch below
    // still delivers it, to the other receiver alone.
    r.reset();
    EXPECT_EQ(s1.GetConnectionCount(), 0);
    EXPECT_EQ(s2.GetConnectionCount(), 1);
    EXPECT_EQ(s3.GetConnectionCount(), 1);
    EXPECT_EQ(s3.GetLastSender(), nullptr); // a destroyed sender is no longer the last
    s3.Dispatch();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].user, 4u);
    EXPECT_EQ(g_calls[0].sender, nullptr);
}

TEST_F(SignalTest, DestroyedSignalIsForgottenByEveryReceiver) {
    NSignalReceiver connected, sender, earlier;
    volatile uintptr_t address = 0; // kept as a number: only compared, never used
    {
        // Lives in an inner block so that it is destroyed while all three receivers still exist
        // and can be asked about it.
        NSignal signal;
        address = reinterpret_cast<uintptr_t>(&signal);
        signal.Connect(&connected, 0, &Record);
        signal.Connect(&connected, 1, &Record);
        signal.Post(&earlier, NSignalEvent{nullptr, 1});
        signal.Dispatch(); // the dispatched event's entry goes
        signal.Post(&sender, NSignalEvent{nullptr, 2});
        // From here on sender is no longer the last sender although its event is still queued, so
        // the signal's destructor has to reach earlier senders too.
        signal.Post(&earlier, NSignalEvent{nullptr, 3});
        signal.Post(&earlier, NSignalEvent{nullptr, 4});
        EXPECT_EQ(earlier.CountSignal(&signal), 2);
    }
    // Only the address is compared; destroying the receivers afterwards must
    // not touch the destroyed signal (AddressSanitizer watches).
    NSignal* const gone = reinterpret_cast<NSignal*>(address);
    EXPECT_EQ(connected.CountSignal(gone), 0);
    EXPECT_EQ(sender.CountSignal(gone), 0);
    EXPECT_EQ(earlier.CountSignal(gone), 0);
}

TEST_F(SignalTest, ConnectedLastSenderStaysConnectedAfterClearEvents) {
    NSignal signal;
    auto r = std::make_unique<NSignalReceiver>();
    signal.Connect(r.get(), 7, &Record);
    // The same receiver is now both context and sender. Clearing must take the event's entry and
    // leave the connection's, because the receiver's destructor disconnects only from signals it
    // still remembers.
    signal.Post(r.get(), NSignalEvent{nullptr, 1});
    signal.ClearEvents();
    EXPECT_EQ(r->CountSignal(&signal), 1); // kept: it still has a callback here
    r.reset();
    EXPECT_EQ(signal.GetConnectionCount(), 0);
}

struct Disconnector {
    NSignal* signal;
    std::unique_ptr<NSignalReceiver> victim;
};
// Points at a local of the test below, which sets it before dispatching; the callback reaches the
// victim through it.
Disconnector* g_disconnector = nullptr;

void DestroyVictim(NSignalReceiver*, uint32_t, const NSignalEvent*) {
    g_disconnector->victim.reset(); // disconnects itself from the signal
}

TEST_F(SignalTest, CallbackMayDisconnectAndDestroyALaterReceiver) {
    NSignal signal;
    NSignalReceiver first;
    Disconnector d{&signal, std::make_unique<NSignalReceiver>()};
    g_disconnector = &d;
    // Connected first, so it runs first and the victim is gone before its own turn comes.
    signal.Connect(&first, 1, &DestroyVictim);
    signal.Connect(d.victim.get(), 2, &Record);
    signal.Post(nullptr, NSignalEvent{nullptr, 1});
    signal.Dispatch();
    EXPECT_TRUE(g_calls.empty()); // the destroyed receiver's callback did not run
    EXPECT_EQ(signal.GetConnectionCount(), 1);
}

void Throwing(NSignalReceiver*, uint32_t, const NSignalEvent*) {
    throw NException("boom"_ns, 0);
}

TEST_F(SignalTest, CallbackExceptionPassesOut) {
    NSignal signal;
    NSignalReceiver a, b;
    signal.Connect(&a, 1, &Throwing);
    signal.Connect(&b, 2, &Record);
    signal.Post(nullptr, NSignalEvent{nullptr, 1});
    EXPECT_NEXCEPTION(signal.Dispatch(), "boom", 0);
    EXPECT_TRUE(g_calls.empty());
    // The event was taken off the queue although its delivery failed, so a further Dispatch would
    // not repeat it.
    EXPECT_EQ(signal.GetEventCount(), 0);
}

// Atomic because several threads run Count at once. It is never reset, so the expected total of
// 400 holds only while no earlier test has connected Count.
std::atomic<int> g_threadCalls{0};
void Count(NSignalReceiver*, uint32_t, const NSignalEvent*) {
    ++g_threadCalls;
}

TEST(SignalThreads, PostAndDispatchFromManyThreads) {
    NSignal signal;
    NSignalReceiver receiver;
    signal.Connect(&receiver, 0, &Count);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            NSignalReceiver sender;
            for (int i = 0; i < 100; ++i) {
                // Each thread posts before it dispatches, so the queue holds an event for every
                // Dispatch and none throws, even when a thread delivers another's event. Four
                // threads with 100 rounds each give 400 calls.
                signal.Post(&sender, NSignalEvent{nullptr, 1});
                signal.Dispatch();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(g_threadCalls.load(), 400);
    EXPECT_EQ(signal.GetLastSender(), nullptr); // every sender is gone
}

TEST(SignalThreads, AFrequentSenderKeepsOneEntryPerQueuedEvent) {
    NSignal signal;
    NSignalReceiver receiver;
    signal.Connect(&receiver, 0, &Count);
    auto sender = std::make_unique<NSignalReceiver>();
    for (int i = 0; i < 20000; ++i) {
        signal.Post(sender.get(), NSignalEvent{nullptr, 1});
        signal.Dispatch();
        // Checked in every round, so that a leftover entry fails at the first post that leaves
        // one.
        if (sender->CountSignal(&signal) != 0)
            FAIL() << "entries stay after post " << i;
    }
    signal.Post(sender.get(), NSignalEvent{nullptr, 1});
    EXPECT_EQ(sender->CountSignal(&signal), 1);
    signal.ClearEvents();
    EXPECT_EQ(sender->CountSignal(&signal), 0);
    // Nothing is dispatched here, so the sender holds 20000 entries for one signal when it is
    // destroyed. The events themselves stay queued.
    for (int i = 0; i < 20000; ++i)
        signal.Post(sender.get(), NSignalEvent{nullptr, 1});
    sender.reset(); // linear: each remembered signal is handled once
    EXPECT_EQ(signal.GetLastSender(), nullptr);
    EXPECT_EQ(signal.GetEventCount(), 20000);
}

// A callback that sleeps a little, so that another thread can destroy its
// receiver while it runs.
std::atomic<int> g_callbacksEntered{0};
void Slow(NSignalReceiver* context, uint32_t, const NSignalEvent*) {
    // Counted before the sleep, so the waiting test knows that the callback is running and not yet
    // finished.
    ++g_callbacksEntered;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static_cast<NSignalReceiver*>(context)->CountSignal(nullptr); // touches the receiver
}

TEST(SignalThreads, ReceiverDestroyedOnAnotherThreadDuringADispatchIsNotCalledAfterwards) {
    for (int round = 0; round < 30; ++round) {
        NSignal signal;
        auto receiver = std::make_unique<NSignalReceiver>();
        signal.Connect(receiver.get(), 0, &Slow);
        signal.Connect(receiver.get(), 1, &Slow);
        signal.Post(nullptr, NSignalEvent{nullptr, 1});
        // Read before the thread starts. Read later, it could already include the first callback,
        // and the loop below might wait for an increment that never comes.
        const int entered = g_callbacksEntered.load();
        std::thread dispatcher([&] { signal.Dispatch(); });
        // Two rounds in three wait until a callback has begun, so the reset usually meets a
        // running one. Rounds 0, 3, 6 and so on do not wait, so the reset may also come before the
        // dispatch has started.
        while (g_callbacksEntered.load() == entered && round % 3 != 0)
            std::this_thread::yield();
        receiver.reset(); // waits for a running callback; the next one is skipped
        dispatcher.join();
        EXPECT_EQ(signal.GetConnectionCount(), 0);
    }
}

// A finished-callback that deletes the signal's owner, as one that deletes
// its thread object does.
struct Owner {
    // Members are destroyed in reverse order, so the receiver goes first, while its own callback
    // is still running on this same thread, and the signal follows.
    NSignal signal;
    NSignalReceiver receiver;
};
void DeleteOwner(NSignalReceiver*, uint32_t user, const NSignalEvent* event) {
    // Only the connection with user 0 deletes, taking the owner's address from the event's value.
    // The one with user 1 belongs to the destroyed receiver and must be skipped.
    if (user == 0)
        delete reinterpret_cast<Owner*>(event->value);
}

TEST(SignalThreads, ACallbackMayDestroyTheSignal) {
    for (int round = 0; round < 100; ++round) {
        auto* owner = new Owner;
        owner->signal.Connect(&owner->receiver, 0, &DeleteOwner);
        owner->signal.Connect(&owner->receiver, 1, &DeleteOwner);
        // Kept outside the owner, so that it survives the deletion and can be asked whether it
        // forgot the signal.
        NSignalReceiver sender;
        owner->signal.Post(&sender, NSignalEvent{nullptr, reinterpret_cast<uintptr_t>(owner)});
        NSignal* const gone = &owner->signal; // only compared after the dispatch
        // Joined at once, so the owner is already deleted when the count is read.
        std::thread([owner] { owner->signal.Dispatch(); }).join();
        EXPECT_EQ(sender.CountSignal(gone), 0);
    }
}

} // namespace
