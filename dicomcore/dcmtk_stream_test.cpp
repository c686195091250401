// The in-memory stream: big values are passed over while parsing, and a deferred value, loaded
// later through the stream's factory, is read from where it stands in the buffer.
#include "dcmtk_stream.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include "dcmtk_setup.h"
#include "dicom_builder.h"
#include "dictionary.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// Bytes that differ at every offset within a period no value length divides, so a value read
// from the wrong place cannot match.
std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + seed) % 251);
  return out;
}

TEST(MemoryInputStream, deferredValuesLoadFromTheirOwnOffset) {
  prepareDcmtk();
  const std::string first = pattern(20000, 1), second = pattern(30000, 2);
  const std::string bytes = fileBuilder()
                                .text(0x00100010, "PN", "DOE")
                                .add(explicitElement(0x00091010, "OB", first))
                                .add(explicitElement(0x00091020, "OB", second))
                                .build();
  streamCounters counters;
  memoryInputStream in(bytes, &counters);
  DcmFileFormat file;
  file.transferInit();
  ASSERT_TRUE(file.read(in, EXS_Unknown, EGL_noChange, 4096).good());
  file.transferEnd();
  EXPECT_TRUE(in.eos());
  EXPECT_GE(counters.bytesSkipped, first.size() + second.size());
  EXPECT_LT(counters.bytesCopied, 4096u);

  // Loaded in the opposite order to the file's, so each load must find its own place.
  struct row {
    tagNumber tag;
    const std::string* want;
  } rows[] = {{0x00091020, &second}, {0x00091010, &first}};
  for (const auto& r : rows) {
    const Uint8* got = nullptr;
    unsigned long count = 0;
    const DcmTagKey key(tagGroup(r.tag), tagElement(r.tag));
    ASSERT_TRUE(file.getDataset()->findAndGetUint8Array(key, got, &count).good()) << std::hex << r.tag;
    ASSERT_EQ(count, r.want->size());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(got), count), *r.want) << std::hex << r.tag;
  }
}

}  // namespace
}  // namespace dicomcore
