#include "engine.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "bytes.h"
#include "files.h"
#include "rules.h"
#include "tags.h"

#ifdef SELVANE_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

namespace dicomcore {

#ifdef SELVANE_JEMALLOC
namespace {

// The arena the answers handed to the caller are built in. While none is being built its freed
// pages go back to the system at once: a caller that drops an answer keeps none of its pages,
// whatever it does next. While one is, it keeps the allocator's decay, so that what the build frees
// is reused instead of handed back page by page and faulted in again. Everything else keeps the
// allocator's decay at all times, so that a batch reuses its pages.
class answerArena {
 public:
  // Nothing when the allocator cannot make one.
  static answerArena* get() {
    static answerArena made;
    return made.usable_ ? &made : nullptr;
  }
  unsigned index() const { return index_; }

  // Builds may overlap (two engines on two threads): the decay stays the allocator's until the
  // last one ends.
  void buildStarts() {
    std::lock_guard lock(mu_);
    if (builds_++ == 0) setDecay(dirty_, muzzy_);
  }
  // Setting the decay to 0 also hands back at once what the builds freed and left unused.
  void buildEnds() {
    std::lock_guard lock(mu_);
    if (--builds_ == 0) setDecay(0, 0);
  }

 private:
  answerArena() {
    std::size_t size = sizeof index_;
    if (::mallctl("arenas.create", &index_, &size, nullptr, 0) != 0) return;
    const std::string name = "arena." + std::to_string(index_);
    size = sizeof dirty_;
    usable_ = ::mallctl((name + ".dirty_decay_ms").c_str(), &dirty_, &size, nullptr, 0) == 0 &&
              ::mallctl((name + ".muzzy_decay_ms").c_str(), &muzzy_, &size, nullptr, 0) == 0 && setDecay(0, 0);
  }

  bool setDecay(ssize_t dirty, ssize_t muzzy) const {
    const std::string name = "arena." + std::to_string(index_);
    return ::mallctl((name + ".dirty_decay_ms").c_str(), nullptr, nullptr, &dirty, sizeof dirty) == 0 &&
           ::mallctl((name + ".muzzy_decay_ms").c_str(), nullptr, nullptr, &muzzy, sizeof muzzy) == 0;
  }

  unsigned index_ = 0;
  ssize_t dirty_ = 0, muzzy_ = 0;  // the allocator's own, for the builds
  bool usable_ = false;
  std::mutex mu_;
  int builds_ = 0;
};

bool bindThread(unsigned arena, unsigned* previous) {
  // Objects cached by this thread belong to the arena they came from: none may cross over.
  ::mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
  std::size_t size = sizeof arena;
  return ::mallctl("thread.arena", previous, previous != nullptr ? &size : nullptr, &arena, sizeof arena) == 0;
}

}  // namespace
#endif

answerMemory::answerMemory() {
#ifdef SELVANE_JEMALLOC
  unsigned previous = 0;
  if (auto* arena = answerArena::get(); arena != nullptr && bindThread(arena->index(), &previous)) {
    previous_ = previous;
    arena->buildStarts();
  }
#endif
}

answerMemory::~answerMemory() {
#ifdef SELVANE_JEMALLOC
  if (previous_) {
    // Unbound first: the flush puts what this thread cached from the build back in the arena,
    // which the end of the build then hands back.
    bindThread(*previous_, nullptr);
    answerArena::get()->buildEnds();
  }
#endif
}

void handBackMemory() {
#ifdef SELVANE_JEMALLOC
  static const std::string purge = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
  ::mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
  ::mallctl(purge.c_str(), nullptr, nullptr, nullptr, 0);
#else
  // glibc keeps freed pages inside its heap until asked.
  ::malloc_trim(0);
#endif
}

namespace {

struct mdDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using mdContext = std::unique_ptr<EVP_MD_CTX, mdDeleter>;

mdContext newSha256() {
  mdContext ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string finishHex(EVP_MD_CTX* ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, out, &len) != 1) return {};
  return hexText(out, len);
}

}  // namespace

std::string randomID() {
  if (auto uid = newUID()) return *uid;
  // The clock can repeat within one tick; an identifier must not.
  static std::atomic<std::int64_t> last{0};
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t prev = last.load();
  std::int64_t next = 0;
  do {
    next = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, next));
  return std::to_string(next);
}

std::string hashBytes(std::string_view bytes) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return hexText(out, sizeof out);
}

Result<std::string> fileHash(const std::string& path) {
  const Error failure{"无法检查源文件"};
  if (!usablePath(path)) return std::unexpected(failure);
  // Non-blocking, so that a FIFO put in a file's place cannot hang the caller.
  const fileDescriptor file = openForReading(path, symlinks::follow);
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(failure);
  auto hashed = hashWhole(file.get(), path);
  if (!hashed) return std::unexpected(failure);
  return std::move(*hashed);
}

std::vector<std::string_view> pixelElements(const document& doc) {
  std::vector<std::string_view> out;
  for (const auto& e : doc.elements) {
    if (e.tag == floatPixelDataTag || e.tag == doublePixelDataTag || e.tag == pixelDataTag) out.push_back(e.raw);
  }
  return out;
}

std::string pixelHash(const document& doc) {
  const auto pixels = pixelElements(doc);
  if (pixels.empty()) return {};
  auto ctx = newSha256();
  if (!ctx) return "unavailable";  // never equal to a real digest
  for (const auto raw : pixels) EVP_DigestUpdate(ctx.get(), raw.data(), raw.size());
  return finishHex(ctx.get());
}

bool samePixels(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  if (a.empty() != b.empty()) return false;  // no pixel data hashes to the empty text
  std::size_t i = 0, j = 0, offsetA = 0, offsetB = 0;
  for (;;) {
    while (i < a.size() && offsetA == a[i].size()) {
      ++i;
      offsetA = 0;
    }
    while (j < b.size() && offsetB == b[j].size()) {
      ++j;
      offsetB = 0;
    }
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    const std::size_t n = std::min(a[i].size() - offsetA, b[j].size() - offsetB);
    if (a[i].compare(offsetA, n, b[j].substr(offsetB, n)) != 0) return false;
    offsetA += n;
    offsetB += n;
  }
}

digest fingerprint(const std::string& scanID, const std::vector<std::string>& sources, const std::vector<Rule>& rules,
                   const std::string& outputDir, bool preserveStructure, const std::string& conflictStrategy) {
  // The request's own encoder, in CBOR: it keeps every string's bytes and length, so the encoding
  // cannot fail on non-UTF-8 paths or values and two different requests never give the same input.
  const JobRequest request{scanID, sources, rules, outputDir, preserveStructure, conflictStrategy};
  const std::vector<std::uint8_t> encoded = Tree::to_cbor(Tree(request));
  digest out{};
  SHA256(encoded.data(), encoded.size(), out.data());
  return out;
}

std::unique_ptr<Engine> Engine::New() { return std::unique_ptr<Engine>(new Engine()); }

void Engine::InvalidatePreview() {
  std::lock_guard lock(mu_);
  approved_.reset();
}

}  // namespace dicomcore
