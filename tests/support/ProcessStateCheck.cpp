/*
 * Takes snapshots of process-wide state with Read, compares a later snapshot with an earlier one
 * in Restore, and puts back whatever can be put back while listing each difference.
 * ProcessStateCheck takes one snapshot as a suite starts, before SetUpTestSuite, and one as each
 * case starts, before the fixture's SetUp. At each case's end and each suite's end it reads again,
 * restores against the matching snapshot and adds a failure listing the changes. Each case's
 * changes are already put back at its own end, so the suite check finds only what set-up or
 * tear-down left.
 */
#include "ProcessStateCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The process's environment array, walked directly so that every variable is seen, not only ones
// asked for by name.
extern char** environ;

// The logging core's default minimum severity. Declared weak: a program that
// does not link the core (one of the shared library alone) has none to keep.
enum XnLogSeverity : int;
// Null when nothing linked defines it. Read checks this before calling, so without the core
// logSeverity stays empty in every snapshot and Restore never reaches the setter.
XnLogSeverity xnLogGetMaskMinSeverity(const char* strMask) __attribute__((weak));
unsigned xnLogSetMaskMinSeverity(const char* strMask, XnLogSeverity minSeverity) __attribute__((weak));

namespace vela_test {

namespace {

// Identifies the file behind a standard descriptor: device and inode show whether the descriptor
// now names another file, and flags holds its F_GETFL status flags.
struct Stream {
    dev_t device = 0;
    ino_t inode = 0;
    int flags = -1;  // -1: closed
};

// One snapshot of everything Restore compares. Keeping a std::locale copy holds the earlier global
// locale so that it can be reinstalled.
struct ProcessState {
    std::vector<std::string> environment;  // sorted
    std::vector<struct sigaction> actions;  // by signal number; an unreadable one stays zero
    sigset_t blocked{};
    std::vector<rlimit> limits;
    std::string umask;
    std::string cwd;
    std::string cLocale;
    std::locale cppLocale;
    itimerval timers[3]{};  // ITIMER_REAL (alarm's), ITIMER_VIRTUAL, ITIMER_PROF
    int rounding = 0;
    int traps = 0;
    unsigned mxcsrModes = 0;  // without the sticky exception flags
    Stream streams[3];
    // Empty when the logging core is not linked.
    std::optional<int> logSeverity;
};

ProcessState Read() {
    ProcessState state;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        state.environment.emplace_back(*entry);
    }
    // Sorted because std::set_difference in Restore needs sorted ranges. Two snapshots with the
    // same entries then compare equal whatever order environ had.
    std::sort(state.environment.begin(), state.environment.end());
    // Indexed by signal number, so slot 0 stays zeroed and unused.
    state.actions.resize(NSIG);
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, nullptr, &state.actions[signal]);
    }
    // With a null new set, SIG_BLOCK changes nothing and only reports the calling thread's mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &state.blocked);
    state.limits.resize(RLIM_NLIMITS);
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        getrlimit(resource, &state.limits[resource]);
    }
    // Read where it is shown: setting it to read it would leave other
    // threads' files made meanwhile with the wrong mode.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            // Keeps the octal digits after the six-character tag as text, so "Umask:\t0022" gives
            // "0022", which Restore parses in base 8.
            state.umask = line.substr(line.find_first_not_of(" \t", 6));
            break;
        }
    }
    char cwd[4096];
    // A path longer than the buffer makes getcwd fail. If both snapshots hit this, both hold the
    // placeholder and no change is seen.
    state.cwd = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "(unreadable)";
    const char* cLocale = std::setlocale(LC_ALL, nullptr);
    state.cLocale = cLocale != nullptr ? cLocale : "";
    // On Linux the timer numbers 0 to 2 are ITIMER_REAL, ITIMER_VIRTUAL and ITIMER_PROF, which
    // matches the order of the timers array.
    for (int timer = 0; timer < 3; ++timer) {
        getitimer(timer, &state.timers[timer]);
    }
    state.rounding = std::fegetround();
    state.traps = fegetexcept();
#if defined(__SSE__)
    // The low six MXCSR bits are the sticky exception flags. Dropping them keeps ordinary
    // arithmetic that raises, say, inexact from reading as a change.
    state.mxcsrModes = _mm_getcsr() & ~0x3Fu;
#endif
    for (int fd = 0; fd < 3; ++fd) {
        struct stat info{};
        // A closed descriptor fails fstat and keeps the default Stream, whose flags are -1.
        if (fstat(fd, &info) == 0) {
            state.streams[fd] = {info.st_dev, info.st_ino, fcntl(fd, F_GETFL)};
        }
    }
    if (xnLogGetMaskMinSeverity != nullptr) {
        state.logSeverity = static_cast<int>(xnLogGetMaskMinSeverity("ALL"));
    }
    return state;
}

// By member: the C library copies only the kernel's part of a set it reads,
// the rest of sigset_t holds whatever was there.
bool SameSet(const sigset_t& a, const sigset_t& b) {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&a, signal) != sigismember(&b, signal)) {
            return false;
        }
    }
    return true;
}

