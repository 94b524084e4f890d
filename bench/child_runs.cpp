/*
 * Runs a benchmark body in a forked child and hands its figures to the parent as name and value
 * pairs read from a pipe. Around that stand pieces such a child can use: a directory for its
 * files, readings of its own memory from Linux's /proc, and a reporter that keeps a time and
 * counters for each case. Resetting the peak before the measured work makes the later peak reading
 * belong to that work.
 */
#include "bench/child_runs.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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
    // std::stol skips the padding after the colon and stops before the unit, so "VmRSS:   5120 kB"
    // gives 5120. A field that is not listed gives 0.
    std::ifstream in("/proc/self/status");
    std::string line;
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
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void initialize(int argc, char** argv) {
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
    // Pointers are taken only once no more flags will be added: a growing vector moves its
    // strings, which would leave earlier pointers dangling.
    for (std::string& a : added) args.push_back(a.data());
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
        // The key carries no arguments, so a case run at two sizes in one process would keep only
        // the later one.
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
        std::fclose(out);
        std::fflush(nullptr);
        _exit(status);
    }
    // While the parent holds a write end too, the pipe never reports its end and the read loop
    // would wait forever.
    close(fds[1]);
    std::map<std::string, double> results;
    FILE* in = fdopen(fds[0], "r");
    char name[256];
    double value = 0;
    while (std::fscanf(in, "%255s %lf", name, &value) == 2) results[name] = value;
    std::fclose(in);
    // Waiting comes after reading: a child with more output than the pipe holds blocks until it is
    // read, so waiting first could hang both.
    waitpid(pid, exitStatus, 0);
    return results;
}

}  // namespace benchruns
