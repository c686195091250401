// Imports of large archives: the scan of a generated CT archive beside DCMTK loading the same files
// and making every element into text, one thread each, alternating, fastest of three; and the memory
// the scan takes, per file: its peak (VmHWM, in a process of its own), what stays once the answer is
// dropped, and what the application keeps after an import (the engine's session and its records).
// The same scan is also made by a caller that links the engine alone (tools/scan_caller.cpp).
// Nothing here hands memory back on the engine's behalf: the resident sizes are what a caller sees.
// Two shapes of file: the generated archive's (about 100 top-level elements) and the same files
// with the private blocks a real CT carries (about 266 top-level elements).
// Each size is measured twice, side by side: "decay 0" builds the scan's answer in an arena that
// hands every freed page back at once, as the engine did before; "engine" is the engine as it is.
// SELVANE_BENCH_FILES sets the archive sizes (comma-separated, default "2000,20000");
// SELVANE_BENCH_HAND_BACK takes parts of the engine's hand-back away (see allocator_seam.h).
// `bench_scan_memory --write-archive FOLDER FILES [private]` only writes an archive, for profiling
// tools/scan_caller.cpp over it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "allocator_seam.h"
#include "ct_corpus.h"
#include "dcmtk_setup.h"
#include "dcmtk_walk.h"
#include "dicomcore/dicomcore.h"
#include "proc_status.h"
#include "test_files.h"
#include "workspace/import.h"

