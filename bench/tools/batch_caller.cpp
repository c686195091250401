// A caller that links the engine alone, as another project would: one whole batch (scan, preview,
// execute) over a source folder, in a process of its own. bench_batch runs it once per allocator
// setting and round, and a copy built against an older engine beside it (see bench/batch.cpp).
// Only the engine's public header is used, so that the same source builds against any version.
//   batch_caller SOURCE-FOLDER OUTPUT-FOLDER FILES
// prints one line per stage: "<stage> <wall s> <user s> <sys s> <peak KiB> <minor faults> <purges>",
// the peak above the resident size at the stage's start, purges the allocator's count of pages
// handed back to the system (madvise calls; 0 without jemalloc).
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "allocator_seam.h"
#include "dicomcore/dicomcore.h"
#include "proc_status.h"

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

bool stage(const char* name, const std::function<bool()>& run) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long start = statusKB("VmRSS");
  const std::uint64_t purgesBefore = allocatorseam::madviseCount();
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = run();
  const auto t1 = std::chrono::steady_clock::now();
  ::getrusage(RUSAGE_SELF, &after);
  if (!ok) {
    std::fprintf(stderr, "batch_caller: the %s failed\n", name);
    return false;
  }
  std::printf("%s %.4f %.4f %.4f %ld %ld %llu\n", name, std::chrono::duration<double>(t1 - t0).count(),
              seconds(after.ru_utime) - seconds(before.ru_utime), seconds(after.ru_stime) - seconds(before.ru_stime),
              std::max(0L, statusKB("VmHWM") - start), after.ru_minflt - before.ru_minflt,
              static_cast<unsigned long long>(allocatorseam::madviseCount() - purgesBefore));
  return true;
}

dicomcore::Rule rule(const char* action, const char* tag, const char* id) {
  dicomcore::Rule r;
  r.ID = id;
  r.Enabled = true;
  r.TargetTag = tag;
  r.Action = action;
  r.MissingBehavior = "add";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: batch_caller SOURCE-FOLDER OUTPUT-FOLDER FILES\n");
    return 2;
  }
  const long count = std::atol(argv[3]);
  auto engine = dicomcore::Engine::New();
  dicomcore::JobRequest request;
  request.Sources = {argv[1]};
  dicomcore::Rule name = rule("set", "00100010", "name");
  name.Value = "ANON";
  request.Rules = {name, rule("remove", "00100030", "birth"), rule("generate_uid", "0020000D", "uid")};
  request.OutputDir = argv[2];
  request.PreserveStructure = true;
  request.ConflictStrategy = "error";

  const bool ok = stage("scan",
                        [&] {
                          auto scanned = engine->Scan(request.Sources, true);
                          if (!scanned || (*scanned)["valid"] != count) return false;
                          request.ScanID = (*scanned)["scanId"].get<std::string>();
                          return true;
                        }) &&
                  stage("preview",
                        [&] {
                          const auto preview = engine->Preview(request);
                          return preview.has_value() && (*preview)["changedFiles"] == count;
                        }) &&
                  stage("execute", [&] {
                    const auto done = engine->Execute(request);
                    return done.has_value() && (*done)["succeeded"] == count;
                  });
  return ok ? 0 : 1;
}
