// The benchmarks' view of jemalloc (tools/allocator_seam.cpp, linked into the programs that use it).
//
// Its definition of mallctl comes before the library's, for the engine linked into the same program
// too: it forwards every call, except those that SELVANE_BENCH_HAND_BACK turns off, so that one build
// can be measured with parts of the engine's way of handing memory back taken away:
//   "no-answer-arena"  the scan's answer is built in the ordinary arenas (the purges stay)
//   "no-purge"         neither the purges of the engine's calls nor the answer's own arena
//   "answer-decay-0"   every decay the engine sets is 0: the answer is built in an arena that
//                      hands each freed page back at once, as the engine did before
// Without jemalloc (glibc's malloc, the sanitizers) every call answers ENOENT and the count is 0.
#pragma once

#include <cstdint>

namespace allocatorseam {

// Replaces SELVANE_BENCH_HAND_BACK's setting for the calls that follow (nullptr: none), so that one
// process can measure both ways side by side. The text must outlive its use.
void setHandBack(const char* value);

// The madvise calls of every arena so far: how often pages were handed back to the system.
std::uint64_t madviseCount();

}  // namespace allocatorseam