namespace {

using namespace dicomtest;
using monotonicClock = std::chrono::steady_clock;

constexpr long filesPerFolder = 100;
constexpr int rounds = 3;

std::vector<long> archiveSizes() {
  const char* given = std::getenv("SELVANE_BENCH_FILES");
  std::stringstream list(given ? given : "2000,20000");
  std::vector<long> sizes;
  for (std::string item; std::getline(list, item, ',');) {
    const long n = std::atol(item.c_str());
    if (n > 0) sizes.push_back((n + filesPerFolder - 1) / filesPerFolder * filesPerFolder);
  }
  if (sizes.empty()) sizes.push_back(filesPerFolder);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Three private blocks of scanner and workstation parameters, as a real CT's vendors write them,
// put in before the pixel data: 165 more top-level elements. Most values repeat from file to file.
std::string withPrivateBlocks(const std::string& file, long index) {
  static constexpr std::uint16_t groups[] = {0x0903, 0x7005, 0x7FD1};
  static constexpr std::string_view vrs[] = {"LO", "SH", "DS", "IS", "SL", "SS", "US", "FL", "FD", "UL", "OB"};
  std::string block;
  for (const std::uint16_t group : groups) {
    const std::uint32_t base = static_cast<std::uint32_t>(group) << 16;
    block += explicitElement(base | 0x0010, "LO", padded("SELVANE_PRIVATE_" + std::to_string(group), "LO"));
    for (std::uint32_t k = 0; k < 54; ++k) {
      const std::string_view vr = vrs[k % std::size(vrs)];
      std::string value;
      if (vr == "LO" || vr == "SH") value = padded("PARAM " + std::to_string(k), vr);
      if (vr == "DS" || vr == "IS") value = padded(std::to_string(k % 7 == 0 ? index % 1000 : k * 3), vr);
      if (vr == "SL" || vr == "FL" || vr == "UL") value = le32(k * 1000);
      if (vr == "SS" || vr == "US") value = le16(static_cast<std::uint16_t>(k));
      if (vr == "FD") value = le32(k) + le32(0);
      if (vr == "OB") value = std::string(8, static_cast<char>(k));
      block += explicitElement(base | (0x1000 + k), vr, value);
    }
  }
  // The data set's last element is the pixel data; every private group sorts before it.
  const std::string pixelHeader = explicitElement(0x7FE00010, "OW", "").substr(0, 6);
  const std::size_t at = file.rfind(pixelHeader);
  if (at == std::string::npos) std::exit(1);
  return file.substr(0, at) + block + file.substr(at);
}

std::string shapedFile(long index, bool privateBlocks) {
  return privateBlocks ? withPrivateBlocks(ctFile(index), index) : ctFile(index);
}

std::string folderName(long i) { return "ct/s" + std::to_string(100000 + i / filesPerFolder); }
std::string fileName(long i) { return folderName(i) + "/IM" + std::to_string(1000000 + i); }

int writeArchive(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::filesystem::path root = argv[2];
  const long count = std::atol(argv[3]);
  const bool privateBlocks = argc > 4 && std::string(argv[4]) == "private";
  for (long i = 0; i < count; ++i) {
    const auto path = root / fileName(i);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << shapedFile(i, privateBlocks);
  }
  const auto warmUp = root / "warm-up/IM";
  std::filesystem::create_directories(warmUp.parent_path());
  std::ofstream(warmUp, std::ios::binary) << shapedFile(count, privateBlocks);
  std::printf("%s %s\n", warmUp.c_str(), (root / "ct").c_str());
  return 0;
}

// The two ways of building the scan's answer that are measured side by side.
struct variant {
  const char* name;
  const char* handBack;  // SELVANE_BENCH_HAND_BACK for it
};
const char* const givenHandBack = std::getenv("SELVANE_BENCH_HAND_BACK");
const variant variants[] = {{"decay 0", "answer-decay-0"}, {"engine", givenHandBack}};

std::string environmentFor(const variant& v) {
  return v.handBack != nullptr ? "SELVANE_BENCH_HAND_BACK='" + std::string(v.handBack) + "' "
                               : "env -u SELVANE_BENCH_HAND_BACK ";
}

// The archive of the largest size, a folder per 100 files; a smaller size scans its first folders.
struct archive {
  tempFolder dir;
  std::vector<std::string> folders, files;
  std::int64_t bytes = 0;

  archive(long count, bool privateBlocks) {
    for (long i = 0; i < count; ++i) {
      if (i % filesPerFolder == 0) folders.push_back(dir.mkdir(folderName(i)));
      const std::string file = shapedFile(i, privateBlocks);
      bytes += static_cast<std::int64_t>(file.size());
      files.push_back(dir.write(fileName(i), file));
    }
    // The warm-up of a fresh process scans this one file, outside the archive's folders.
    warmUp = dir.write("warm-up/IM", shapedFile(count, privateBlocks));
  }
  std::vector<std::string> foldersFor(long n) const { return {folders.begin(), folders.begin() + n / filesPerFolder}; }
  std::string warmUp;
};

// The archive being measured.
const archive* measured = nullptr;
const archive& corpus() { return *measured; }

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double millisecondsSince(monotonicClock::time_point start) {
  return std::chrono::duration<double, std::milli>(monotonicClock::now() - start).count();
}

double dcmtkLoadAndStringify(long n) {
  const auto& files = corpus().files;
  const auto start = monotonicClock::now();
  std::size_t seen = 0;
  for (long i = 0; i < n; ++i) {
    DcmFileFormat file;
    if (file.loadFile(files[static_cast<std::size_t>(i)].c_str()).bad()) {
      std::fprintf(stderr, "DCMTK could not load a file\n");
      std::exit(1);
    }
    seen += dcmtkbench::walk(file.getMetaInfo()) + dcmtkbench::walk(file.getDataset(), DCM_PixelData);
  }
  if (seen == 0) std::exit(1);
  return millisecondsSince(start);
}

double scan(long n) {
  auto engine = dicomcore::Engine::New();
  const auto start = monotonicClock::now();
  auto tree = engine->Scan(corpus().foldersFor(n), true);
  const double ms = millisecondsSince(start);
  if (!tree || (*tree)["valid"] != n) {
    std::fprintf(stderr, "the scan did not take every file\n");
    std::exit(1);
  }
  return ms;
}

// The peak and the resident sizes are measured in a fresh process, this program started again with
// `--child engine|import WARM-UP FOLDER...`, so that no page a parent kept serves the scan. Answers
// the numbers the child printed.
std::vector<double> inChild(const char* mode, long n, const variant& v) {
  std::string command = environmentFor(v) + std::filesystem::read_symlink("/proc/self/exe").string() + " --child " +
                        std::string(mode) + " '" + corpus().warmUp + "'";
  for (const auto& f : corpus().foldersFor(n)) command += " '" + f + "'";
  std::fflush(nullptr);
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<double> got;
  for (double v = 0; std::fscanf(p, "%lf", &v) == 1;) got.push_back(v);
  if (::pclose(p) != 0) return {};
  return got;
}

// The engine alone: the peak of one scan, the answer held, and what stays once it is dropped.
std::vector<double> engineMemory(const std::string& warmUp, const std::vector<std::string>& folders) {
  auto engine = dicomcore::Engine::New();
  if (!engine->Scan({warmUp}, true)) std::exit(1);
  const long before = statusKB("VmRSS");
  resetPeak();
  auto tree = engine->Scan(folders, true);
  if (!tree) std::exit(1);
  const long peak = statusKB("VmHWM") - before;
  const long held = statusKB("VmRSS") - before;
  tree = dicomcore::Tree();
  const long after = statusKB("VmRSS") - before;
  return {static_cast<double>(peak), static_cast<double>(held), static_cast<double>(after)};
}

// The workspace's import: the answer decoded into records and dropped, the tag table built; then
// what the process keeps with the engine's session beside the records, and with the records alone.
std::vector<double> importMemory(const std::string& warmUp, const std::vector<std::string>& folders) {
  std::shared_ptr<dicomcore::Engine> engine = dicomcore::Engine::New();
  auto calls = selvane::engineCallsOf(engine);
  if (!selvane::readSourcePaths(calls, {warmUp}).scan) std::exit(1);
  const long before = statusKB("VmRSS");
  resetPeak();
  const auto start = monotonicClock::now();
  auto answer = selvane::readSourcePaths(calls, folders);
  const double ms = millisecondsSince(start);
  if (!answer.scan) std::exit(1);
  const long peak = statusKB("VmHWM") - before;
  const long kept = statusKB("VmRSS") - before;
  calls = {};  // holds the engine too
  engine.reset();
  const long records = statusKB("VmRSS") - before;
  return {ms, static_cast<double>(peak), static_cast<double>(kept), static_cast<double>(records)};
}

int child(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[2];
  const std::vector<std::string> folders(argv + 4, argv + argc);
  const auto got = mode == "engine" ? engineMemory(argv[3], folders) : importMemory(argv[3], folders);
  for (const double v : got) std::printf("%.1f\n", v);
  return 0;
}

// The scan of a caller that links the engine alone, in a process of its own: its time, peak, what
// stays after the drop, the pages the scan handed back and faulted in (madvise calls, minor
// faults), its processor time and the caller's time to drop the answer.
std::vector<double> outerCaller(long n, const variant& v) {
#ifdef SCAN_CALLER
  std::string command = environmentFor(v) + std::string(SCAN_CALLER) + " '" + corpus().warmUp + "'";
  for (const auto& f : corpus().foldersFor(n)) command += " '" + f + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  double files = 0, ms = 0, peak = 0, after = 0, madvises = 0, faults = 0, user = 0, system = 0, drop = 0;
  const int got = std::fscanf(p, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &files, &ms, &peak, &after, &madvises, &faults,
                              &user, &system, &drop);
  const int status = ::pclose(p);
  if (got != 9 || status != 0 || files != static_cast<double>(n)) return {};
  return {ms, peak, after, madvises, faults, user + system, drop};
#else
  (void)n;
  (void)v;
  return {};
#endif
}

double perFile(double kb, long n) { return kb / static_cast<double>(n); }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") return child(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--write-archive") return writeArchive(argc, argv);
  const std::vector<long> sizes = archiveSizes();
  dicomcore::prepareDcmtk();  // DCMTK's dictionary is no part of any scan
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf("load before: %s\n", load.c_str());

