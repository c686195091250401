// A whole batch (scan, preview, execute) over generated CT-like files of 512x512 16-bit pixels with
// three rules (set PatientName, remove PatientBirthDate, generate_uid StudyInstanceUID), each stage
// timed beside its yardsticks in the same run: one plain read of every source, a plain copy of the
// same bytes with one fsync per file, and the batch under each way of handing memory back that the
// allocator allows, and an older engine's batch when one is given. Targets: preview within 1.5x the
// read, execute within 1.5x the copy, the whole batch within 2x the copy, peak memory well under 10x
// one file.
//
//   bench_batch [files] [rounds]     (or SELVANE_BENCH_FILES / SELVANE_BENCH_ROUNDS; 1000 and 3)
//
// SELVANE_BENCH_DIR names a folder that keeps the generated sources between runs (for profiling
// the stages without the corpus' generation); otherwise a temporary folder is used.
// SELVANE_BENCH_YARDSTICK names a batch_caller built against another engine (tools/batch_caller.cpp
// uses only the public header), SELVANE_BENCH_YARDSTICK_NAME its row's name.
//
// Every batch runs in a process of its own (batch_caller), so that no setting sees the pages
// another left. Each round runs the read, the copy and every batch, in an order that turns by one
// each round; the table shows the median of each stage. Peak memory is the resident high-water mark
// above the stage's start; purges are the allocator's madvise calls (jemalloc's own count).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batch_files.h"
#include "files.h"

namespace {

using namespace dicomtest;

int setting(int argc, char** argv, int index, const char* variable, int fallback) {
  const char* text = argc > index ? argv[index] : std::getenv(variable);
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// Roughly the tags of a CT image as scanners write them, and 512 KiB of pixels.
std::string ctFile(int i) {
  const std::string n = std::to_string(i);
  fileBuilder b;
  b.text(0x00080005, "CS", "ISO_IR 100")
      .text(0x00080008, "CS", "ORIGINAL\\PRIMARY\\AXIAL")
      .text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2")
      .text(0x00080018, "UI", "1.2.826.0.1.3680043.10.3." + n)
      .text(0x00080020, "DA", "20240105")
      .text(0x00080030, "TM", "101500")
      .text(0x00080050, "SH", "ACC" + n)
      .text(0x00080060, "CS", "CT")
      .text(0x00080070, "LO", "SCANNER MAKER")
      .text(0x00080080, "LO", "GENERAL HOSPITAL")
      .text(0x00081030, "LO", "CT HEAD")
      .text(0x0008103E, "LO", "AXIAL 5MM")
      .text(0x00100010, "PN", "PATIENT^" + n)
      .text(0x00100020, "LO", "ID" + n)
      .text(0x00100030, "DA", "19600101")
      .text(0x00100040, "CS", "O")
      .text(0x00180050, "DS", "5")
      .text(0x00180060, "DS", "120")
      .text(0x0020000D, "UI", "1.2.826.0.1.3680043.10.1." + std::to_string(i % 10))
      .text(0x0020000E, "UI", "1.2.826.0.1.3680043.10.2." + std::to_string(i % 10))
      .text(0x00200013, "IS", n)
      .text(0x00200032, "DS", "-250\\-250\\" + n)
      .text(0x00200037, "DS", "1\\0\\0\\0\\1\\0")
      .us(0x00280002, 1)
      .text(0x00280004, "CS", "MONOCHROME2")
      .us(0x00280010, 512)
      .us(0x00280011, 512)
      .text(0x00280030, "DS", "0.48828125\\0.48828125")
      .us(0x00280100, 16)
      .us(0x00280101, 16)
      .us(0x00280102, 15)
      .us(0x00280103, 1)
      .text(0x00281050, "DS", "40")
      .text(0x00281051, "DS", "80")
      .text(0x00281052, "DS", "-1024")
      .text(0x00281053, "DS", "1");
  std::string pixels(512 * 512 * 2, '\0');
  for (std::size_t p = 0; p < pixels.size(); ++p)
    pixels[p] = static_cast<char>((p * 7 + static_cast<std::size_t>(i)) & 0xFF);
  b.add(explicitElement(0x7FE00010, "OW", pixels));
  return b.build();
}

// One open, one buffer sized from fstat, one read: the cheapest honest read of a source.
bool readOnce(const std::string& path, std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    buffer.resize(static_cast<std::size_t>(st.st_size));
    ok = ::read(fd, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
  }
  ::close(fd);
  return ok;
}

struct usage {
  double wall = 0, user = 0, system = 0;
  long peakKiB = 0;
  long faults = 0;  // minor page faults: fresh memory mapped in
  long purges = 0;  // the allocator's madvise calls
};

long residentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  }
  return 0;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs one stage and answers its wall and CPU time and its resident peak above where it started.
usage measure(const std::function<bool()>& stage) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the high-water mark
  const long start = residentKiB("VmRSS:");
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  if (!stage()) {
    std::fprintf(stderr, "a stage failed\n");
    std::exit(1);
  }
  const auto t1 = std::chrono::steady_clock::now();
  ::getrusage(RUSAGE_SELF, &after);
  usage u;
  u.wall = std::chrono::duration<double>(t1 - t0).count();
  u.user = seconds(after.ru_utime) - seconds(before.ru_utime);
  u.system = seconds(after.ru_stime) - seconds(before.ru_stime);
  u.faults = after.ru_minflt - before.ru_minflt;
  u.peakKiB = std::max(0L, residentKiB("VmHWM:") - start);
  return u;
}

