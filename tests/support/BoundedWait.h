#pragma once

// Runs a call that must not wait on a FIFO, for tests of readers and
// writers of named files (in the test's process or in a command it runs),
// or that must return at all, so that a faulty one fails its test instead
// of holding the test program for ever (waiting, or busy in a loop that
// never ends), while a correct one passes however slowly a loaded machine
// runs it.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vela_test {

// The CPU time used so far, in clock ticks, by each process that descends
// from this one (the commands a call runs, and their shells).
inline std::map<pid_t, unsigned long long> DescendantsCpuTicks() {
    std::map<pid_t, std::pair<pid_t, unsigned long long>> processes;  // pid: parent, ticks
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
            const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[1024];
            const ssize_t size = read(fd, buffer, sizeof buffer - 1);
            close(fd);
            if (size <= 0) continue;
            // The command name, in parentheses, may hold anything: the
            // fields after it are the state, the parent, ..., the user and
            // system times (fields 14 and 15).
            const std::string line(buffer, static_cast<size_t>(size));
            std::istringstream fields(line.substr(line.rfind(')') + 1));
            std::string field;
            pid_t parent = 0;
            unsigned long long user = 0, system = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 4) parent = static_cast<pid_t>(std::atol(field.c_str()));
                if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
                if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
            }
            processes[static_cast<pid_t>(std::atol(entry->d_name))] = {parent, user + system};
        }
        closedir(proc);
    }
    std::map<pid_t, unsigned long long> descendants;
    std::set<pid_t> parents = {getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& process : processes) {
            if (parents.count(process.second.first) != 0 && parents.insert(process.first).second) {
                descendants[process.first] = process.second.second;
                grew = true;
            }
        }
    }
    return descendants;
}

// How long a call may take, working or waiting, before it is let go, and
// how long a test waits for what a sound program does however slowly the
// machine runs it (a frame, a callback, a count of saves) before taking it
// for a hang: the calls these tests make return within a few seconds on a
// loaded two-core machine under the sanitizers (the slowest, a command
// refusing bad arguments and named pipes, in under 5 s there).
constexpr std::chrono::seconds kBusyBound{60};

