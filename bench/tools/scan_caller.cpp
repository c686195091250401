// A caller that links the engine alone, as another project would: it scans the given folders and
// prints what the scan cost it. Used by bench_scan_memory, which runs it in a process of its own.
//   scan_caller WARM-UP-FILE FOLDER...
// prints one line: "<files> <scan ms> <peak KB> <after-drop KB> <madvise calls> <minor faults>
// <user ms> <system ms> <drop ms>", memory relative to the resident size before the scan, after a
// warm-up scan of one file so that set-up costs stay out; the madvise calls and faults count the
// scan's pages handed back to the system and faulted in (0 madvise calls without jemalloc), the
// user and system times are the scan's processor time (steadier than its wall time on a busy
// machine), the drop's is the caller's time to free the answer.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "allocator_seam.h"
#include "dicomcore/dicomcore.h"
#include "proc_status.h"

namespace {
double milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_caller WARM-UP-FILE FOLDER...\n");
    return 2;
  }
  auto engine = dicomcore::Engine::New();
  if (!engine->Scan({argv[1]}, true)) return 1;
  const std::vector<std::string> folders(argv + 2, argv + argc);
  const long resident = statusKB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::uint64_t madvisesBefore = allocatorseam::madviseCount();
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  auto tree = engine->Scan(folders, true);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  const std::uint64_t madvises = allocatorseam::madviseCount() - madvisesBefore;
  if (!tree) return 1;
  const long peak = statusKB("VmHWM") - resident;
  const long files = (*tree)["valid"].get<long>();
  const auto dropStart = std::chrono::steady_clock::now();
  tree = dicomcore::Tree();
  const double dropMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dropStart).count();
  const long dropped = statusKB("VmRSS") - resident;
  std::printf("%ld %.1f %ld %ld %llu %ld %.1f %.1f %.1f\n", files, ms, peak, dropped,
              static_cast<unsigned long long>(madvises), after.ru_minflt - before.ru_minflt,
              milliseconds(after.ru_utime) - milliseconds(before.ru_utime),
              milliseconds(after.ru_stime) - milliseconds(before.ru_stime), dropMs);
  return 0;
}