// Linux's SA_RESTORER, which the C library adds to every disposition it
// sets (its headers do not name it): one put back as it was, as std::system
// does, reads back with it.
constexpr int kRestorerFlag = 0x04000000;

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    // Only the restorer bit is ignored, so SA_RESTART|0x04000000 and plain SA_RESTART compare
    // equal.
    const int own = ~kRestorerFlag;
    return a.sa_handler == b.sa_handler && (a.sa_flags & own) == (b.sa_flags & own) && SameSet(a.sa_mask, b.sa_mask);
}

// Only the time left counts: a zero it_value means disarmed whatever it_interval holds.
bool Pending(const itimerval& timer) {
    return timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
}

// What std::locale calls a locale built from facets, which has no name.
std::string LocaleName(const std::locale& locale) {
    const std::string name = locale.name();
    return name == "*" ? "* (a locale without a name, made of another's facets)" : name;
}

std::string Value(const std::string& entry) {
    // For an entry without '=', npos + 1 wraps to 0 and the whole entry is returned.
    return entry.substr(entry.find('=') + 1);
}

std::string Name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// What changed from `before`, each put back where that can be done.
std::vector<std::string> Restore(const ProcessState& before, const ProcessState& now) {
    std::vector<std::string> changes;
    // gone holds entries found only before, and added holds those found only now. For example,
    // PATH=/a before and PATH=/b now gives gone {PATH=/a} and added {PATH=/b}, reported once as
    // PATH is "/b", was "/a".
    if (before.environment != now.environment) {
        std::vector<std::string> gone;
        std::vector<std::string> added;
        std::set_difference(before.environment.begin(), before.environment.end(), now.environment.begin(),
                            now.environment.end(), std::back_inserter(gone));
        std::set_difference(now.environment.begin(), now.environment.end(), before.environment.begin(),
                            before.environment.end(), std::back_inserter(added));
        for (const std::string& entry : added) {
            const std::string name = Name(entry);
            const auto was = std::find_if(gone.begin(), gone.end(), [&](const std::string& g) { return Name(g) == name; });
            changes.push_back("environment: " + name + " is \"" + Value(entry) + "\", was " +
                              (was != gone.end() ? "\"" + Value(*was) + "\"" : std::string("unset")));
            // Every added name is unset first, and the gone loop then sets each earlier entry. A
            // changed variable therefore ends at its old value, and a new one ends unset.
            unsetenv(name.c_str());
        }
        for (const std::string& entry : gone) {
            const std::string name = Name(entry);
            // Names also in added were reported by the first loop, so only vanished variables are
            // reported here, though every gone entry is still set back.
            if (std::none_of(added.begin(), added.end(), [&](const std::string& a) { return Name(a) == name; })) {
                changes.push_back("environment: " + name + " is unset, was \"" + Value(entry) + "\"");
            }
            setenv(name.c_str(), Value(entry).c_str(), 1);
        }
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!SameAction(before.actions[signal], now.actions[signal])) {
            changes.push_back("the handling of signal " + std::to_string(signal) + " (" + strsignal(signal) + ")");
            // Reinstalls the whole earlier record: handler, mask and flags together.
            sigaction(signal, &before.actions[signal], nullptr);
        }
    }
    if (!SameSet(before.blocked, now.blocked)) {
        changes.push_back("the blocked signals");
        // Restores the mask of the calling thread only.
        pthread_sigmask(SIG_SETMASK, &before.blocked, nullptr);
    }
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        const rlimit& was = before.limits[resource];
        const rlimit& is = now.limits[resource];
        if (was.rlim_cur != is.rlim_cur || was.rlim_max != is.rlim_max) {
            // A lowered hard limit cannot be raised again without privilege, so setrlimit's result
            // chooses the note. The change is reported either way.
            const bool back = setrlimit(resource, &was) == 0;
            changes.push_back("resource limit " + std::to_string(resource) +
                              (back ? "" : " (it cannot be raised again: later cases run under it)"));
        }
    }
    if (before.umask != now.umask) {
        changes.push_back("the file mode mask: " + now.umask + ", was " + before.umask);
        // For example, "0022" parses as 18 decimal, which is the mask 022.
        umask(static_cast<mode_t>(std::stoul(before.umask, nullptr, 8)));
    }
    if (before.cwd != now.cwd) {
        changes.push_back("the working directory: " + now.cwd + ", was " + before.cwd);
        if (chdir(before.cwd.c_str()) != 0) {
            changes.back() += " (it cannot be entered again)";
        }
    }
    // The C++ global locale set by name sets the C one too; one made of
    // facets has no name and leaves the C one as it was.
    if (before.cppLocale != now.cppLocale) {
        changes.push_back("the C++ global locale: " + LocaleName(now.cppLocale) + ", was " +
                          LocaleName(before.cppLocale));
    }
    if (before.cLocale != now.cLocale) {
        changes.push_back("the C locale: " + now.cLocale + ", was " + before.cLocale);
    }
    // Both locales are reinstalled when either differs, the C++ one first. A named global C++
    // locale also sets the C one, so setting the C one afterwards leaves it at its own earlier
    // value.
    if (before.cppLocale != now.cppLocale || before.cLocale != now.cLocale) {
        std::locale::global(before.cppLocale);
        std::setlocale(LC_ALL, before.cLocale.c_str());
    }
    static const char* const kTimers[] = {"a pending alarm (ITIMER_REAL)", "a pending ITIMER_VIRTUAL timer",
                                          "a pending ITIMER_PROF timer"};
    for (int timer = 0; timer < 3; ++timer) {
        const itimerval& was = before.timers[timer];
        const itimerval& is = now.timers[timer];
        // Only a timer armed now that was not armed before is cancelled. One that was already
        // pending is left alone, even if its time changed.
        if (Pending(is) && !Pending(was)) {
            // Any fraction rounds the seconds up: 2 s and 1 µs left reports as 3 s, and 0 s and
            // 500000 µs as 1 s.
            const long seconds = is.it_value.tv_sec + (is.it_value.tv_usec > 0 ? 1 : 0);
            changes.push_back(std::string(kTimers[timer]) + ", in " + std::to_string(seconds) + " s; it is cancelled");
            const itimerval none{};
            setitimer(timer, &none, nullptr);
        }
    }
    std::vector<std::string> modes;
    if (before.rounding != now.rounding) {
        modes.push_back("rounding");
    }
    if (before.traps != now.traps) {
        modes.push_back("traps");
    }
