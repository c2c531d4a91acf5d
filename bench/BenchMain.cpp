// The main of the Google Benchmark programs.

#include <benchmark/benchmark.h>

#include <malloc.h>

int main(int argc, char** argv)
{
    // Pages of a few MiB stay in the heap between iterations instead of going back to the
    // system: each iteration then times the conversion, not the faults of fresh memory.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
