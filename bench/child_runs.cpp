/*
 * Forks child processes for benchmarks, brings their figures back over pipes and reduces them to
 * medians and pass-or-fail texts. A child either runs one body and exits, its lines gathered by
 * the parent, or stays alive and answers requests one line at a time. takeTurns drives children of
 * the second kind round by round, and its samples keep their round's position, which medianRatio
 * needs to pair them. A failed sample travels as an empty list and ends as NaN, which verdict
 * counts as not held.
 */
#include "bench/child_runs.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchruns {

std::string benchDirectory(const std::string& name) {
    const char* dir = std::getenv("STUDENTS_BENCH_DIR");
    const std::string top = dir ? dir : "/tmp/students-bench";
    mkdir(top.c_str(), 0755);
    if (name.empty()) return top;
    const std::string directory = top + "/" + name;
    mkdir(directory.c_str(), 0755);
    return directory;
}

namespace {
// A "Name:  123 kB" line of the process's status.
long statusKilobytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon keeps a field from matching a longer name that begins with it. stol skips the
    // blanks and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}
}  // namespace

long peakKilobytes() {
    return statusKilobytes("VmHWM");
}

long residentKilobytes() {
    return statusKilobytes("VmRSS");
}

void resetPeak() {
    // Linux takes this write as a request to lower VmHWM to the present resident size, so what was
    // used and released before no longer counts in peakKilobytes.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void initialize(int argc, char** argv) {
    // Static, since args holds pointers into these strings and both must outlive the call.
    static std::vector<std::string> added;
    static std::vector<char*> args;
    const auto given = [&](const std::string& flag) {
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]).rfind(flag, 0) == 0) return true;
        return false;
    };
    args.assign(argv, argv + argc);
    if (!given("--benchmark_repetitions")) added.push_back("--benchmark_repetitions=5");
    if (!given("--benchmark_report_aggregates_only"))
        added.push_back("--benchmark_report_aggregates_only=true");
    // A case and its baseline take turns, so that others' load on the machine
    // falls on both alike.
    if (!given("--benchmark_enable_random_interleaving"))
        added.push_back("--benchmark_enable_random_interleaving=true");
    // Pointers are taken only once added is complete: a later push_back could move the strings and
    // leave them dangling.
    for (std::string& a : added) args.push_back(a.data());
    // Counted before the closing null, which argv carries but argc leaves out.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
}

void Collector::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the case: it comes after the runs.
    for (const Run& r : runs) {
        if (r.error_occurred) continue;
        if (r.run_type != Run::RT_Iteration && r.aggregate_name != "median") continue;
        // A later entry overwrites an earlier one, so the median replaces any single runs before
        // it. Runs of one function with different arguments share this key, and the last stays.
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
        for (const auto& [name, counter] : r.counters)
            counters[r.run_name.function_name][name] = counter.value;
    }
}

std::map<std::string, double> runInChild(const std::function<int(FILE*)>& body, int* exitStatus) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // Or the child would write the parent's pending output once more.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FILE* out = fdopen(fds[1], "w");
        const int status = body(out);
        // _exit flushes no stdio buffers, so the results must be pushed into the pipe here.
        std::fclose(out);
        std::fflush(nullptr);
        _exit(status);
    }
    // While the parent held this end open, its reading loop would never meet the end of the file.
    close(fds[1]);
    std::map<std::string, double> results;
    FILE* in = fdopen(fds[0], "r");
    char name[256];
    double value = 0;
    while (std::fscanf(in, "%255s %lf", name, &value) == 2) results[name] = value;
    std::fclose(in);
    // Waits only after reading to the end: a child with more output than the pipe holds would
    // block in writing, and neither would finish.
    waitpid(pid, exitStatus, 0);
    return results;
}

namespace {
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
// Shares the request line with case names, so no case may be called this or EndRequest.
const char* const PeakRequest = "peak";
// Not the end of the requests: every process forked later holds their pipe too.
const char* const EndRequest = "end";

// Answers requests, a case's name a line, with its figures on a line.
int serve(const std::function<Sampler()>& setUp, FILE* requests, FILE* answers) {
    // Stays empty when setUp throws; the loop below still runs, so that each request gets its
    // line.
    Sampler sampler;
    try {
        sampler = setUp();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "setting up: %s\n", e.what());
    }
    char line[256];
    while (std::fgets(line, sizeof line, requests)) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == EndRequest) break;
        std::vector<double> figures;
        if (name == PeakRequest) {
            figures.push_back(static_cast<double>(peakKilobytes()));
        } else if (sampler) {
            try {
                figures = sampler(name);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
                figures.clear();
            }
        }
        for (double f : figures) std::fprintf(answers, "%.9g ", f);
        // Ends the line even without figures: sample waits for exactly one line per request, and a
        // blank one reads as a failed sample.
        std::fprintf(answers, "\n");
        std::fflush(answers);
    }
    return 0;
}
}  // namespace