// One way of running the batch: a batch_caller and the allocator settings it runs under.
struct batchSetting {
  std::string name, program, mallocConf, handBack;
};

std::vector<batchSetting> settings() {
  std::vector<batchSetting> out;
#ifdef BATCH_CALLER
  const std::string ours = BATCH_CALLER;
  // The last round's setting: every freed page handed back at once.
  out.push_back({"decay 0", ours, "dirty_decay_ms:0,muzzy_decay_ms:0", "no-purge"});
  out.push_back({"decay", ours, "", "no-purge"});                    // the allocator's defaults alone
  out.push_back({"decay+purge", ours, "", "no-answer-arena"});       // and a purge at the calls' ends
  out.push_back({"engine", ours, "", ""});                           // and the answer's own arena
  out.push_back({"engine+bg", ours, "background_thread:true", ""});  // and jemalloc's purging thread
#endif
  const char* other = std::getenv("SELVANE_BENCH_YARDSTICK");
  if (other != nullptr && *other != '\0') {
    const char* name = std::getenv("SELVANE_BENCH_YARDSTICK_NAME");
    out.push_back({name != nullptr && *name != '\0' ? name : "yardstick", other, "", ""});
  }
  return out;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The stages of one batch as its process printed them, or nothing when it failed.
std::map<std::string, usage> runBatch(const batchSetting& s, const std::string& source, const std::string& output,
                                      int count) {
  std::string command = "env -u MALLOC_CONF -u SELVANE_BENCH_HAND_BACK";
  if (!s.mallocConf.empty()) command += " MALLOC_CONF=" + quoted(s.mallocConf);
  if (!s.handBack.empty()) command += " SELVANE_BENCH_HAND_BACK=" + quoted(s.handBack);
  command += " " + quoted(s.program) + " " + quoted(source) + " " + quoted(output) + " " + std::to_string(count);
  std::fflush(nullptr);
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::map<std::string, usage> got;
  char stage[32];
  usage u;
  unsigned long long purges = 0;
  while (std::fscanf(p, "%31s %lf %lf %lf %ld %ld %llu", stage, &u.wall, &u.user, &u.system, &u.peakKiB, &u.faults,
                     &purges) == 7) {
    u.purges = static_cast<long>(purges);
    got[stage] = u;
  }
  if (::pclose(p) != 0 || got.size() != 3) return {};
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = setting(argc, argv, 1, "SELVANE_BENCH_FILES", 1000);
  const int rounds = setting(argc, argv, 2, "SELVANE_BENCH_ROUNDS", 3);
  tempFolder temporary;
  const char* kept = std::getenv("SELVANE_BENCH_DIR");
  const std::string root = kept && *kept ? std::string(kept) + "/" + std::to_string(count) : temporary.path();
  auto file = [&](const std::string& relative) { return root + "/" + relative; };
  std::vector<std::string> paths, relatives;
  std::uint64_t totalBytes = 0;
  for (int i = 0; i < count; ++i) {
    relatives.push_back("s" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".dcm");
    paths.push_back(file("src/" + relatives.back()));
    std::error_code ec;
    const auto size = std::filesystem::file_size(paths.back(), ec);
    if (!ec && size > 0) {
      totalBytes += size;
      continue;
    }
    const std::string bytes = ctFile(i);
    totalBytes += bytes.size();
    std::filesystem::create_directories(std::filesystem::path(paths.back()).parent_path());
    std::ofstream(paths.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ::sync();
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);

  const std::vector<batchSetting> batches = settings();
  std::map<std::string, std::vector<usage>> runs;
  std::string buffer;
  // Each written folder goes, and the disk settles, before the next stage starts.
  auto settle = [](const std::string& folder) {
    std::filesystem::remove_all(folder);
    ::sync();
  };
  auto plainCopy = [&](int round) {
    const std::string copyRoot = file("copy" + std::to_string(round));
    settle(copyRoot);
    runs["copy"].push_back(measure([&] {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!readOnce(paths[i], buffer)) return false;
        const std::string target = copyRoot + "/" + relatives[i];
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && dicomcore::writeAll(fd, buffer, "") == 0 && ::fsync(fd) == 0;
        if (fd >= 0 && ::close(fd) != 0) return false;
        if (!ok) return false;
      }
      return true;
    }));
    settle(copyRoot);
  };
  auto wholeBatch = [&](const batchSetting& s, int round) {
    const std::string output = file("out" + std::to_string(round));
    settle(output);
    const auto stages = runBatch(s, file("src"), output, count);
    if (stages.empty()) {
      std::fprintf(stderr, "the batch of \"%s\" failed\n", s.name.c_str());
      std::exit(1);
    }
    for (const auto& [stage, u] : stages) runs[s.name + "/" + stage].push_back(u);
    settle(output);
  };
  for (int round = 0; round < rounds; ++round) {
    runs["read"].push_back(measure([&] {
      for (const auto& p : paths) {
        if (!readOnce(p, buffer)) return false;
      }
      return true;
    }));
    // The order turns each round, so that no batch always meets the disk as the same other left it.
    const std::size_t slots = batches.size() + 1;
    for (std::size_t k = 0; k < slots; ++k) {
      const std::size_t at = (k + static_cast<std::size_t>(round)) % slots;
      if (at == batches.size()) {
        plainCopy(round);
      } else {
        wholeBatch(batches[at], round);
      }
    }
  }

  auto median = [&](const std::string& stage) {
    auto list = runs[stage];
    std::sort(list.begin(), list.end(), [](const usage& a, const usage& b) { return a.wall < b.wall; });
    return list[list.size() / 2];
  };
  const usage read = median("read"), copy = median("copy");
  const double fileKiB = static_cast<double>(totalBytes) / static_cast<double>(count) / 1024.0;
  std::printf("%d files, %.0f MB, %.0f KiB each; median of %d rounds\n", count, static_cast<double>(totalBytes) / 1e6,
              fileKiB, rounds);
  std::printf("load before: %s\n", load.c_str());
  std::printf("%-22s %8s %7s %7s %9s %8s %8s  %s\n", "stage", "wall s", "user s", "sys s", "peak KiB", "faults",
              "purges", "ratio");
  auto row = [&](const std::string& name, const usage& u, const char* yardstick, double ratio, double target) {
    std::printf("%-22s %8.3f %7.3f %7.3f %9ld %8ld %8ld", name.c_str(), u.wall, u.user, u.system, u.peakKiB, u.faults,
                u.purges);
    if (yardstick != nullptr) {
      std::printf("  %.2fx %s (target %.1fx)%s", ratio, yardstick, target, ratio <= target ? "" : "  MISSED");
    }
    std::printf("\n");
  };
  row("read", read, nullptr, 0, 0);
  row("copy", copy, nullptr, 0, 0);
  for (const batchSetting& s : batches) {
    const usage scan = median(s.name + "/scan"), preview = median(s.name + "/preview"),
                execute = median(s.name + "/execute");
    usage batch;
    batch.wall = scan.wall + preview.wall + execute.wall;
    batch.user = scan.user + preview.user + execute.user;
    batch.system = scan.system + preview.system + execute.system;
    batch.peakKiB = std::max({scan.peakKiB, preview.peakKiB, execute.peakKiB});
    batch.faults = scan.faults + preview.faults + execute.faults;
    batch.purges = scan.purges + preview.purges + execute.purges;
    row(s.name + " scan", scan, nullptr, 0, 0);
    row(s.name + " preview", preview, "read", preview.wall / read.wall, 1.5);
    row(s.name + " execute", execute, "copy", execute.wall / copy.wall, 1.5);
    row(s.name + " batch", batch, "copy", batch.wall / copy.wall, 2.0);
    // The scan keeps one summary per file by design; what must stay flat is the per-file work.
    std::printf("%-22s peak memory above the start: preview %.1fx, execute %.1fx one file (target well under 10x)\n",
                "", static_cast<double>(preview.peakKiB) / fileKiB, static_cast<double>(execute.peakKiB) / fileKiB);
  }
  std::ifstream loadafter("/proc/loadavg");
  std::getline(loadafter, load);
  std::printf("load after: %s\n", load.c_str());
  return 0;
}
