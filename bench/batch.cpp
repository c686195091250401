// A whole batch (scan, preview, execute) over generated CT-like files of 512x512 16-bit pixels with
// three rules (set PatientName, remove PatientBirthDate, generate_uid StudyInstanceUID), each stage
// timed beside its yardstick in the same run: one plain read of every source, and a plain copy of
// the same bytes with one fsync per file. Targets: preview within 1.5x the read, execute within
// 1.5x the copy, the whole batch within 2x the copy, peak memory well under 10x one file.
//
//   bench_batch [files] [rounds]     (or SELVANE_BENCH_FILES / SELVANE_BENCH_ROUNDS; 1000 and 3)
//
// SELVANE_BENCH_DIR names a folder that keeps the generated sources between runs (for profiling
// the stages without the corpus' generation); otherwise a temporary folder is used.
//
// Every stage runs once per round, the copy and the batch in alternating order; the table shows
// the median of each stage. Peak memory is the resident high-water mark above the stage's start.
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

  auto engine = dicomcore::Engine::New();
  dicomcore::JobRequest request;
  request.Sources = {file("src")};
  request.Rules = {editRule("set", "00100010", "ANON", "name"), editRule("remove", "00100030", {}, "birth"),
                   editRule("generate_uid", "0020000D", {}, "uid")};
  request.PreserveStructure = true;
  request.ConflictStrategy = "error";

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
  auto wholeBatch = [&](int round) {
    dicomcore::Result<dicomcore::Tree> scanned = std::unexpected(dicomcore::Error{});
    runs["scan"].push_back(measure([&] {
      scanned = engine->Scan({file("src")}, true);
      return scanned.has_value() && (*scanned)["valid"] == count;
    }));
    request.ScanID = (*scanned)["scanId"].get<std::string>();
    request.OutputDir = file("out" + std::to_string(round));
    settle(request.OutputDir);
    runs["preview"].push_back(measure([&] {
      const auto preview = engine->Preview(request);
      return preview.has_value() && (*preview)["changedFiles"] == count;
    }));
    runs["execute"].push_back(measure([&] {
      const auto done = engine->Execute(request);
      return done.has_value() && (*done)["succeeded"] == count;
    }));
    settle(request.OutputDir);
  };
  for (int round = 0; round < rounds; ++round) {
    runs["read"].push_back(measure([&] {
      for (const auto& p : paths) {
        if (!readOnce(p, buffer)) return false;
      }
      return true;
    }));
    // Alternating, so that neither side always meets the disk as the other one left it.
    if (round % 2 == 0) {
      plainCopy(round);
      wholeBatch(round);
    } else {
      wholeBatch(round);
      plainCopy(round);
    }
  }

  auto median = [&](const std::string& stage) {
    auto list = runs[stage];
    std::sort(list.begin(), list.end(), [](const usage& a, const usage& b) { return a.wall < b.wall; });
    return list[list.size() / 2];
  };
  const usage read = median("read"), copy = median("copy"), scan = median("scan"), preview = median("preview"),
              execute = median("execute");
  usage batch;
  batch.wall = scan.wall + preview.wall + execute.wall;
  batch.user = scan.user + preview.user + execute.user;
  batch.system = scan.system + preview.system + execute.system;
  batch.peakKiB = std::max({scan.peakKiB, preview.peakKiB, execute.peakKiB});
  batch.faults = scan.faults + preview.faults + execute.faults;

  const double fileKiB = static_cast<double>(totalBytes) / static_cast<double>(count) / 1024.0;
  std::printf("%d files, %.0f MB, %.0f KiB each; median of %d rounds\n", count, static_cast<double>(totalBytes) / 1e6,
              fileKiB, rounds);
  std::printf("%-10s %9s %8s %8s %10s %9s  %s\n", "stage", "wall s", "user s", "sys s", "peak KiB", "faults", "ratio");
  auto row = [&](const char* name, const usage& u, const char* yardstick, double ratio, double target) {
    std::printf("%-10s %9.3f %8.3f %8.3f %10ld %9ld", name, u.wall, u.user, u.system, u.peakKiB, u.faults);
    if (yardstick != nullptr) {
      std::printf("  %.2fx %s (target %.1fx)%s", ratio, yardstick, target, ratio <= target ? "" : "  MISSED");
    }
    std::printf("\n");
  };
  row("read", read, nullptr, 0, 0);
  row("copy", copy, nullptr, 0, 0);
  row("scan", scan, nullptr, 0, 0);
  row("preview", preview, "read", preview.wall / read.wall, 1.5);
  row("execute", execute, "copy", execute.wall / copy.wall, 1.5);
  row("batch", batch, "copy", batch.wall / copy.wall, 2.0);
  // The scan keeps one summary per file by design; what must stay flat is the per-file work.
  std::printf("peak memory above the start: preview %.1fx, execute %.1fx one file (target well under 10x)\n",
              static_cast<double>(preview.peakKiB) / fileKiB, static_cast<double>(execute.peakKiB) / fileKiB);
  return 0;
}
