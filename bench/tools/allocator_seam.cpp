/*
 * Interposes the allocator's mallctl control call. The exported mallctl forwards each call to the
 * next definition in link order, with one exception: a hand-back setting, taken from an
 * environment variable or from setHandBack, can refuse arena creation and purges, or turn
 * decay-time writes into zero. madviseCount reads the allocator's page-return counters through the
 * same forwarded call.
 */
#include "allocator_seam.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

using mallctlFunction = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

mallctlFunction library() {
  // Looked up once. It is null when no later object defines mallctl, and then every entry point
  // here answers ENOENT or 0.
  static const auto found = reinterpret_cast<mallctlFunction>(::dlsym(RTLD_NEXT, "mallctl"));
  return found;
}

// This returns a reference, so setHandBack can replace the environment's value and later calls of
// is see the change.
const char*& setting() {
  static const char* given = std::getenv("SELVANE_BENCH_HAND_BACK");
  return given;
}

bool is(const char* value) { return setting() != nullptr && std::strcmp(setting(), value) == 0; }

bool refused(const char* name) {
  const bool noPurge = is("no-purge");
  // "no-purge" implies refusing arena creation as well.
  const bool noArena = noPurge || is("no-answer-arena");
  if (noArena && std::strcmp(name, "arenas.create") == 0) return true;
  return noPurge && std::strstr(name, ".purge") != nullptr;
}

bool isDecay(const char* name) {
  const std::size_t n = std::strlen(name);
  constexpr std::size_t suffix = sizeof "_decay_ms" - 1;
  return n >= suffix && std::strcmp(name + n - suffix, "_decay_ms") == 0;
}

std::uint64_t statistic(const char* name) {
  std::uint64_t value = 0;
  std::size_t size = sizeof value;
  // A failed or unavailable lookup counts as 0 rather than an error.
  if (library() == nullptr || library()(name, &value, &size, nullptr, 0) != 0) return 0;
  return value;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mallctl(const char* name, void* oldValue, std::size_t* oldSize,
                                                              void* newValue, std::size_t newSize) {
  // A refused name answers ENOENT, the code for a name the allocator does not know.
  if (library() == nullptr || refused(name)) return ENOENT;
  // Only writes of a ssize_t-sized value to a name ending in _decay_ms are rewritten, and reads
  // pass through unchanged.
  if (is("answer-decay-0") && newValue != nullptr && newSize == sizeof(ssize_t) && isDecay(name)) {
    ssize_t immediately = 0;
    return library()(name, oldValue, oldSize, &immediately, sizeof immediately);
  }
  return library()(name, oldValue, oldSize, newValue, newSize);
}

namespace allocatorseam {

void setHandBack(const char* value) { setting() = value; }

std::uint64_t madviseCount() {
  if (library() == nullptr) return 0;
  std::uint64_t epoch = 1;
  library()("epoch", nullptr, nullptr, &epoch, sizeof epoch);  // the statistics are refreshed on demand
  return statistic("stats.arenas.4096.dirty_nmadvise") + statistic("stats.arenas.4096.muzzy_nmadvise");
}

}  // namespace allocatorseam
