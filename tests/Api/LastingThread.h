#pragma once

// A second thread for the tests that read, create or control trackers
// beside the test's own, run as README.md advises applications: on a thread
// that never ends. This OpenNI2 keeps every thread that ever called into it
// in a table and, when a thread it has not seen calls, asks after each one,
// faulting on an ended one whose stack glibc has given back. The threads
// stay in a pool for the life of the process (never freed, so the process
// ends without waiting for them) and run one body at a time each.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vela_test {

class LastingThread {
public:
    explicit LastingThread(std::function<void()> body) : m_pWorker(TakeWorker()) {
        std::lock_guard<std::mutex> lock(m_pWorker->lock);
        m_pWorker->body = std::move(body);
        m_pWorker->changed.notify_all();
    }
    ~LastingThread() { join(); }
    LastingThread(const LastingThread&) = delete;
    LastingThread& operator=(const LastingThread&) = delete;

    // Whether the body returned within the time given.
    template <class Rep, class Period>
    bool WaitFor(const std::chrono::duration<Rep, Period>& timeout) {
        std::unique_lock<std::mutex> lock(m_pWorker->lock);
        return m_pWorker->changed.wait_for(lock, timeout, [this] { return !m_pWorker->body; });
    }
    // Waits for the body to return; the thread goes back to the pool.
    void join() {
        if (m_pWorker == nullptr) {
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_pWorker->lock);
            m_pWorker->changed.wait(lock, [this] { return !m_pWorker->body; });
        }
        std::lock_guard<std::mutex> lock(PoolLock());
        Idle().push_back(m_pWorker);
        m_pWorker = nullptr;
    }

private:
    struct Worker {
        std::mutex lock;
        std::condition_variable changed;
        // Set while a body is to run or running.
        std::function<void()> body;
    };

    static std::mutex& PoolLock() {
        static std::mutex* lock = new std::mutex;
        return *lock;
    }
    static std::vector<Worker*>& Idle() {
        static std::vector<Worker*>* idle = new std::vector<Worker*>;
        return *idle;
    }

    static Worker* TakeWorker() {
        {
            std::lock_guard<std::mutex> lock(PoolLock());
            if (!Idle().empty()) {
                Worker* worker = Idle().back();
                Idle().pop_back();
                return worker;
            }
        }
        Worker* worker = new Worker;
        std::thread([worker] {
            for (;;) {
                std::function<void()> body;
                {
                    std::unique_lock<std::mutex> lock(worker->lock);
                    worker->changed.wait(lock, [worker] { return static_cast<bool>(worker->body); });
                    body = worker->body;
                }
                body();
                std::lock_guard<std::mutex> lock(worker->lock);
                worker->body = nullptr;
                worker->changed.notify_all();
            }
        }).detach();
        return worker;
    }

    Worker* m_pWorker;
};

}  // namespace vela_test