  for (const bool privateBlocks : {false, true}) {
    const auto a = std::make_unique<archive>(sizes.back(), privateBlocks);
    measured = a.get();
    const auto shape = dicomcore::InspectFile(a->files.front());
    std::size_t topLevel = 0;
    if (shape) {
      for (const auto& row : shape->Rows) topLevel += row.Depth == 0 ? 1 : 0;
    }
    std::printf("\n%s: %.1f KB, %zu top-level elements, %zu rows in all (items included)\n",
                privateBlocks ? "CT with private blocks" : "generated archive",
                static_cast<double>(a->bytes) / static_cast<double>(a->files.size()) / 1024.0, topLevel,
                shape ? shape->Rows.size() : 0);

    struct row {
      double scanMs = 1e300;
      std::vector<double> engine, import, outer;
    };
    constexpr std::size_t ways = std::size(variants);
    std::map<long, double> dcmtkMs;
    std::map<long, std::array<row, ways>> rows;
    for (const long n : sizes) {
      auto& r = rows[n];
      double& dcmtk = dcmtkMs.emplace(n, 1e300).first->second;
      for (const variant& v : variants) {
        allocatorseam::setHandBack(v.handBack);
        scan(std::min<long>(n, filesPerFolder));  // warm caches and the allocator before any timing
      }
      for (int i = 0; i < rounds; ++i) {
        dcmtk = std::min(dcmtk, dcmtkLoadAndStringify(n));
        for (std::size_t w = 0; w < ways; ++w) {
          allocatorseam::setHandBack(variants[w].handBack);
          r[w].scanMs = std::min(r[w].scanMs, scan(n));
        }
      }
      allocatorseam::setHandBack(givenHandBack);
      for (std::size_t w = 0; w < ways; ++w) {
        r[w].engine = inChild("engine", n, variants[w]);
        r[w].import = inChild("import", n, variants[w]);
        r[w].outer = outerCaller(n, variants[w]);
      }
    }

    std::printf("%8s %-8s %9s %8s %6s %8s | %9s %9s %9s %6s | %9s %9s %9s %9s | %8s %8s %9s %9s %7s %6s %7s\n", "files",
                "answer", "DCMTK ms", "scan ms", "ratio", "ms/file", "peak KB/f", "tree KB/f", "drop KB/f", "B/elem",
                "import ms", "peak KB/f", "kept KB/f", "recrdKB/f", "outer ms", "cpu ms", "peak KB/f", "drop KB/f",
                "drop ms", "madv/f", "flt/f");
    for (const auto& [n, byWay] : rows) {
      for (std::size_t w = 0; w < ways; ++w) {
        const row& r = byWay[w];
        const auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : -1.0; };
        const double treeKB = perFile(at(r.engine, 1) - at(r.engine, 2), n);
        std::printf(
            "%8ld %-8s %9.0f %8.0f %6.2f %8.4f | %9.2f %9.2f %9.2f %6.0f | %9.0f %9.2f %9.2f %9.2f | %8.0f %8.0f %9.2f "
            "%9.2f %7.0f %6.3f %7.2f\n",
            n, variants[w].name, dcmtkMs[n], r.scanMs, r.scanMs / dcmtkMs[n], r.scanMs / static_cast<double>(n),
            perFile(at(r.engine, 0), n), treeKB, perFile(at(r.engine, 2), n),
            treeKB * 1024.0 / static_cast<double>(std::max<std::size_t>(topLevel, 1)), at(r.import, 0),
            perFile(at(r.import, 1), n), perFile(at(r.import, 2), n), perFile(at(r.import, 3), n), at(r.outer, 0),
            at(r.outer, 5), perFile(at(r.outer, 1), n), perFile(at(r.outer, 2), n), at(r.outer, 6),
            perFile(at(r.outer, 3), n), perFile(at(r.outer, 4), n));
      }
    }
    if (rows.size() >= 2) {
      const auto& [small, s] = *rows.begin();
      const auto& [large, l] = *rows.rbegin();
      std::printf(
          "per-file cost at %ld vs %ld (engine): %.2fx\n", large, small,
          (l[ways - 1].scanMs / static_cast<double>(large)) / (s[ways - 1].scanMs / static_cast<double>(small)));
    }
    measured = nullptr;
  }
  std::ifstream loadafter("/proc/loadavg");
  std::getline(loadafter, load);
  std::printf("\nload after: %s\n", load.c_str());
  std::printf(
      "targets at the largest size, for the generated archive (engine rows): ratio <= 1.00; per-file cost\n"
      "within 1.20x of the smallest size's; peak <= 12 KB/file; after the answer is dropped <= 4 KB/file\n"
      "(engine, outer caller); the application after an import <= 4 KB/file beside its records (kept -\n"
      "records). B/elem: the answer tree's resident bytes per top-level element of a file. The outer caller's\n"
      "cpu ms is its scan's processor time (user and system), drop ms its time to free the answer,\n"
      "madv/f and flt/f its madvise calls and minor page faults during the scan, per file.\n");
  return 0;
}
