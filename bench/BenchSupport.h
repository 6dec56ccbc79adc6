// Helpers the benchmarks share: a folder of the process for their files,
// and a console reporter that keeps each benchmark's median for the ratio
// a benchmark prints at its end.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// A folder of this process under the system's temporary folder, made on
// first use; the benchmark removes it at its end.
inline const std::filesystem::path& benchDir(const char* name) {
    static const std::filesystem::path dir = [name] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  (std::string("trw-") + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Prints as usual and keeps each benchmark's median time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options = OO_Tabular) : ConsoleReporter(options) {}
    std::map<std::string, double> median;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            median[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace bench_support