Turns::Turns(const std::function<Sampler()>& setUp) {
    int requests[2], answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(requests[1]);
        close(answers[0]);
        FILE* in = fdopen(requests[0], "r");
        FILE* out = fdopen(answers[1], "w");
        const int status = serve(setUp, in, out);
        std::fclose(out);
        std::fflush(nullptr);
        _exit(status);
    }
    close(requests[0]);
    // With this copy closed, the child's death ends the answers, and sample returns empty instead
    // of waiting on.
    close(answers[1]);
    requests_ = fdopen(requests[1], "w");
    answers_ = fdopen(answers[0], "r");
}

Turns::~Turns() {
    std::fprintf(requests_, "%s\n", EndRequest);
    std::fclose(requests_);
    std::fclose(answers_);
    waitpid(pid_, nullptr, 0);
}

std::vector<double> Turns::sample(const std::string& name) {
    std::fprintf(requests_, "%s\n", name.c_str());
    std::fflush(requests_);
    std::vector<double> figures;
    char* line = nullptr;
    std::size_t size = 0;
    if (getline(&line, &size, answers_) > 0) {
        std::istringstream in(line);
        double f = 0;
        while (in >> f) figures.push_back(f);
    }
    std::free(line);
    return figures;
}

long Turns::peakKilobytes() {
    const std::vector<double> figures = sample(PeakRequest);
    return figures.empty() ? 0 : static_cast<long>(figures.front());
}

Samples takeTurns(const Processes& processes, const std::vector<std::string>& cases,
                  int repetitions) {
    Samples samples;
    // One slot per process, in the order of processes. A failed sample is still pushed, so index i
    // is the same round in every slot.
    for (const std::string& name : cases) samples[name].resize(processes.size());
    for (int round = 0; round < repetitions; ++round) {
        // A run takes minutes: where it is.
        std::fprintf(stderr, "round %d of %d\n", round + 1, repetitions);
        for (const std::string& name : cases)
            for (std::size_t p = 0; p < processes.size(); ++p)
                samples[name][p].push_back(processes[p]->sample(name));
    }
    return samples;
}

namespace {
double median(std::vector<double> values) {
    if (values.empty()) return Missing;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}  // namespace

double medianOf(const std::vector<std::vector<double>>& samples, std::size_t figure) {
    std::vector<double> values;
    for (const std::vector<double>& s : samples) {
        if (s.size() <= figure) return Missing;
        values.push_back(s[figure]);
    }
    return median(values);
}

double medianRatio(const std::vector<std::vector<double>>& over,
                   const std::vector<std::vector<double>>& under) {
    if (over.size() != under.size()) return Missing;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size(); ++i) {
        if (over[i].empty() || under[i].empty() || !(under[i][0] > 0)) return Missing;
        // Divided round by round, so that a load both sides met cancels out. Times 12, 36, 11 over
        // 10, 30, 11 give 1.2, 1.2, 1 and a median of 1.2, where the medians' own ratio would be
        // 12/11.
        ratios.push_back(over[i][0] / under[i][0]);
    }
    return median(ratios);
}

std::vector<std::string> namesOf(const std::vector<Case>& cases) {
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    return names;
}

Sampler sampleCases(const std::vector<Case>& cases, int rows) {
    // Holds its own copy of the cases, so it may outlive the caller's list. An unknown name
    // throws, which serve turns into a blank answer.
    return [cases, rows](const std::string& name) {
        for (const Case& c : cases)
            if (c.name == name) {
                Stopwatch watch;
                c.sample(watch, c.actions, rows);
                return std::vector<double>{watch.millis() / c.actions};
            }
        throw std::runtime_error("no case " + name);
    };
}

std::string verdict(double ratio, double limit, bool& held) {
    if (std::isnan(ratio)) {
        held = false;
        return "missing";
    }
    const bool within = ratio <= limit;
    // Only ever lowered, so one flag can gather the outcome of many verdicts; the caller starts it
    // as true.
    held = held && within;
    char text[64];
    // The unrounded ratio decides: at a limit of 1.3, 1.304 prints "1.30x OVER, near the limit".
    // The band there is 0.065 wide on each side, so 1.24 is "within, near the limit" and 1.2
    // plainly "within".
    std::snprintf(text, sizeof text, "%.2fx %s%s", ratio, within ? "within" : "OVER",
                  std::fabs(ratio - limit) <= 0.05 * limit ? ", near the limit" : "");
    return text;
}

}  // namespace benchruns
