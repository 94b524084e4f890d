#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What the window benchmarks share: each size runs in a process of its own
// (its own "Sample" and its own peak memory) and reports to the parent.
namespace benchruns {

// The folder a benchmark keeps its files in between runs, made when missing:
// `name` under $STUDENTS_BENCH_DIR or /tmp/students-bench (that folder itself
// when the name is empty).
std::string benchDirectory(const std::string& name);

// Peak resident memory in kB since the last reset, and resident memory now.
long peakKilobytes();
long residentKilobytes();
void resetPeak();

// benchmark::Initialize with 5 repetitions taken in turn with the other
// cases', their aggregates reported only, unless the command line says
// otherwise: the verdicts take the medians.
void initialize(int argc, char** argv);

// Keeps each case's time per iteration and its counters (the medians of its
// repetitions), by its registered name, without arguments.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;  // in each case's own unit
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run>& runs) override;
};

// Input that went nowhere leaves nothing worth timing: the benchmark stops
// there, saying which.
inline void mustLand(bool landed, const char* what) {
    if (!landed) throw std::runtime_error(std::string(what) + " went nowhere");
}
#define MUST_LAND(input) ::benchruns::mustLand((input), #input)

// Runs body in a child process; body writes "name value" lines to the file
// it is given, and the parent gets them back (and the child's wait status,
// when asked for); body's result is the child's exit status.
std::map<std::string, double> runInChild(const std::function<int(FILE*)>& body,
                                         int* exitStatus = nullptr);

// The time of the parts of a sample that count, in milliseconds.
class Stopwatch {
public:
    template <class F>
    void time(F&& part) {
        const auto start = std::chrono::steady_clock::now();
        part();
        total_ += std::chrono::steady_clock::now() - start;
    }
    double millis() const { return std::chrono::duration<double, std::milli>(total_).count(); }

private:
    std::chrono::steady_clock::duration total_{};
};

// One sample of a named case: its figures, the first the one its verdicts
// take (milliseconds per action, say).
using Sampler = std::function<std::vector<double>(const std::string& name)>;

// A process of its own that takes samples when asked, in turn with other
// such processes: what one of them meets of others' load on the machine, the
// next meets too. setUp runs first in it and gives the sampler. A sample
// that throws is answered as none, with why on standard error; so is every
// sample of a process whose setUp threw.
class Turns {
public:
    explicit Turns(const std::function<Sampler()>& setUp);
    ~Turns();
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;
    // Empty when the sample failed.
    std::vector<double> sample(const std::string& name);
    // The process's peak resident memory in kB since it began (0 when lost).
    long peakKilobytes();

private:
    pid_t pid_ = -1;
    FILE* requests_ = nullptr;
    FILE* answers_ = nullptr;
};

using Processes = std::vector<std::unique_ptr<Turns>>;

// Samples of every case on every process: repetitions rounds, each taking
// every case once on each process in turn. samples[case][process] holds a
// figure list per round, empty where a sample failed.
using Samples = std::map<std::string, std::vector<std::vector<std::vector<double>>>>;
Samples takeTurns(const Processes& processes, const std::vector<std::string>& cases,
                  int repetitions);

// A case of a window benchmark: the actions one sample times, each alike,
// on a table of `rows` students.
struct Case {
    const char* name;
    int actions;
    void (*sample)(Stopwatch&, int actions, int rows);
};
// The cases' names, and their samples by name: a sample's figure is its time
// per action.
std::vector<std::string> namesOf(const std::vector<Case>& cases);
Sampler sampleCases(const std::vector<Case>& cases, int rows);

// The median of one figure of a case's samples on one process; NaN when any
// sample failed.
double medianOf(const std::vector<std::vector<double>>& samples, std::size_t figure = 0);
// The median of the ratios of the first figures of two processes' samples
// taken in the same rounds; NaN when any failed.
double medianRatio(const std::vector<std::vector<double>>& over,
                   const std::vector<std::vector<double>>& under);

// A ratio held against its limit, as printed: "1.02x within" or "1.40x
// OVER", with "near the limit" within 5% of it either side; a ratio missing
// (NaN) is "missing". held is made false unless it is within.
std::string verdict(double ratio, double limit, bool& held);

}  // namespace benchruns
