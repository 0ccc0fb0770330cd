// DigestUpdate's throughput next to OpenSSL's MD5 on the same 16 MiB, in
// interleaved rounds of the same run, so that a machine that slows down or
// speeds up midway treats both alike. Ends with the ratio of the medians:
// above 1 means ours is faster.
//
//   orvik_bench [--rounds=N] [benchmark flags]

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/median.h"
#include "digest/digest.h"

namespace {

constexpr size_t BufferSize = size_t(16) << 20;

const char OursName[] = "DigestUpdate";
const char OpenSslName[] = "OpenSSL_MD5";

const std::vector<uint8_t> &Buffer()
{
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> bytes(BufferSize);
        std::mt19937 random(1321);
        for (uint8_t &byte : bytes)
            byte = uint8_t(random());
        return bytes;
    }();
    return buffer;
}

void Ours(benchmark::State &state)
{
    const std::vector<uint8_t> &buffer = Buffer();
    uint8_t digest[DigestLength];
    for (auto _ : state) {
        DigestContext context;
        DigestInit(&context);
        DigestUpdate(&context, buffer.data(), uint32_t(buffer.size()));
        DigestFinal(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void OpenSsl(benchmark::State &state)
{
    const std::vector<uint8_t> &buffer = Buffer();
    uint8_t digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5(buffer.data(), buffer.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// The console report as usual, and every round's throughput kept by name.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::vector<double>> throughputs;

    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            auto counter = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
                counter != run.counters.end())
                throughputs[run.run_name.function_name].push_back(counter->second.value);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    int rounds = 5;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = atoi(argv[i] + 9);
        } else {
            fprintf(stderr, "usage: %s [--rounds=N] [benchmark flags]\n", argv[0]);
            return 2;
        }
    }
    // Throughputs are per second of processor time, so that time spent
    // waiting for a core on a busy machine counts for neither.
    for (int round = 0; round < std::max(rounds, 1); round++) {
        benchmark::RegisterBenchmark(OursName, Ours)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(OpenSslName, OpenSsl)->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<double> &ours = reporter.throughputs[OursName];
    const std::vector<double> &openssl = reporter.throughputs[OpenSslName];
    if (ours.empty() || openssl.empty())
        return 0;
    double oursMedian = Median(ours), opensslMedian = Median(openssl);
    printf("\n%-14s %8.1f MiB/s (median of %zu)\n", OursName, oursMedian / (1 << 20), ours.size());
    printf("%-14s %8.1f MiB/s (median of %zu)\n", OpenSslName, opensslMedian / (1 << 20),
           openssl.size());
    printf("ratio %s/%s: %.3f\n", OursName, OpenSslName, oursMedian / opensslMedian);
    return 0;
}
