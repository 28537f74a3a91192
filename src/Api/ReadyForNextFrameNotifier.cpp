#include "Api/ReadyForNextFrameNotifier.h"

#include <condition_variable>
#include <mutex>

// What other threads may learn of a thread, under the shared lock, while
// it runs a call or waits in Unregister.
struct ReadyForNextFrameNotifier::ThreadState {
    // The notifier it waits on in Unregister, if any.
    const ReadyForNextFrameNotifier* waitingOn = nullptr;
    // The next thread that waits.
    ThreadState* nextWaiting = nullptr;
    // The last search (see ClosesCircle) that found this thread waiting,
    // directly or through others, for the searching one.
    unsigned long long reaches = 0;
};

// A call running on a thread, on that thread's stack.
struct ReadyForNextFrameNotifier::Call {
    ThreadState* thread;
    // The notifier's next running call.
    Call* next;
};

namespace {

using ThreadState = ReadyForNextFrameNotifier::ThreadState;

thread_local ThreadState t_thread;

// The calls this thread runs: a callback that unregisters does not wait
// for itself, and nothing calls OpenNI2 while one runs. Calls nest when a
// callback calls Notify.
thread_local int t_calls = 0;

// One lock for every notifier's registration and calls and every thread's
// wait, so that a wait is decided on one state of them all; a call's end
// wakes every waiting unregistration. Never destroyed: a tracker may go
// while the process's static objects are taken down.
struct Shared {
    std::mutex lock;
    std::condition_variable callEnded;
    ThreadState* waiting = nullptr;
    unsigned long long searches = 0;
};

Shared& TheShared() {
    static Shared* shared = new Shared;
    return *shared;
}

}  // namespace

ReadyForNextFrameNotifier::ReadyForNextFrameNotifier() : m_pCallback(nullptr), m_pCookie(nullptr), m_pCalls(nullptr) {}

void ReadyForNextFrameNotifier::Register(const VelaReadyForNextFrameCallback* pCallback, void* cookie) {
    std::lock_guard<std::mutex> lock(TheShared().lock);
    m_pCallback = pCallback;
    m_pCookie = cookie;
}

bool ReadyForNextFrameNotifier::RunsOn(const ThreadState* except, unsigned long long search) const {
    for (const Call* call = m_pCalls; call != nullptr; call = call->next) {
        if (call->thread != except && (search == 0 || call->thread->reaches == search)) return true;
    }
    return false;
}

bool ReadyForNextFrameNotifier::ClosesCircle(ThreadState* self) const {
    // The threads that wait for self, directly or through others, marked
    // until no more are found. The record holds no circle: no wait that
    // would close one is made, and a thread that starts a call waits for
    // nothing yet.
    Shared& shared = TheShared();
    const unsigned long long search = ++shared.searches;
    self->reaches = search;
    for (bool grew = true; grew;) {
        grew = false;
        for (ThreadState* waiter = shared.waiting; waiter != nullptr; waiter = waiter->nextWaiting) {
            if (waiter->reaches != search && waiter->waitingOn->RunsOn(waiter, search)) {
                waiter->reaches = search;
                grew = true;
            }
        }
    }
    return RunsOn(self, search);
}

void ReadyForNextFrameNotifier::Unregister() {
    Shared& shared = TheShared();
    std::unique_lock<std::mutex> lock(shared.lock);
    m_pCallback = nullptr;
    m_pCookie = nullptr;
    ThreadState* const self = &t_thread;
    // Only a thread that runs a call can be waited for.
    if (!RunsOn(self, 0) || (t_calls > 0 && ClosesCircle(self))) {
        return;
    }
    self->waitingOn = this;
    self->nextWaiting = shared.waiting;
    shared.waiting = self;
    shared.callEnded.wait(lock, [this, self] { return !RunsOn(self, 0); });
    for (ThreadState** link = &shared.waiting; *link != nullptr; link = &(*link)->nextWaiting) {
        if (*link == self) {
            *link = self->nextWaiting;
            break;
        }
    }
    self->waitingOn = nullptr;
}

void ReadyForNextFrameNotifier::Notify() {
    Shared& shared = TheShared();
    Call call{&t_thread, nullptr};
    VelaReadyForNextFrameCallback callback = nullptr;
    void* cookie = nullptr;
    {
        std::lock_guard<std::mutex> lock(shared.lock);
        if (m_pCallback == nullptr || *m_pCallback == nullptr) {
            return;
        }
        callback = *m_pCallback;
        cookie = m_pCookie;
        call.next = m_pCalls;
        m_pCalls = &call;
    }
    ++t_calls;
    callback(cookie);
    --t_calls;
    // Woken under the lock: once a waiting Unregister can see the call gone,
    // this call no longer touches the notifier.
    std::lock_guard<std::mutex> lock(shared.lock);
    for (Call** link = &m_pCalls; *link != nullptr; link = &(*link)->next) {
        if (*link == &call) {
            *link = call.next;
            break;
        }
    }
    shared.callEnded.notify_all();
}

bool ReadyForNextFrameNotifier::IsNotifyingOnThisThread() { return t_calls > 0; }
