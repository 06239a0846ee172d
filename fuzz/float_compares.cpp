// g++'s comparison tracing also reports floating-point comparisons, which
// libFuzzer's library does not follow: they are dropped here (g++ builds
// only; clang traces no such comparisons).
extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}    // NOLINT(bugprone-reserved-identifier)
void __sanitizer_cov_trace_cmpd(double, double) {}  // NOLINT(bugprone-reserved-identifier)
}
