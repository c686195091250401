#include "allocator_seam.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

using mallctlFunction = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

mallctlFunction library() {
  static const auto found = reinterpret_cast<mallctlFunction>(::dlsym(RTLD_NEXT, "mallctl"));
  return found;
}

bool refused(const char* name) {
  static const char* setting = std::getenv("SELVANE_BENCH_HAND_BACK");
  if (setting == nullptr) return false;
  const bool noPurge = std::strcmp(setting, "no-purge") == 0;
  const bool noArena = noPurge || std::strcmp(setting, "no-answer-arena") == 0;
  if (noArena && std::strcmp(name, "arenas.create") == 0) return true;
  return noPurge && std::strstr(name, ".purge") != nullptr;
}

std::uint64_t statistic(const char* name) {
  std::uint64_t value = 0;
  std::size_t size = sizeof value;
  if (library() == nullptr || library()(name, &value, &size, nullptr, 0) != 0) return 0;
  return value;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mallctl(const char* name, void* oldValue, std::size_t* oldSize,
                                                              void* newValue, std::size_t newSize) {
  if (library() == nullptr || refused(name)) return ENOENT;
  return library()(name, oldValue, oldSize, newValue, newSize);
}

namespace allocatorseam {

std::uint64_t madviseCount() {
  if (library() == nullptr) return 0;
  std::uint64_t epoch = 1;
  library()("epoch", nullptr, nullptr, &epoch, sizeof epoch);  // the statistics are refreshed on demand
  return statistic("stats.arenas.4096.dirty_nmadvise") + statistic("stats.arenas.4096.muzzy_nmadvise");
}

}  // namespace allocatorseam