// Waits until `reached` holds, asking every millisecond: false when it
// still does not after `bound`, which only a hang meets.
template <typename Reached>
bool WaitUntil(Reached reached, std::chrono::steady_clock::duration bound = kBusyBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!reached()) {
        if (std::chrono::steady_clock::now() >= end) return reached();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace bounded_wait_detail {

// A call's thread stops here for good when it is let go while it waits: it
// never runs on into the caller's objects, which are gone by then.
inline thread_local std::atomic<bool>* t_parked = nullptr;

inline void Park(int) {
    if (t_parked != nullptr) t_parked->store(true);
    sigset_t all;
    sigfillset(&all);
    for (;;) sigsuspend(&all);
}

inline int ParkSignal() { return SIGRTMAX; }

// Installed only while a call is being stopped, and put back once its
// thread is parked (it waits there with every signal blocked, whatever the
// handling), so that the rest of the test program sees the signal as it
// was.
inline bool InstallPark(struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = Park;
    sigfillset(&action.sa_mask);
    return sigaction(ParkSignal(), &action, &previous) == 0;
}

}  // namespace bounded_wait_detail

// Runs call on a thread of its own and waits for it to return. A call that
// waits is taken for one that waits on the FIFO at `fifo`, which has nobody
// at its other end: its thread and every process it started (a command run
// with std::system) used no CPU time for `idle` together. A runnable process
// gets a core many times a second however loaded the machine is, so only a
// waiting one keeps still that long. Until the call has returned, the
// FIFO's other end is then opened again and again (a reader may open the
// file more than once), and what a writer writes is drained. Whatever the
// call does, it is let go once `busy` (wall time) has passed since it
// began: the processes it started are killed, and any it starts after
// them, so that it goes on to its end; where it still waits in its own
// thread (a sleep, a pipe nobody writes), that thread is stopped for good
// and left behind. False when the call had to be let go either way. A
// thread of this process that stays busy can't be stopped: the test program
// then says so and ends with status 1.
template <typename Rep, typename Period, typename Call>
bool ReturnsWithin(std::chrono::duration<Rep, Period> idle, const std::string& fifo, Call call,
                   std::chrono::steady_clock::duration busy = kBusyBound) {
    using Clock = std::chrono::steady_clock;
    // Shared with the call's thread, which may outlive this frame, stopped.
    struct State {
        explicit State(Call&& c) : call(std::move(c)) {}
        Call call;
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        std::exception_ptr thrown;
        std::atomic<bool> parked{false};
    };
    const auto state = std::make_shared<State>(std::move(call));
    std::thread thread([state] {
        bounded_wait_detail::t_parked = &state->parked;
        try {
            state->call();
        } catch (...) {
            state->thrown = std::current_exception();
        }
        // Returned: a stop sent from now on must not catch it before it
        // says so (it is joined then).
        sigset_t park;
        sigemptyset(&park);
        sigaddset(&park, bounded_wait_detail::ParkSignal());
        pthread_sigmask(SIG_BLOCK, &park, nullptr);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->returned.notify_all();
    });
    clockid_t clock;
    const bool timed = pthread_getcpuclockid(thread.native_handle(), &clock) == 0;
    const auto threadCpu = [&] {
        timespec cpu{};
        if (timed) clock_gettime(clock, &cpu);
        return std::make_pair(cpu.tv_sec, cpu.tv_nsec);
    };
    auto lastThread = threadCpu();
    auto lastDescendants = DescendantsCpuTicks();
    const auto start = Clock::now();
    // When the call (its thread or its commands), and its thread alone,
    // last used CPU time.
    auto moved = start, threadMoved = start;
    const auto watchThread = [&](Clock::time_point now) {
        auto cpu = threadCpu();
        if (cpu == lastThread) return false;
        lastThread = cpu;
        threadMoved = now;
        return true;
    };
    bool waited = false, late = false;
    int reader = -1;
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto finished = [&] { return state->done; };
    while (!state->returned.wait_for(lock, std::chrono::milliseconds(waited ? 10 : 100), finished)) {
        const auto now = Clock::now();
        const bool worked = watchThread(now);
        if (now - start >= busy) {
            late = true;
            break;
        }
        if (!waited) {
            auto descendants = DescendantsCpuTicks();
            if (worked || descendants != lastDescendants) {
                lastDescendants = std::move(descendants);
                moved = now;
            } else if (now - moved >= idle) {
                waited = true;
            }
            continue;
        }
        // A writer that comes and goes lets a waiting reader read the end.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
        if (reader < 0) {
            reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        char bytes[4096];
        while (reader >= 0 && read(reader, bytes, sizeof(bytes)) > 0) {
        }
    }
    if (late) {
        const auto stopping = Clock::now();
        auto alone = stopping, signalled = stopping;
        bool stopped = false;
        struct sigaction beforePark {};
        while (!state->parked && !state->returned.wait_for(lock, std::chrono::milliseconds(100), finished)) {
            const auto processes = DescendantsCpuTicks();
            for (const auto& process : processes) kill(process.first, SIGKILL);
            const auto now = Clock::now();
            watchThread(now);
            if (!processes.empty()) alone = now;
            const bool noCommand = now - alone >= std::chrono::seconds(1);
            // No command left, and the call's own thread neither returns
            // nor works: it waits, and is stopped where it waits.
            if (noCommand && !stopped && timed && now - threadMoved >= idle &&
                bounded_wait_detail::InstallPark(beforePark)) {
                if (pthread_kill(thread.native_handle(), bounded_wait_detail::ParkSignal()) == 0) {
                    stopped = true;
                    signalled = now;
                    continue;
                }
                sigaction(bounded_wait_detail::ParkSignal(), &beforePark, nullptr);
            }
            if (stopped ? now - signalled >= std::chrono::seconds(1)
                        : noCommand || now - stopping >= std::chrono::seconds(10)) {
                std::fprintf(stderr,
                             "ReturnsWithin: the call has not returned after %g s and can't be stopped: "
                             "ending the test program\n",
                             std::chrono::duration<double>(busy).count());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
        if (stopped) sigaction(bounded_wait_detail::ParkSignal(), &beforePark, nullptr);
    }
    lock.unlock();
    if (reader >= 0) {
        close(reader);
    }
    if (state->parked) {
        thread.detach();
        return false;
    }
    thread.join();
    if (state->thrown) std::rethrow_exception(state->thrown);
    return !waited && !late;
}

}  // namespace vela_test
