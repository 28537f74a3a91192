// A test program for VelaTestBatchRunTest.cmake: each case passes, unless
// VELA_PROBE asks it to end the process early, to crash, or to change what
// the whole process sees; the cases after it check that they see the process
// as it started.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "CrashStacks.h"
#include "OSLayer/XnLog.h"

namespace {

std::string Asked() {
    const char* value = std::getenv("VELA_PROBE");
    return value != nullptr ? value : "";
}

struct State {
    mode_t umask = 0;
    std::string cwd;
    void (*usr1)(int) = nullptr;
    bool usr2Blocked = false;
    rlim_t files = 0;
    std::string locale;
    std::string cppLocale;
    bool alarmPending = false;
    int rounding = 0;
    int traps = 0;
    unsigned flushToZero = 0;
    int stdoutFlags = 0;
    std::string probe;
    XnLogSeverity log = XN_LOG_SEVERITY_NONE;
};

State Read() {
    State state;
    state.umask = ::umask(0);
    ::umask(state.umask);
    char cwd[4096];
    state.cwd = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "";
    struct sigaction usr1{};
    sigaction(SIGUSR1, nullptr, &usr1);
    state.usr1 = usr1.sa_handler;
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    state.usr2Blocked = sigismember(&blocked, SIGUSR2) == 1;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    state.files = files.rlim_cur;
    state.locale = std::setlocale(LC_ALL, nullptr);
    state.cppLocale = std::locale().name();
    itimerval alarm{};
    getitimer(ITIMER_REAL, &alarm);
    state.alarmPending = alarm.it_value.tv_sec != 0 || alarm.it_value.tv_usec != 0;
    state.rounding = std::fegetround();
    state.traps = fegetexcept();
#if defined(__SSE__)
    state.flushToZero = _mm_getcsr() & 0x8040;
#endif
    state.stdoutFlags = fcntl(1, F_GETFL);
    state.probe = Asked();
    state.log = xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL);
    return state;
}

// As the program started, before GoogleTest's main.
const State kStart = Read();

// Crashes on a thread of its own, while the case's thread waits for it: the
// stacks shown must be both threads'.
__attribute__((noinline)) void ProbeCrashingThread(const std::string& how) {
    if (how == "segv") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (how == "bus") {
        // A page of the mapping past the end of its file.
        const int file = memfd_create("vela-probe", 0);
        const long page = sysconf(_SC_PAGESIZE);
        if (file >= 0 && ftruncate(file, page) == 0) {
            void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
            if (mapped != MAP_FAILED) {
                static_cast<volatile char*>(mapped)[page] = 1;
            }
        }
    }
}

// Runs this program again, as a child that is not a death test.
TEST(ProbeStart, RunsTheProgramAgainAsAChild) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/proc/self/exe", "vela-test-batch-probe", "--gtest_filter=ProbeLate.RunsLast",
              static_cast<char*>(nullptr));
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProbeEnd, EndsWhenAsked) {
    const std::string asked = Asked();
    if (asked == "exit") {
        std::exit(0);
    } else if (asked == "_exit") {
        _exit(0);
    } else if (asked == "abort") {
        std::abort();
    } else if (asked == "segv" || asked == "bus") {
        std::thread crashing(ProbeCrashingThread, asked);
        crashing.join();
    } else if (asked == "child returns") {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            return;
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
    }
}

// A death test's child ends with status 0 as asked, in either style.
TEST(ProbeEnd, DeathTestsThatEndWithZeroPass) {
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}

// A death test's child that dies of a signal, as it is asked to, shows no
// stacks: a debugger would add seconds to every such case. SIGILL rather
// than SIGSEGV: the sanitizers leave it to the program. Asked only within
// the statement: the case's own process still shows its stacks.
class ShowsNoStacks : public testing::MatcherInterface<const std::string&> {
public:
    bool MatchAndExplain(const std::string& output, testing::MatchResultListener*) const override {
        return output.find("stacks of its threads") == std::string::npos;
    }
    void DescribeTo(std::ostream* out) const override { *out << "shows no stacks"; }
};

// Only when asked: each child costs a start of the program.
TEST(ProbeEnd, DeathTestsThatCrashAsAskedShowNoStacks) {
    if (Asked() != "crashing death tests") {
        return;
    }
    const testing::Matcher<const std::string&> noStacks(new ShowsNoStacks);
    for (const char* style : {"threadsafe", "fast"}) {
        GTEST_FLAG_SET(death_test_style, style);
        EXPECT_EXIT(
            {
                vela_test::DiesOf(SIGABRT);
                std::abort();
            },
            ::testing::KilledBySignal(SIGABRT), noStacks)
            << style;
        EXPECT_EXIT(
            {
                vela_test::DiesOf(SIGILL);
                raise(SIGILL);
            },
            ::testing::KilledBySignal(SIGILL), noStacks)
            << style;
    }
}

