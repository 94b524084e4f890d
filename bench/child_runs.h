#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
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

}  // namespace benchruns
