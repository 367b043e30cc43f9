// Starts a program with the monotonic clock at exec time in BENCH_T0_NS, so the program can
// report its own time from process start to first frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_launch PROGRAM [ARGS...]\n");
        return 2;
    }
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::string t0 = std::to_string((long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    setenv("BENCH_T0_NS", t0.c_str(), 1);
    execv(argv[1], argv + 1);
    std::perror("exec");
    return 127;
}
