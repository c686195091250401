// Identifiers and content hashes shared by the batch and single-file operations, and the engine
// object's internals (its session table and stored approval).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "document.h"

namespace dicomcore {

// "2.25." and 128 secure random bits; the nanosecond clock (never repeating within the process)
// when the random source fails.
std::string randomID();

std::string hashBytes(std::string_view bytes);
// hashWhole of the regular file at path; "无法检查源文件" when it cannot be opened or read.
Result<std::string> fileHash(const std::string& path);
// The raw bytes (header and value) of the top-level pixel data elements, in document order.
std::vector<std::string_view> pixelElements(const document& doc);
// Digest of those bytes; empty without any.
std::string pixelHash(const document& doc);
// True when both lists hold the same bytes end to end: exactly when their digests would be equal,
// without hashing either.
bool samePixels(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// Gives the pages freed so far back to the system; called where a call's garbage, an earlier
// session or an answer the caller dropped has just been freed, rather than on every free.
void handBackMemory();

// While one lives, what this thread allocates comes from memory that goes back to the system as
// soon as it is freed once the last one has ended (what the build freed meanwhile is reused, and
// handed back at that end): for an answer that the caller keeps for a while and then drops.
class answerMemory {
 public:
  answerMemory();
  ~answerMemory();
  answerMemory(const answerMemory&) = delete;
  answerMemory& operator=(const answerMemory&) = delete;

 private:
  std::optional<unsigned> previous_;  // the thread's arena before
};

using digest = std::array<unsigned char, 32>;
digest fingerprint(const std::string& scanID, const std::vector<std::string>& sources, const std::vector<Rule>& rules,
                   const std::string& outputDir, bool preserveStructure, const std::string& conflictStrategy);

}  // namespace dicomcore
