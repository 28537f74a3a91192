#pragma once

// The application's ready-for-next-frame callback as a tracker keeps it. It
// is registered and unregistered on the application's threads and called on
// OpenNI2's stream thread, so the pair of callback and cookie is read and
// written under a lock, and unregistration waits for a call already running
// on another thread: once Unregister returns, the callback is not called
// again. A callback may unregister itself.
//
// A callback may also unregister another tracker's, whose call may itself
// be waiting in an unregistration: two trackers' callbacks that unregister
// each other would wait for each other for ever. So every notifier shares
// one record of who waits for whom (each thread's running calls, and the
// notifier it waits on), and the unregistration that would close a circle
// of waits forgets the registration without waiting. Only a thread that
// runs a callback can be waited for, so an unregistration on a thread that
// runs none always waits.

#include "Vela.h"

class ReadyForNextFrameNotifier {
public:
    ReadyForNextFrameNotifier();
    ReadyForNextFrameNotifier(const ReadyForNextFrameNotifier&) = delete;
    ReadyForNextFrameNotifier& operator=(const ReadyForNextFrameNotifier&) = delete;

    // Replaces any earlier registration. pCallback points at the first entry
    // of the application's callback record, which is read at every call; a
    // null record registers nothing to call.
    void Register(const VelaReadyForNextFrameCallback* pCallback, void* cookie);
    // Forgets the registration and waits until no call of it is running on
    // another thread; but a call that is waiting, directly or through other
    // unregistrations, for a callback this thread is running may still be
    // running when it returns (it then returns at once).
    void Unregister();
    // Calls the registered callback with its cookie, if any.
    void Notify();
    // True while this thread runs a callback of any notifier.
    static bool IsNotifyingOnThisThread();

    // The shared record's entries, of the implementation's own.
    struct Call;
    struct ThreadState;

private:
    // Whether a call of this notifier runs on a thread other than `except`
    // (of those a search marked, for a search other than 0).
    bool RunsOn(const ThreadState* except, unsigned long long search) const;
    // Whether a thread running a call of this notifier, other than self,
    // waits, directly or through others, for a call self runs: self waiting
    // here would close a circle.
    bool ClosesCircle(ThreadState* self) const;

    // Under the shared lock.
    const VelaReadyForNextFrameCallback* m_pCallback;
    void* m_pCookie;
    // The calls running now, on any thread.
    Call* m_pCalls;
};
