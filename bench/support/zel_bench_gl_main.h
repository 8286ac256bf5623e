// The main of a benchmark program that draws: its benchmarks run in a GL context of their own (a
// window of width x height on the display), and a machine without a display skips them instead
// of failing. before_run, when given, runs once the context exists.
#ifndef ZEL_BENCH_SUPPORT_ZEL_BENCH_GL_MAIN_H
#define ZEL_BENCH_SUPPORT_ZEL_BENCH_GL_MAIN_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "zel_gl_rig_context.h"

inline int zel_bench_gl_main(int argc, char** argv, const char* program, int width, int height,
                             benchmark::BenchmarkReporter* reporter, void (*before_run)() = nullptr)
{
  zel_gl_rig_context context;
  std::string error;
  if (!context.open(width, height, &error)) {
    std::printf("%s: skipped, no OpenGL context: %s\n", program, error.c_str());
    return 0;
  }
  if (before_run) before_run();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return 0;
}

#endif
