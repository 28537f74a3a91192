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
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// The CPU time used so far by each process that descends from this one
// (the commands a call runs, their shells, and what they leave behind, see
// HoldOrphans): in nanoseconds summed over its threads where the kernel
// says (a command that gets a core for less than a clock tick between two
// looks, on a core shared with many others, still shows it worked), and in
// clock ticks; whether one of its threads stands ready to run (on such a
// core it may wait long for its turn, a working process all the same); and
// whether it has ended (a zombie nobody has waited for).
struct CpuUse {
    unsigned long long ticks = 0;
    unsigned long long nanoseconds = 0;
    bool runnable = false;
    bool ended = false;
};

namespace bounded_wait_detail {

inline std::string ReadSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t size = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
}

// The state letter of a process or thread, from its stat file's text.
inline char State(const std::string& stat) {
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// Whether the thread whose /proc folder is `task` stands ready to run.
inline bool ReadyToRun(const std::string& task) { return State(ReadSmallFile(task + "/stat")) == 'R'; }

// Adds the time on a core of each thread of a live process (the first field
// of each schedstat, 0 where the kernel does not keep it), and whether one
// is ready to run.
inline void AddThreads(pid_t pid, CpuUse& use) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
            const std::string task = tasks + "/" + entry->d_name;
            use.nanoseconds += std::strtoull(ReadSmallFile(task + "/schedstat").c_str(), nullptr, 10);
            use.runnable = use.runnable || ReadyToRun(task);
        }
        closedir(dir);
    }
}

}  // namespace bounded_wait_detail

inline std::map<pid_t, CpuUse> DescendantsCpu() {
    std::map<pid_t, std::pair<pid_t, CpuUse>> processes;  // pid: parent, use
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
            const std::string line =
                bounded_wait_detail::ReadSmallFile("/proc/" + std::string(entry->d_name) + "/stat");
            if (line.empty()) continue;
            // The command name, in parentheses, may hold anything: the
            // fields after it are the state, the parent, ..., the user and
            // system times (fields 14 and 15).
            std::istringstream fields(line.substr(line.rfind(')') + 1));
            std::string field;
            pid_t parent = 0;
            CpuUse use;
            unsigned long long user = 0, system = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 3) use.ended = field == "Z" || field == "X";
                if (i == 4) parent = static_cast<pid_t>(std::atol(field.c_str()));
                if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
                if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
            }
            use.ticks = user + system;
            processes[static_cast<pid_t>(std::atol(entry->d_name))] = {parent, use};
        }
        closedir(proc);
    }
    std::map<pid_t, CpuUse> descendants;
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
    for (auto& descendant : descendants) {
        if (!descendant.second.ended) bounded_wait_detail::AddThreads(descendant.first, descendant.second);
    }
    return descendants;
}

// Whether the descendants worked from one look to the next: one used CPU
// time, came or ended, or stands ready to run.
inline bool Worked(const std::map<pid_t, CpuUse>& before, const std::map<pid_t, CpuUse>& now) {
    if (before.size() != now.size()) return true;
    for (auto was = before.begin(), is = now.begin(); is != now.end(); ++was, ++is) {
        if (was->first != is->first || was->second.ticks != is->second.ticks ||
            was->second.nanoseconds != is->second.nanoseconds || was->second.ended != is->second.ended ||
            is->second.runnable) {
            return true;
        }
    }
    return false;
}

// The descendants that have not ended.
inline std::set<pid_t> LiveDescendants() {
    std::set<pid_t> live;
    for (const auto& descendant : DescendantsCpu()) {
        if (!descendant.second.ended) live.insert(descendant.first);
    }
    return live;
}

