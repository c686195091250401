// In a build with fuzz coverage every instrumented function calls this; outside a fuzz target it
// does nothing (fuzz targets link the real counter of coverage_shim.cpp, which wins over this one).
// The name is the one the instrumentation calls.
// NOLINTNEXTLINE(readability-identifier-naming, bugprone-reserved-identifier)
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}
