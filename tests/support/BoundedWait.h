#pragma once

// Runs a call that must not wait on a FIFO, for tests of readers and
// writers of named files (in the test's process or in a command it runs),
// so that a faulty one fails its test instead of holding the test program
// for ever (waiting, or busy in a loop that never ends), while a correct
// one passes however slowly a loaded machine runs it.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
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

// How long a call may work before it is taken for one that hangs busy: the
// calls these tests make return within a few seconds on a loaded two-core
// machine under the sanitizers (the slowest, a command refusing bad
// arguments and named pipes, in under 5 s there).
constexpr std::chrono::seconds kBusyBound{60};

// Runs call on a thread of its own and waits for it to return. A call that
// waits is taken for one that waits on the FIFO at `fifo`, which has nobody
// at its other end: its thread and every process it started (a command run
// with std::system) used no CPU time for `idle` together. A runnable process
// gets a core many times a second however loaded the machine is, so only a
// waiting one keeps still that long. Until the call has returned, the
// FIFO's other end is then opened again and again (a reader may open the
// file more than once), and what a writer writes is drained. A call that
// works is let work for `busy` (wall time): one still running then hangs
// busy, and the processes it started are killed. False when the call had
// to be let go either way. A thread of this process that stays busy can't
// be stopped: the test program then says so and ends with status 1.
template <typename Rep, typename Period, typename Call>
bool ReturnsWithin(std::chrono::duration<Rep, Period> idle, const std::string& fifo, Call call,
                   std::chrono::steady_clock::duration busy = kBusyBound) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::exception_ptr thrown;
    std::thread thread([&] {
        try {
            call();
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        returned.notify_all();
    });
    clockid_t clock;
    const bool timed = pthread_getcpuclockid(thread.native_handle(), &clock) == 0;
    const auto work = [&] {
        timespec cpu{};
        if (timed) clock_gettime(clock, &cpu);
        return std::make_pair(std::make_pair(cpu.tv_sec, cpu.tv_nsec), DescendantsCpuTicks());
    };
    auto last = work();
    const auto start = std::chrono::steady_clock::now();
    auto moved = start;
    bool waited = false, hung = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!returned.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        auto now = work();
        if (now != last) {
            last = std::move(now);
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved >= idle) {
            waited = true;
            break;
        }
        if (std::chrono::steady_clock::now() - start >= busy) {
            hung = true;
            break;
        }
    }
    if (hung) {
        // Its commands are killed, and any it starts after them, so that the
        // call goes on to its end; its own thread, busy with no command
        // left, can't be stopped.
        const auto killing = std::chrono::steady_clock::now();
        auto alone = killing;
        while (!returned.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
            const auto processes = DescendantsCpuTicks();
            for (const auto& process : processes) kill(process.first, SIGKILL);
            const auto now = std::chrono::steady_clock::now();
            if (!processes.empty()) alone = now;
            if (now - alone >= std::chrono::seconds(1) || now - killing >= std::chrono::seconds(10)) {
                std::fprintf(stderr,
                             "ReturnsWithin: the call still works after %g s and can't be stopped: "
                             "ending the test program\n",
                             std::chrono::duration<double>(busy).count());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }
    int reader = -1;
    while (waited && !returned.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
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
    lock.unlock();
    thread.join();
    if (reader >= 0) {
        close(reader);
    }
    if (thrown) std::rethrow_exception(thrown);
    return !waited && !hung;
}

}  // namespace vela_test
