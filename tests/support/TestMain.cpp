#include <gtest/gtest.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CrashStacks.h"
#include "ProcessStateCheck.h"
#include "RunRecord.h"

extern char** environ;

namespace {

// A case that dies of a signal leaves no more than its status in ctest's
// output, and a rare crash in CI could not be traced from the log. So the
// program's crash signals print the stacks of all its threads first, from a
// debugger attached to the dying process, and then end it by the same
// signal. Everything the handler needs is made beforehand: the crash may
// have come inside the allocator, and a handler may only make calls that are
// safe in one.
struct CrashStacks {
    pid_t pid = 0;
    char pidText[24] = {};
    std::string debugger;  // empty: none found
    const char* argv[20] = {};
};
CrashStacks g_crash;
std::atomic<bool> g_crashing{false};
// The signal a death test's statement asked its child to die of (0: none),
// which ends the child without stacks: a debugger would add seconds to
// every such case.
volatile sig_atomic_t g_askedSignal = 0;

// The signals of a crash, and the handlers they had: a sanitizer's, which
// gives its own report of the thread that crashed after the stacks.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
struct sigaction g_before[NSIG];

// Seconds the debugger may take before the process ends without its stacks.
constexpr int kDebuggerSeconds = 60;

void Write(const char* text) {
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t written = write(STDERR_FILENO, text + done, length - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

void WriteNumber(unsigned long value, unsigned base) {
    char text[24];
    char* end = text + sizeof(text) - 1;
    *end = '\0';
    char* at = end;
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (base == 16) {
        Write("0x");
    }
    Write(at);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV, segmentation fault";
        case SIGBUS: return "SIGBUS, bus error";
        case SIGABRT: return "SIGABRT, aborted";
        case SIGILL: return "SIGILL, illegal instruction";
        case SIGFPE: return "SIGFPE, arithmetic exception";
        default: return "a crash signal";
    }
}

// The debugger's status, or -1 when it did not run or was stopped.
int RunDebugger() {
    // Where a security module lets only a process's ancestors trace it.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // A fork without the C library's fork handlers, which take the
    // allocator's locks (the crash may hold one), nor a sanitizer's vfork,
    // which cannot run on the signal stack.
    const pid_t child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execve(g_crash.debugger.c_str(), const_cast<char* const*>(g_crash.argv), environ);
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    const timespec pause{0, 20 * 1000 * 1000};
    for (int waited = 0; waited < kDebuggerSeconds * 50; ++waited) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (ended < 0) {
            return -1;
        }
        nanosleep(&pause, nullptr);
    }
    Write("vela-test: the debugger took too long and was stopped\n");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// Where the signal stopped the thread; null where not known here.
const void* InterruptedAt(const void* context) {
    if (context == nullptr) {
        return nullptr;
    }
    const mcontext_t& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(machine.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<const void*>(machine.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(machine.pc);
#else
    return nullptr;
#endif
}

// The crashed thread's frames as gdb numbers them, the signal's frame
// marked as gdb marks it, so that what reads the log (scripts/test-failures)
// finds the frames of the crash below the handler's either way.
void WriteCrashedThreadStack(const void* context) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    const void* interrupted = InterruptedAt(context);
    for (int frame = 0; frame < count; ++frame) {
        Write("#");
        WriteNumber(static_cast<unsigned long>(frame), 10);
        Write("  ");
        // The frame the handler returns to, the kernel's return from the
        // signal, is the one above the interrupted code.
        if (interrupted != nullptr && frame + 1 < count && frames[frame + 1] == interrupted) {
            Write("<signal handler called>\n");
        } else {
            backtrace_symbols_fd(&frames[frame], 1, STDERR_FILENO);
        }
    }
}

// Whether this process shows its stacks: the test program, and a death
// test's child, which re-runs the program or, in the fast style, is forked
// from it (its crash would otherwise show only as its status in the death
// test's failure). Any other child forked by a case dies as it would have:
// its parent reports it.
bool ShowsItsStacks() {
    if (getpid() == g_crash.pid) {
        return true;
    }
    if (getppid() != g_crash.pid || !testing::internal::InDeathTestChild()) {
        return false;
    }
    // The debugger attaches to this process, not to the one the text named.
    char text[sizeof(g_crash.pidText)];
    char* at = text + sizeof(text) - 1;
    *at = '\0';
    for (unsigned long pid = static_cast<unsigned long>(getpid()); pid != 0 || *at == '\0'; pid /= 10) {
        *--at = static_cast<char>('0' + pid % 10);
    }
    std::memcpy(g_crash.pidText, at, static_cast<size_t>(text + sizeof(text) - at));
    g_crash.pid = getpid();
    return true;
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    if (signal == g_askedSignal) {
        // As the death test asked: only its status.
    } else if (ShowsItsStacks() && !g_crashing.exchange(true)) {
        Write("\nvela-test: the test program got ");
        Write(SignalName(signal));
        if ((signal == SIGSEGV || signal == SIGBUS) && info != nullptr && info->si_code > 0) {
            Write(" at address ");
            WriteNumber(reinterpret_cast<unsigned long>(info->si_addr), 16);
        }
        Write(" (process ");
        Write(g_crash.pidText);
        Write("); the stacks of its threads:\n");
        const int status = g_crash.debugger.empty() ? -1 : RunDebugger();
        if (status != 0) {
            Write(g_crash.debugger.empty() ? "vela-test: no gdb on PATH"
                                           : "vela-test: gdb did not show the stacks");
            Write("; the stack of the thread that crashed alone, without names of local functions:\n");
            WriteCrashedThreadStack(context);
        }
        Write("vela-test: end of the stacks\n");
    } else if (g_crashing) {
        // Another thread crashed meanwhile: the first one ends the process.
        for (;;) {
            pause();
        }
    }
    const struct sigaction& before = g_before[signal];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
    // Ends the process by the same signal: on return, for a fault, as the
    // instruction runs again, else by this one, held until then.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string candidate = folders.substr(start, end - start);
        candidate = (candidate.empty() ? std::string(".") : candidate) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

void ShowStacksOnCrash() {
    g_crash.pid = getpid();
    std::strncpy(g_crash.pidText, std::to_string(g_crash.pid).c_str(), sizeof(g_crash.pidText) - 1);
    g_crash.debugger = FindOnPath("gdb");
    // Quiet, no user or system start-up files, nothing fetched from the
    // network, and every thread's innermost frames (a stack that overflowed
    // holds many thousands); the detach fails, and with it gdb's status,
    // where the attach failed.
    const char* argv[] = {"gdb",
                          "-nx",
                          "-batch",
                          "-q",
                          "-iex",
                          "set debuginfod enabled off",
                          "-ex",
                          "set print thread-events off",
                          "-ex",
                          "thread apply all bt 100",
                          "-ex",
                          "detach",
                          "-p",
                          g_crash.pidText,
                          nullptr};
    static_assert(sizeof(argv) <= sizeof(g_crash.argv));
    std::memcpy(g_crash.argv, argv, sizeof(argv));
    // The first backtrace() loads the unwinder, which allocates.
    void* frame[1];
    backtrace(frame, 1);

    // A stack overflow on the main thread still runs the handler (a
    // sanitizer's signal stack, where there is one, serves as well).
    static char alternate[64 * 1024];
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) != 0) {
        stack.ss_sp = alternate;
        stack.ss_size = sizeof(alternate);
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }
    for (int signal : kCrashSignals) {
        sigaction(signal, nullptr, &g_before[signal]);
        if (g_before[signal].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_sigaction = OnCrash;
        handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

}  // namespace

void vela_test::DiesOf(int signal) {
    g_askedSignal = signal;
}

// Death tests run while other threads (loggers, test threads) may exist, so
// the child re-executes the test binary instead of forking a copy of them.
int main(int argc, char** argv) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    ShowStacksOnCrash();
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(vela_test::NewRunRecord());
    listeners.Append(vela_test::NewProcessStateCheck());
    return RUN_ALL_TESTS();
}