// Asked for another signal than the one it dies of.
void CrashUnasked() {
    vela_test::DiesOf(SIGILL);
    std::thread crashing(ProbeCrashingThread, "segv");
    crashing.join();
    std::exit(0);
}

// A death test's child that crashes unasked, in either style (a fork of the
// program, or the program run again), shows the stacks of its threads, as
// the program itself does, within the death test's failure.
TEST(ProbeEnd, DeathTestsThatCrashUnaskedShowTheirStacks) {
    const std::string asked = Asked();
    if (asked != "crashing threadsafe death test child" && asked != "crashing fast death test child") {
        return;
    }
    GTEST_FLAG_SET(death_test_style, asked.substr(9, asked.find(' ', 9) - 9));
    EXPECT_EXIT(CrashUnasked(), ::testing::ExitedWithCode(0), "");
}

// Makes each change that VELA_PROBE names (several, between commas).
TEST(ProbeState, ChangesWhenAsked) {
    const std::string all = Asked();
    for (size_t from = 0; from <= all.size();) {
        const size_t comma = std::min(all.find(',', from), all.size());
        const std::string asked = all.substr(from, comma - from);
        from = comma + 1;
        if (asked == "setenv") {
            setenv("VELA_PROBE_MARK", "1", 1);
        } else if (asked == "setenv again") {
            setenv("VELA_PROBE", "another", 1);
        } else if (asked == "unsetenv") {
            unsetenv("VELA_PROBE");
        } else if (asked == "signal") {
            signal(SIGUSR1, SIG_IGN);
        } else if (asked == "blocked") {
            sigset_t usr2;
            sigemptyset(&usr2);
            sigaddset(&usr2, SIGUSR2);
            pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
        } else if (asked == "limit") {
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur -= 1;
            setrlimit(RLIMIT_NOFILE, &files);
        } else if (asked == "umask") {
            ::umask(kStart.umask ^ 07);
        } else if (asked == "cwd") {
            ASSERT_EQ(0, chdir("/"));
        } else if (asked == "locale") {
            ASSERT_NE(nullptr, std::setlocale(LC_ALL, kStart.locale == "C" ? "C.UTF-8" : "C"));
        } else if (asked == "c++ locale") {
            // Made of facets: it has no name, and the C locale stays as it was.
            std::locale::global(std::locale(std::locale(), new std::numpunct<char>));
        } else if (asked == "alarm") {
            alarm(1000);
        } else if (asked == "virtual timer" || asked == "profiling timer") {
            itimerval timer{};
            timer.it_value.tv_sec = 1000;
            setitimer(asked == "virtual timer" ? ITIMER_VIRTUAL : ITIMER_PROF, &timer, nullptr);
        } else if (asked == "rounding") {
            std::fesetround(FE_UPWARD);
        } else if (asked == "traps") {
            feenableexcept(FE_DIVBYZERO);
        } else if (asked == "flush to zero") {
#if defined(__SSE__)
            _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        } else if (asked == "stream file") {
            const int null = open("/dev/null", O_WRONLY);
            ASSERT_GE(null, 0);
            ASSERT_EQ(2, dup2(null, 2));
            close(null);
        } else if (asked == "stream") {
            // Output, which ctest reads through a pipe of this program's own:
            // standard input is the one every test beside this one reads too.
            fcntl(1, F_SETFL, kStart.stdoutFlags ^ O_APPEND);
        } else if (asked == "log") {
            xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        }
    }
}

TEST(ProbeState, LaterCasesSeeTheProcessAsItStarted) {
    const State now = Read();
    EXPECT_EQ(nullptr, std::getenv("VELA_PROBE_MARK"));
    EXPECT_EQ(kStart.probe, now.probe);
    EXPECT_EQ(kStart.usr1, now.usr1);
    EXPECT_EQ(kStart.usr2Blocked, now.usr2Blocked);
    EXPECT_EQ(kStart.files, now.files);
    EXPECT_EQ(kStart.umask, now.umask);
    EXPECT_EQ(kStart.cwd, now.cwd);
    EXPECT_EQ(kStart.locale, now.locale);
    EXPECT_EQ(kStart.cppLocale, now.cppLocale);
    EXPECT_EQ(kStart.alarmPending, now.alarmPending);
    EXPECT_EQ(kStart.rounding, now.rounding);
    EXPECT_EQ(kStart.traps, now.traps);
    EXPECT_EQ(kStart.flushToZero, now.flushToZero);
    EXPECT_EQ(kStart.stdoutFlags, now.stdoutFlags);
    EXPECT_EQ(kStart.log, now.log);
}

class ProbeSuiteState : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Asked() == "suite") {
            setenv("VELA_PROBE_SUITE", "1", 1);
        }
    }
};

TEST_F(ProbeSuiteState, Runs) {}

TEST(ProbeLate, SeesNoStateOfTheSuiteBefore) {
    EXPECT_EQ(nullptr, std::getenv("VELA_PROBE_SUITE"));
}

TEST(ProbeLate, RunsLast) {}

}  // namespace
