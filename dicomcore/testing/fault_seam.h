// Installs a file-system fault hook and umask 022 for one test, restoring both however it ends.
#pragma once

#include <sys/stat.h>

#include <utility>

#include "files.h"

namespace dicomtest {

struct seamScope {
  dicomcore::faultHook previous;
  mode_t mask;
  explicit seamScope(dicomcore::faultHook hook = nullptr)
      : previous(dicomcore::setFaultHook(std::move(hook))), mask(::umask(022)) {}
  ~seamScope() {
    dicomcore::setFaultHook(std::move(previous));
    ::umask(mask);
  }
  seamScope(const seamScope&) = delete;
  seamScope& operator=(const seamScope&) = delete;
};

}  // namespace dicomtest
