// Timing shared by the C++ benchmarks: the calling thread's CPU time, so
// that other work on a shared machine does not count, and the best of
// several runs.
#pragma once

#include <time.h>

#include <algorithm>
#include <functional>

namespace bench {

inline double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The shortest of `repeat` runs of `run`, in seconds.
inline double best_seconds(int repeat, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const double start = thread_cpu_seconds();
    run();
    best = std::min(best, thread_cpu_seconds() - start);
  }
  return best;
}

}  // namespace bench
