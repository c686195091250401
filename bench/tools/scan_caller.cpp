// A caller that links the engine alone, as another project would: it scans the given folders and
// prints what the scan cost it. Used by bench_scan_memory, which runs it in a process of its own.
//   scan_caller WARM-UP-FILE FOLDER...
// prints one line: "<files> <scan ms> <peak KB> <after-drop KB>", memory relative to the resident
// size before the scan, after a warm-up scan of one file so that set-up costs stay out.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "proc_status.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_caller WARM-UP-FILE FOLDER...\n");
    return 2;
  }
  auto engine = dicomcore::Engine::New();
  if (!engine->Scan({argv[1]}, true)) return 1;
  const std::vector<std::string> folders(argv + 2, argv + argc);
  const long before = statusKB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const auto start = std::chrono::steady_clock::now();
  auto tree = engine->Scan(folders, true);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!tree) return 1;
  const long peak = statusKB("VmHWM") - before;
  const long files = (*tree)["valid"].get<long>();
  tree = dicomcore::Tree();
  const long after = statusKB("VmRSS") - before;
  std::printf("%ld %.1f %ld %ld\n", files, ms, peak, after);
  return 0;
}
