// The main of every benchmark program. Google Benchmark's own ends with
// status 0 when a benchmark stopped with SkipWithError, so a smoke run of a
// benchmark that could not measure what it names passed; this one shows the
// runs as the library would and ends with status 1 when any of them ended in
// an error, when a benchmark's registration hides its runs from this check,
// or when no benchmark matched.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A flag of the library as it will take it: the last "--name=value" (or a
// bare "--name", true) among the arguments, else the environment variable
// of its name in capitals, else fallback. The library keeps no public record
// of the flags that decide what is shown, so they are read here before it
// takes them out of argv.
std::string FlagValue(const std::vector<char*>& args, const std::string& name, const std::string& fallback) {
    const std::string bare = "--" + name;
    const std::string prefix = bare + "=";
    const char* found = nullptr;
    for (const char* arg : args) {
        if (std::strncmp(arg, prefix.c_str(), prefix.size()) == 0) found = arg + prefix.size();
        if (bare == arg) found = "true";
    }
    if (found != nullptr) return found;
    std::string variable;
    for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* environment = std::getenv(variable.c_str());
    return environment != nullptr ? environment : fallback;
}

// As the library reads a boolean flag's value.
bool IsTrue(std::string value) {
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value != "0" && value != "f" && value != "n" && value != "false" && value != "no" && value != "off";
}

// The reporter the library shows its runs with when none is given, as
// --benchmark_format, --benchmark_color and --benchmark_counters_tabular ask.
std::unique_ptr<benchmark::BenchmarkReporter> DisplayReporter(const std::vector<char*>& args) {
    const std::string format = FlagValue(args, "benchmark_format", "console");
    if (format == "json") return std::make_unique<benchmark::JSONReporter>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (format == "csv") return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    const std::string color = FlagValue(args, "benchmark_color", "auto");
    const bool colored = color == "auto" ? isatty(STDOUT_FILENO) != 0 : IsTrue(color);
    const bool tabular = IsTrue(FlagValue(args, "benchmark_counters_tabular", "false"));
    return std::make_unique<benchmark::ConsoleReporter>(static_cast<benchmark::ConsoleReporter::OutputOptions>(
        (colored ? benchmark::ConsoleReporter::OO_Color : 0) | (tabular ? benchmark::ConsoleReporter::OO_Tabular : 0)));
}

// Passes the reports on to the display reporter and keeps the errors. The
// library reports a repetition that ended in an error only among the
// repetitions, which it leaves out when it is asked for the aggregates alone
// (their figures then include the failed repetition); so it reports every
// run here, and this reporter leaves the repetitions out itself (a file of
// --benchmark_out holds them too).
class ErrorCountingReporter : public benchmark::BenchmarkReporter {
public:
    ErrorCountingReporter(std::unique_ptr<benchmark::BenchmarkReporter> display, bool aggregatesOnly)
        : m_display(std::move(display)), m_aggregatesOnly(aggregatesOnly) {}

    bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (runs.empty()) return;
        for (const Run& run : runs) {
            if (run.error_occurred) m_errors.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        const bool aggregates = runs.front().run_type == Run::RT_Aggregate;
        // A registration with ReportAggregatesOnly or DisplayAggregatesOnly
        // outranks the flags: the library then hands over the aggregates
        // without the runs they come from, and computes them from the runs
        // that succeeded, so a failed repetition would pass unseen.
        const Instance instance{runs.front().family_index, runs.front().per_family_instance_index};
        if (aggregates && !(m_runsSeen && m_lastRuns == instance)) m_hidden.push_back(runs.front().run_name.str());
        m_runsSeen = !aggregates;
        m_lastRuns = instance;
        if (aggregates && m_aggregatesOnly) {
            m_held.clear();
        }
        ShowHeld();
        if (!aggregates && m_aggregatesOnly) {
            // Shown unless the aggregates follow.
            m_held = runs;
        } else {
            m_display->ReportRuns(runs);
        }
    }

    void Finalize() override {
        ShowHeld();
        m_display->Finalize();
    }

    const std::vector<std::string>& Errors() const { return m_errors; }
    const std::vector<std::string>& Hidden() const { return m_hidden; }

private:
    using Instance = std::pair<int64_t, int64_t>;

    void ShowHeld() {
        if (!m_held.empty()) m_display->ReportRuns(m_held);
        m_held.clear();
    }

    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
    const bool m_aggregatesOnly;
    std::vector<Run> m_held;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_hidden;
    bool m_runsSeen = false;
    Instance m_lastRuns{-1, -1};
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const bool aggregatesOnly = IsTrue(FlagValue(args, "benchmark_report_aggregates_only", "false")) ||
                                IsTrue(FlagValue(args, "benchmark_display_aggregates_only", "false"));
    ErrorCountingReporter reporter(DisplayReporter(args), aggregatesOnly);
    // Every run reaches the reporter: the library is told to report them all
    // (the last value of a flag counts, and it overrides the environment).
    char reportAll[] = "--benchmark_report_aggregates_only=false";
    char displayAll[] = "--benchmark_display_aggregates_only=false";
    args.push_back(reportAll);
    args.push_back(displayAll);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    const size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    if (matched == 0) {
        std::fprintf(stderr, "%s: no benchmark matched\n", argv[0]);
        return 1;
    }
    int status = 0;
    if (!reporter.Errors().empty()) {
        std::fprintf(stderr, "%s: %zu benchmark runs ended in an error:\n", argv[0], reporter.Errors().size());
        for (const std::string& error : reporter.Errors()) std::fprintf(stderr, "  %s\n", error.c_str());
        status = 1;
    }
    if (!reporter.Hidden().empty()) {
        std::fprintf(stderr,
                     "%s: %zu benchmarks report their aggregates alone (ReportAggregatesOnly or "
                     "DisplayAggregatesOnly in their registration), which hides a failed run; register them without:\n",
                     argv[0], reporter.Hidden().size());
        for (const std::string& name : reporter.Hidden()) std::fprintf(stderr, "  %s\n", name.c_str());
        status = 1;
    }
    return status;
}
