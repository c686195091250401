#include "engine.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "batch_files.h"
#include "dicom_builder.h"
#include "odd_files.h"
#include "tags.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

TEST(Hashes, BytesAndFiles) {
  EXPECT_EQ(hashBytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashBytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  tempFolder dir;
  const std::string path = dir.write("a.bin", std::string(200000, 'x') + "tail");
  EXPECT_EQ(fileHash(path).value(), hashBytes(std::string(200000, 'x') + "tail"));
  for (const std::string& bad : {dir.path(), dir.path() + "/missing", std::string(), std::string("a\0b", 3)}) {
    const auto got = fileHash(bad);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "无法检查源文件");
  }
  const std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(fileHash(fifo).has_value());  // refused at once, never waits for a writer
}

TEST(Hashes, PixelFingerprintCoversEveryPixelElementInOrder) {
  auto make = [](const std::vector<std::pair<tagNumber, std::string>>& els) {
    document doc;
    for (auto& [tag, value] : els) {
      doc.elements.push_back(ownedElement(tag, "OB", explicitElement(tag, "OB", value), 12));
    }
    return doc;
  };
  EXPECT_EQ(pixelHash(make({{0x00100010, "ab"}})), "");
  const auto both = pixelHash(make({{floatPixelDataTag, "ab"}, {pixelDataTag, "cd"}}));
  const auto onlyPixel = pixelHash(make({{pixelDataTag, "cd"}}));
  EXPECT_EQ(both,
            hashBytes(explicitElement(floatPixelDataTag, "OB", "ab") + explicitElement(pixelDataTag, "OB", "cd")));
  EXPECT_NE(both, onlyPixel);
  EXPECT_EQ(pixelHash(make({{0x00100010, "zz"}, {pixelDataTag, "cd"}})), onlyPixel);
}