#if defined(__SSE__)
    constexpr unsigned kFlushToZero = 0x8040;  // flush to zero, denormals are zero
    if ((before.mxcsrModes & kFlushToZero) != (now.mxcsrModes & kFlushToZero)) {
        modes.push_back("flush-to-zero");
    }
#endif
    // A rounding change also alters MXCSR bits 13 and 14, so this generic entry is added only when
    // nothing more specific was named, and such a change is not reported twice.
    if (modes.empty() && before.mxcsrModes != now.mxcsrModes) {
        modes.push_back("SSE control");
    }
    if (!modes.empty()) {
        std::string text;
        for (const std::string& mode : modes) {
            text += (text.empty() ? "" : ", ") + mode;
        }
        changes.push_back("the floating-point modes: " + text);
        std::fesetround(before.rounding);
        // Disabling every trap that was off before, then enabling those that were on, leaves the
        // enabled set equal to before.traps.
        fedisableexcept(FE_ALL_EXCEPT & ~before.traps);
        feenableexcept(before.traps);
#if defined(__SSE__)
        // Combines the earlier control bits with the current sticky flags, so flags raised
        // meanwhile are neither cleared nor brought back.
        _mm_setcsr(before.mxcsrModes | (_mm_getcsr() & 0x3Fu));
#endif
    }
    // Standard input's flags are not this process's alone: every test that
    // ctest runs shares ctest's own standard input, so another program's
    // change shows here too. Output goes to a pipe of this program's own.
    for (int fd = 0; fd < 3; ++fd) {
        const Stream& was = before.streams[fd];
        const Stream& is = now.streams[fd];
        if (was.device != is.device || was.inode != is.inode) {
            changes.push_back("standard stream " + std::to_string(fd) + " is another file (it stays so)");
        } else if (was.flags != is.flags && fd != 0) {
            changes.push_back("the flags of standard stream " + std::to_string(fd));
            fcntl(fd, F_SETFL, was.flags);
        }
    }
    if (before.logSeverity != now.logSeverity) {
        changes.push_back("the log's default severity: " + std::to_string(now.logSeverity.value_or(-1)) + ", was " +
                          std::to_string(before.logSeverity.value_or(-1)));
        // Both snapshots come from the same getter, so both optionals are set whenever they
        // differ, and dereferencing before.logSeverity here is sound.
        xnLogSetMaskMinSeverity("ALL", static_cast<XnLogSeverity>(*before.logSeverity));
    }
    return changes;
}

// Listens to GoogleTest's events. The case snapshot is taken before the fixture's SetUp and
// checked after its TearDown, so both count as the case.
class ProcessStateCheck : public testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const testing::TestSuite&) override { m_suite = Read(); }
    void OnTestStart(const testing::TestInfo&) override { m_test = Read(); }

    void OnTestEnd(const testing::TestInfo&) override { Check(m_test, "this case"); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { Check(m_suite, "this suite's set-up or tear-down"); }

private:
    static void Check(const ProcessState& before, const char* who) {
        // Reads and restores in one step, so the following cases start from the earlier state even
        // when this check fails.
        std::vector<std::string> changes = Restore(before, Read());
        if (changes.empty()) {
            return;
        }
        std::string text;
        for (const std::string& change : changes) {
            text += "\n  " + change;
        }
        ADD_FAILURE() << who << " changed what the whole process sees, which the cases after it in this process "
                      << "would have seen too (put back for them):" << text;
    }

    ProcessState m_suite;
    ProcessState m_test;
};

}  // namespace

// The caller appends the result to GoogleTest's listener list, which then owns and deletes it.
testing::TestEventListener* NewProcessStateCheck() {
    return new ProcessStateCheck;
}

}  // namespace vela_test
