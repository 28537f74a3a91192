#include "RunRecord.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vela_test {

namespace {

class RunRecord : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest&) override {
        m_pid = getpid();
        void* shared = mmap(nullptr, kStrayLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_stray = shared != MAP_FAILED ? static_cast<char*>(shared) : nullptr;
        // A death test's child runs the program again: the file is its
        // parent's (GoogleTest leaves it alone there too).
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            return;
        }
        const char* path = std::getenv("TEST_PREMATURE_EXIT_FILE");
        if (path == nullptr || *path == '\0') {
            return;
        }
        m_file = std::fopen(path, "w");
        // GoogleTest has made the file by now. A case that runs this program
        // again as a child (not as a death test) would make it anew and
        // remove it at the child's end: children never see it.
        unsetenv("TEST_PREMATURE_EXIT_FILE");
    }

    void OnTestIterationStart(const testing::UnitTest& unit, int) override {
        if (m_file == nullptr) {
            return;
        }
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const testing::TestInfo& test = *suite.GetTestInfo(j);
                if (test.should_run()) {
                    std::fprintf(m_file, "to run: %s.%s\n", test.test_suite_name(), test.name());
                }
            }
        }
        std::fflush(m_file);
    }

    void OnTestStart(const testing::TestInfo& test) override {
        if (m_file != nullptr) {
            std::fprintf(m_file, "started: %s.%s\n", test.test_suite_name(), test.name());
            std::fflush(m_file);
        }
    }

    // A child forked by a case that returns into the case instead of ending
    // would go on to run the later cases a second time, and GoogleTest would
    // remove the parent's file at the child's end: it ends here, and the
    // parent fails.
    void OnTestEnd(const testing::TestInfo& test) override {
        if (getpid() != m_pid) {
            std::fprintf(stderr, "%s.%s: a child process of this case went on past the case's end; it ends here\n",
                         test.test_suite_name(), test.name());
            if (m_stray != nullptr) {
                std::snprintf(m_stray, kStrayLength, "%s.%s", test.test_suite_name(), test.name());
            }
            _exit(1);
        }
        CheckStray();
    }

    void OnTestIterationEnd(const testing::UnitTest&, int) override { CheckStray(); }

    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (m_file != nullptr) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

private:
    static constexpr size_t kStrayLength = 4096;

    void CheckStray() {
        if (m_stray != nullptr && m_stray[0] != '\0') {
            ADD_FAILURE() << "a child process of " << m_stray << " went on past the case's end";
            m_stray[0] = '\0';
        }
    }

    std::FILE* m_file = nullptr;
    char* m_stray = nullptr;  // shared with forked children: the case a child went on from
    pid_t m_pid = 0;
};

}  // namespace

testing::TestEventListener* NewRunRecord() {
    return new RunRecord;
}

}  // namespace vela_test
