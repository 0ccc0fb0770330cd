// The engine's own speed, built for each target from this one source: the
// Linux program's x86-64 engine and the Windows program's i686 engine (run
// under Wine) pass the same bytes through DigestUpdate and are timed the same
// way, so that bench/engine can put the two side by side. No OpenSSL here,
// since the Windows side has none; orvik_bench compares with it.
//
//   orvik_engine_speed [--rounds=N]
//
// Each round digests 1 GiB (64 passes over 16 MiB) and prints its
// throughput per second of the thread's processor time, so that time spent
// waiting for a core on a busy machine counts for nothing; then the median.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

#include "bench/median.h"
#include "digest/digest.h"

namespace {

constexpr uint32_t BufferSize = uint32_t(16) << 20;
constexpr int PassesPerRound = 64;

#if defined(_WIN32)
const char Target[] = "i686 (Windows program)";

// Seconds of processor time this thread has had.
double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME &t) {
        return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}
#else
const char Target[] = "x86-64 (Linux program)";

double ThreadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--rounds=", 9) == 0 && atoi(argv[i] + 9) > 0) {
            rounds = atoi(argv[i] + 9);
        } else {
            fprintf(stderr, "usage: %s [--rounds=N]\n", argv[0]);
            return 2;
        }
    }

    // The same bytes on both targets, whatever their libraries.
    std::vector<uint8_t> buffer(BufferSize);
    uint32_t x = 1321;
    for (uint8_t &value : buffer) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        value = uint8_t(x >> 24);
    }

    // The buffer's digest, printed at the end: the same on both targets.
    uint8_t digest[DigestLength] = {};
    std::vector<double> throughputs;
    for (int round = 0; round < rounds; round++) {
        double start = ThreadSeconds();
        for (int pass = 0; pass < PassesPerRound; pass++) {
            DigestContext context;
            DigestInit(&context);
            DigestUpdate(&context, buffer.data(), BufferSize);
            DigestFinal(digest, &context);
        }
        double seconds = ThreadSeconds() - start;
        double mibPerSecond = double(BufferSize) * PassesPerRound / (1 << 20) / seconds;
        throughputs.push_back(mibPerSecond);
        printf("round %d: %.1f MiB/s\n", round + 1, mibPerSecond);
        fflush(stdout);
    }
    printf("digest ");
    for (uint8_t value : digest)
        printf("%02x", value);
    printf("\n");
    printf("%s: %.1f MiB/s (median of %d)\n", Target, Median(throughputs), rounds);
    return 0;
}
