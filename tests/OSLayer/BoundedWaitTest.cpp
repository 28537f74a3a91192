// The tests' bound on a call that must not wait on a FIFO (BoundedWait.h):
// a call that waits there, in this process or in a command it runs, is let
// go and fails by its CPU time; a call that waits anywhere else or stays
// busy fails by the wall bound (its commands and all they started killed,
// its own thread stopped where it waits, or the test program ended where
// that thread is busy); a call that works passes however long it takes
// within that bound, also while it shares its core with more runnable
// threads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BoundedWait.h"
#include "TempDir.h"

namespace {

using std::chrono::milliseconds;
using Calls = std::vector<std::pair<const char*, std::function<void()>>>;

// Each call fails, let go once the wall bound `busy` has passed, and long
// before the bound a call is given when none is named, which only a hang
// meets (the let-go itself may wait for a core on a crowded machine).
void ExpectLetGoAtTheWallBound(const std::string& fifo, const Calls& calls, milliseconds idle, milliseconds busy) {
    for (const auto& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(vela_test::ReturnsWithin(idle, fifo, call.second, busy)) << call.first;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, busy) << call.first;
        EXPECT_LT(took, vela_test::kBusyBound) << call.first;
    }
}

TEST(BoundedWait, ACallThatWaitsOnTheFifoIsLetGoAndFails) {
    vela_test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const Calls calls = {
        {"a reader in this process",
         [&] {
             const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
             char byte;
             while (fd >= 0 && read(fd, &byte, 1) > 0) {
             }
             if (fd >= 0) close(fd);
         }},
        {"a writer in this process",
         [&] {
             const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
             if (fd >= 0) {
                 EXPECT_EQ(1, write(fd, "x", 1));
                 close(fd);
             }
         }},
        {"a command that reads", [&] { EXPECT_EQ(0, std::system(("cat '" + fifo + "' >/dev/null").c_str())); }},
        {"a command that writes", [&] { EXPECT_EQ(0, std::system(("echo x >'" + fifo + "'").c_str())); }},
    };
    // Let go by the CPU rule, before the wall bound.
    for (const auto& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(vela_test::ReturnsWithin(milliseconds(500), fifo, call.second)) << call.first;
        EXPECT_LT(std::chrono::steady_clock::now() - start, vela_test::kBusyBound) << call.first;
    }
}

// Waiting for ever, but not on the FIFO: let go once the wall bound has
// passed, and failed. A command is killed; a thread of this process is
// stopped where it waits and never runs on, not even once what it waited
// for comes.
TEST(BoundedWait, ACallThatWaitsElsewhereIsLetGoAfterTheWallBoundAndFails) {
    vela_test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    const std::string other = dir.File("other");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkfifo(other.c_str(), 0600));
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    const int readEnd = ends[0];
    // Outlives the test, for a stopped thread that would run on.
    static std::atomic<int> ranOn{0};
    const Calls calls = {
        {"a sleep in this process",
         [] {
             std::this_thread::sleep_for(std::chrono::hours(1));
             ++ranOn;
         }},
        {"a read of another pipe in this process",
         [readEnd] {
             char byte;
             if (read(readEnd, &byte, 1) >= 0) ++ranOn;
         }},
        {"a command that sleeps", [] { std::system("sleep 600"); }},
        {"a command that opens another FIFO", [&] { std::system(("cat '" + other + "' >/dev/null").c_str()); }},
    };
    ExpectLetGoAtTheWallBound(fifo, calls, milliseconds(300), milliseconds(500));
    ASSERT_EQ(1, write(ends[1], "x", 1));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(0, ranOn.load()) << "a stopped call ran on";
    close(ends[0]);
    close(ends[1]);
}

// The processes whose pids were written one a line to `file` (each by a
// command whose arguments name the file) that still run: neither gone nor
// ended and waiting for their parent.
std::vector<pid_t> RunningOf(const std::string& file) {
    std::vector<pid_t> running;
    std::ifstream pids(file);
    for (pid_t pid; pids >> pid;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto state = line.rfind(')');
        if (state == std::string::npos || line.compare(state, 3, ") Z") == 0) continue;
        std::ifstream arguments("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
        if (command.find(file) != std::string::npos) running.push_back(pid);
    }
    return running;
}

// Busy for ever in commands: each is killed once the wall bound has passed,
// with every process it started, also one whose parent was killed before
// it, or ended, or that moved to a session of its own; and the call, gone on
// to its end, fails.
TEST(BoundedWait, ACallBusyInItsCommandsIsLetGoAfterTheWallBoundAndFails) {
    vela_test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string pids = dir.File("pids");
    // A shell that writes down its pid and spins.
    const std::string spin = "sh -c 'echo $$ >>\"$0\"; while :; do :; done' '" + pids + "'";
    // Another, left running by a shell that ends (in the same session, or in
    // one of its own), then one that spins in the command itself once the
    // first has written its pid.
    const auto behind = [&](const std::string& starter) {
        return "(" + starter + spin + " &); until [ -s '" + pids + "' ]; do :; done; " + spin;
    };
    int statuses[4] = {0, 0, 0, 0};
    const Calls calls = {
        {"a command", [&] { statuses[0] = std::system(spin.c_str()); }},
        {"commands one after another", [&] {
             for (int i = 0; i < 3; ++i) statuses[1] |= std::system(spin.c_str());
         }},
        {"a command that leaves one running", [&] { statuses[2] = std::system(behind("").c_str()); }},
        {"a command that leaves one running in a session of its own",
         [&] { statuses[3] = std::system(behind("setsid ").c_str()); }},
    };
    for (const auto& call : calls) {
        std::remove(pids.c_str());
        ExpectLetGoAtTheWallBound(fifo, {call}, milliseconds(500), milliseconds(500));
        std::vector<pid_t> running;
        EXPECT_TRUE(vela_test::WaitUntil([&] { return (running = RunningOf(pids)).empty(); }))
            << call.first << ": " << ::testing::PrintToString(running) << " still run";
        for (const pid_t pid : running) kill(pid, SIGKILL);
    }
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_NE(0, statuses[i]) << calls[i].first << ": not killed";
}

// Busy for ever in this process's own thread, which nothing can stop: the
// test program says so and ends, failed, soon after the wall bound.
TEST(BoundedWait, ACallBusyInThisProcessEndsTheTestProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vela_test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EXIT(
        {
            std::atomic<bool> stop{false};
            vela_test::ReturnsWithin(milliseconds(500), fifo, [&] {
                while (!stop) {
                }
            }, milliseconds(500));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "has not returned after 0.5 s and can.t be stopped");
}

// Four runnable threads on one core, the call's among them: each gets the
// core many times in the idle bound, so work of four bounds and more passes.
TEST(BoundedWait, WorkLongerThanTheBoundPassesOnALoadedCore) {
    vela_test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // Threads and processes made from now on inherit the single core.
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 3; ++i) {
        load.emplace_back([&] {
            while (!stop) {
            }
        });
    }
    const Calls calls = {
        {"work in this process",
         [] {
             const auto end = std::chrono::steady_clock::now() + milliseconds(2000);
             while (std::chrono::steady_clock::now() < end) {
             }
         }},
        // A shell that works until it is stopped.
        {"a command that works", [] { std::system("timeout 2 sh -c 'while :; do :; done'"); }},
    };
    for (const auto& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(vela_test::ReturnsWithin(milliseconds(500), fifo, call.second)) << call.first;
        EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(2000)) << call.first;
    }
    stop = true;
    for (std::thread& thread : load) thread.join();
    EXPECT_EQ(0, sched_setaffinity(0, sizeof allowed, &allowed));
}

}  // namespace