// The byte comparison that stands in for comparing two pixel fingerprints must agree with it.
TEST(Hashes, SamePixelsAgreesWithTheFingerprints) {
  using views = std::vector<std::string_view>;
  auto digest = [](const views& v) {
    if (v.empty()) return std::string();
    std::string all;
    for (const auto part : v) all += part;
    return hashBytes(all);
  };
  const struct {
    views a, b;
  } rows[] = {
      {{}, {}},
      {{"abcd"}, {"abcd"}},
      {{"ab", "cd"}, {"abcd"}},  // the digest sees one stream, not the element borders
      {{"a", "", "bcd"}, {"abc", "d"}},
      {{"abcd"}, {"abce"}},
      {{"abcd"}, {"abc"}},
      {{"ab"}, {"ab", "c"}},
      {{}, {"x"}},
      {{""}, {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(samePixels(r.a, r.b), digest(r.a) == digest(r.b));
    EXPECT_EQ(samePixels(r.b, r.a), digest(r.a) == digest(r.b));
  }
}

TEST(Identifiers, DistinctUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = randomID();
    ASSERT_EQ(id.rfind("2.25.", 0), 0u) << id;
    ASSERT_LE(id.size(), 44u);
    EXPECT_TRUE(seen.insert(id).second);
  }
}

Rule sampleRule() {
  Rule r = editRule("set", "00100010", "A", "r1");
  r.Enabled = false;
  r.TargetKeyword = "PatientName";
  return r;
}

TEST(Fingerprint, EveryFieldCounts) {
  const std::vector<std::string> sources{"/data/a"};
  auto base = [&] { return fingerprint("s", sources, {sampleRule()}, "/out", true, "error"); };
  EXPECT_EQ(base(), base());
  std::vector<std::function<digest()>> variants;
  auto withRule = [&](auto change) {
    return [&, change] {
      Rule r = sampleRule();
      change(r);
      return fingerprint("s", sources, {r}, "/out", true, "error");
    };
  };
  variants.push_back(withRule([](Rule& r) { r.Value = "B"; }));  // a disabled rule's value
  variants.push_back(withRule([](Rule& r) { r.Value = std::nullopt; }));
  variants.push_back(withRule([](Rule& r) { r.Value = ""; }));
  variants.push_back(withRule([](Rule& r) { r.SecondaryValue = ""; }));
  variants.push_back(withRule([](Rule& r) { r.TargetKeyword = "X"; }));
  variants.push_back(withRule([](Rule& r) { r.Enabled = true; }));
  variants.push_back(withRule([](Rule& r) { r.Regex = true; }));
  variants.push_back(withRule([](Rule& r) { r.VR = ""; }));
  variants.push_back(withRule([](Rule& r) { r.Condition = false; }));
  variants.push_back(withRule([](Rule& r) { r.MissingBehavior = ""; }));
  variants.push_back(withRule([](Rule& r) {
    r.Search = "A";
    r.Replace = std::nullopt;
  }));
  variants.push_back(withRule([](Rule& r) {
    r.Search = std::nullopt;
    r.Replace = "A";
  }));
  variants.push_back([&] { return fingerprint("s", {"/data/a\xff"}, {sampleRule()}, "/out", true, "error"); });
  variants.push_back([&] { return fingerprint("s", {"/data/a\xfe"}, {sampleRule()}, "/out", true, "error"); });
  variants.push_back([&] { return fingerprint("s", {"/data/a", ""}, {sampleRule()}, "/out", true, "error"); });
  variants.push_back([&] { return fingerprint("s", sources, {sampleRule()}, "/out", false, "error"); });
  variants.push_back([&] { return fingerprint("s", sources, {sampleRule()}, "/out", true, ""); });
  variants.push_back([&] { return fingerprint("s", sources, {sampleRule()}, "/out/", true, "error"); });
  variants.push_back([&] { return fingerprint("t", sources, {sampleRule()}, "/out", true, "error"); });
  variants.push_back([&] { return fingerprint("s", sources, {}, "/out", true, "error"); });
  variants.push_back([&] {
    Rule a = sampleRule(), b = sampleRule();
    b.ID = "r2";
    return fingerprint("s", sources, {a, b}, "/out", true, "error");
  });
  variants.push_back([&] {
    Rule a = sampleRule(), b = sampleRule();
    b.ID = "r2";
    return fingerprint("s", sources, {b, a}, "/out", true, "error");
  });
  std::set<digest> all{base()};
  for (auto& v : variants) EXPECT_TRUE(all.insert(v()).second) << "variant " << all.size();
}

// Scan, listing, batch and single-file save of files that other toolkits write: an edit elsewhere
// in the file writes every other byte back as it was.
TEST(EngineObject, OddFilesOfOtherToolkitsAreScannedListedAndEditedByteForByte) {
  const struct row {
    const char* name;
    std::string (*make)(const std::string&);
  } rows[] = {
      {"group 0001", [](const std::string& p) { return groupOneFile(p); }},
      {"group 0000", [](const std::string& p) { return groupZeroFile(p); }},
      {"undefined UN, explicit", [](const std::string& p) { return unSequenceFile(explicitLE, p); }},
      {"undefined UN, encapsulated", [](const std::string& p) { return unSequenceFile(jpegLossless, p); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    batchSetup b;
    const std::string source = b.source("a.dcm", r.make("DOE^JOHN"));
    const std::string edited = r.make("ROE^JANE");
    b.request.Rules = {editRule("set", "00100010", "ROE^JANE")};
    const auto scanned = b.scan();
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ((*scanned)["valid"], 1) << (*scanned)["files"][0].value("error", "");
    const auto listing = InspectFile(source);
    ASSERT_TRUE(listing) << listing.error().message;

    const auto preview = b.engine->Preview(b.request);
    ASSERT_TRUE(preview) << preview.error().message;
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_EQ((*done)["succeeded"], 1);
    EXPECT_EQ(readAll((*done)["files"][0]["outputPath"].get<std::string>()), edited);

    const auto snapshot = OpenSingleFileEdit(source);
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    SingleFileSaveRequest save;
    save.SourcePath = source;
    save.SourceHash = snapshot->SourceHash;
    save.Values = {{"00100010", "ROE^JANE"}};
    save.DestinationPath = b.dir.file("saved.dcm");
    const auto saved = SaveSingleFile(save);
    ASSERT_FALSE(saved.error) << saved.error->message;
    EXPECT_EQ(readAll(b.dir.file("saved.dcm")), edited);
    EXPECT_EQ(readAll(source), r.make("DOE^JOHN"));
  }
}

TEST(EngineObject, InvalidateWithoutApprovalIsHarmless) {
  auto engine = Engine::New();
  ASSERT_NE(engine, nullptr);
  engine->InvalidatePreview();
  engine->InvalidatePreview();
}

// The allocator's view of the arena that answers are built in, through jemalloc's mallctl when the
// program has it (not under the sanitizers, whose runtime owns malloc).
class answerArenaStats {
 public:
  using mallctlFunction = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

  answerArenaStats() : mallctl_(reinterpret_cast<mallctlFunction>(::dlsym(RTLD_DEFAULT, "mallctl"))) {}
  bool available() const {
    bool stats = false;
    std::size_t size = sizeof stats;
    return mallctl_ != nullptr && mallctl_("config.stats", &stats, &size, nullptr, 0) == 0 && stats;
  }
  // The arena the calling thread allocates from.
  unsigned threadArena() const {
    unsigned arena = 0;
    std::size_t size = sizeof arena;
    mallctl_("thread.arena", &arena, &size, nullptr, 0);
    return arena;
  }
  // Freed pages the arena keeps for reuse.
  std::size_t dirtyPages(unsigned arena) const { return statistic<std::size_t>(arena, "pdirty"); }
  // How often the arena has handed pages back to the system.
  std::uint64_t madvises(unsigned arena) const {
    return statistic<std::uint64_t>(arena, "dirty_nmadvise") + statistic<std::uint64_t>(arena, "muzzy_nmadvise");
  }

 private:
  template <class Value>
  Value statistic(unsigned arena, const char* name) const {
    std::uint64_t epoch = 1;
    mallctl_("epoch", nullptr, nullptr, &epoch, sizeof epoch);  // statistics are refreshed on demand
    Value value{};
    std::size_t size = sizeof value;
    const std::string key = "stats.arenas." + std::to_string(arena) + "." + name;
    EXPECT_EQ(mallctl_(key.c_str(), &value, &size, nullptr, 0), 0) << key;
    return value;
  }
  mallctlFunction mallctl_;
};

// Blocks above the thread cache's largest size, so that each one goes to and from the arena itself.
constexpr std::size_t answerBlock = 256 * 1024;

std::vector<std::unique_ptr<char[]>> touchedBlocks(int count) {
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < count; ++i) {
    blocks.push_back(std::make_unique_for_overwrite<char[]>(answerBlock));
    std::memset(blocks.back().get(), i, answerBlock);
  }
  return blocks;
}

// While an answer is built, what the build frees stays for reuse instead of being handed back page
// by page (which cost the scan a fifth of its speed); once the build ends, the arena keeps no freed
// page, and an answer the caller drops later goes back to the system at once.
TEST(AnswerMemory, BuildReusesFreedPagesAndADroppedAnswerKeepsNone) {
  const answerArenaStats stats;
  if (!stats.available()) GTEST_SKIP() << "built without jemalloc";
  constexpr int blocks = 32;
  unsigned arena = 0;
  std::vector<std::unique_ptr<char[]>> answer;
  {
    const answerMemory building;
    arena = stats.threadArena();
    const std::uint64_t before = stats.madvises(arena);
    touchedBlocks(blocks);  // the build's garbage
    EXPECT_LT(stats.madvises(arena) - before, blocks / 4);
    EXPECT_GT(stats.dirtyPages(arena), 0u);

    // A second build on another thread, overlapping this one, ends first: this build keeps its decay.
    unsigned other = 0;
    std::thread([&] {
      const answerMemory alsoBuilding;
      other = stats.threadArena();
      touchedBlocks(blocks);
    }).join();
    EXPECT_EQ(other, arena);
    EXPECT_GT(stats.dirtyPages(arena), 0u);
    answer = touchedBlocks(blocks);
  }
  EXPECT_NE(stats.threadArena(), arena);  // the thread allocates where it did before
  EXPECT_EQ(stats.dirtyPages(arena), 0u);
  const std::uint64_t before = stats.madvises(arena);
  answer.clear();  // the caller drops the answer
  EXPECT_EQ(stats.dirtyPages(arena), 0u);
  EXPECT_GT(stats.madvises(arena), before);
}

}  // namespace
}  // namespace dicomcore