// While one lives, this process takes in (as the init process otherwise
// does) every process below it whose parent ends first: a shell's child
// when the shell is killed before it, a command left running in the
// background by a shell that has ended, one that moved to a session of its
// own. So whatever a call started stays among its descendants, to be found
// and killed (the commands run in the test program's own process group and
// session, which can't be killed without it). Those it takes in stay
// zombies once they end, until the test program ends: nothing tells them
// from the children it started itself, which their starters wait for.
class HoldOrphans {
  public:
    HoldOrphans() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Holders()++ == 0) {
            int before = 0;
            Before() = prctl(PR_GET_CHILD_SUBREAPER, &before) == 0 && before != 0;
            prctl(PR_SET_CHILD_SUBREAPER, 1);
        }
    }
    ~HoldOrphans() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (--Holders() == 0 && !Before()) prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    HoldOrphans(const HoldOrphans&) = delete;
    HoldOrphans& operator=(const HoldOrphans&) = delete;

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static int& Holders() {
        static int holders = 0;
        return holders;
    }
    static bool& Before() {
        static bool before = false;
        return before;
    }
};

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
// with std::system) neither used CPU time nor stood ready to run, at any
// look, for `idle` together: however loaded the machine is, only a waiting
// one keeps still that long. Until the call has returned, the FIFO's other
// end is then opened again and again (a reader may open the file more than
// once), and what a writer writes is drained. Whatever the call does, it is
// let go once `busy` (wall time) has passed since it began: the processes
// it started are killed, and any it starts after them, so that it goes on
// to its end, and then whatever they left running; where it still waits in
// its own thread (a sleep, a pipe nobody writes), that thread is stopped
// for good and left behind. False when the call had to be let go either
// way. A thread of this process that stays busy can't be stopped: the test
// program then says so and ends with status 1.
template <typename Rep, typename Period, typename Call>
bool ReturnsWithin(std::chrono::duration<Rep, Period> idle, const std::string& fifo, Call call,
                   std::chrono::steady_clock::duration busy = kBusyBound) {
    using Clock = std::chrono::steady_clock;
    const HoldOrphans holdOrphans;
    // Shared with the call's thread, which may outlive this frame, stopped.
    struct State {
        explicit State(Call&& c) : call(std::move(c)) {}
        Call call;
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        std::exception_ptr thrown;
        std::atomic<bool> parked{false};
        std::atomic<pid_t> thread{0};
    };
    const auto state = std::make_shared<State>(std::move(call));
    std::thread thread([state] {
        bounded_wait_detail::t_parked = &state->parked;
        state->thread = static_cast<pid_t>(syscall(SYS_gettid));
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
    const auto nanoseconds = [](std::pair<time_t, long> cpu) { return cpu.first * 1000000000LL + cpu.second; };
    auto lastDescendants = DescendantsCpu();
    const auto start = Clock::now();
    // When the call (its thread or its commands), and its thread alone,
    // last worked: used CPU time, or stood ready to run.
    auto moved = start, threadMoved = start;
    const auto watchThread = [&](Clock::time_point now) {
        auto cpu = threadCpu();
        const pid_t id = state->thread;
        if (cpu == lastThread && id != 0 &&
            !bounded_wait_detail::ReadyToRun("/proc/self/task/" + std::to_string(id))) {
            return false;
        }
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
            auto descendants = DescendantsCpu();
            if (Worked(lastDescendants, descendants) || worked) {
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
        auto aloneCpu = lastThread;
        bool stopped = false;
        struct sigaction beforePark {};
        while (!state->parked && !state->returned.wait_for(lock, std::chrono::milliseconds(100), finished)) {
            const auto processes = LiveDescendants();
            for (const pid_t process : processes) kill(process, SIGKILL);
            const auto now = Clock::now();
            watchThread(now);
            if (!processes.empty()) {
                alone = now;
                aloneCpu = lastThread;
            }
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
            // Busy in itself, without commands: it has worked a second of
            // CPU time since they ended (its return after a command was
            // killed takes a moment however long it waits for a core).
            // Bounds only a hang meets for the rest: a parked thread, or
            // the end of a call that goes on starting commands.
            const bool spins =
                noCommand && (!timed || nanoseconds(lastThread) - nanoseconds(aloneCpu) >= 1000000000LL);
            if (stopped ? now - signalled >= kBusyBound : spins || now - stopping >= kBusyBound) {
                std::fprintf(stderr,
                             "ReturnsWithin: the call has not returned after %g s and can't be stopped: "
                             "ending the test program\n",
                             std::chrono::duration<double>(busy).count());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
        if (stopped) sigaction(bounded_wait_detail::ParkSignal(), &beforePark, nullptr);
        // A child that a shell made just before it was killed, after the
        // last look, runs on: it is found now, taken in by this process.
        for (std::set<pid_t> processes; !(processes = LiveDescendants()).empty();) {
            if (Clock::now() - stopping >= kBusyBound) {
                std::fprintf(stderr, "ReturnsWithin: %zu processes the call started can't be killed\n",
                             processes.size());
                break;
            }
            for (const pid_t process : processes) kill(process, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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
