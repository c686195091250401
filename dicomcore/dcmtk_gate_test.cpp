// The validity gate: big values stay in the caller's buffer, and the toolkit's refusals come through.
#include "dcmtk_gate.h"

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// Both pixel data forms carry a 4 MiB value. The gate must accept them while copying under 64 KiB,
// so the value is passed over, not read.
TEST(ValidityGate, pixelDataIsLengthCheckedButNeverCopied) {
  // 4u << 20 is 4,194,304 bytes, far above the copy ceiling checked below.
  const std::string big(4u << 20, '\x55');
  struct row {
    const char* name;
    std::string file;
  } rows[] = {
      {"native", fileBuilder()
                     .us(rowsTag, 1024)
                     .us(columnsTag, 2048)
                     .us(bitsAllocatedTag, 16)
                     .add(explicitElement(pixelDataTag, "OW", big))
                     .build()},
      {"encapsulated", fileBuilder(jpegBaseline).add(encapsulatedPixelData({big, big.substr(0, 10000)})).build()},
  };
  for (const auto& r : rows) {
    gateCounters counters;
    ASSERT_TRUE(validityGate(r.file, &counters)) << r.name;
    EXPECT_LT(counters.bytesCopied, 64u * 1024) << r.name;
    // The encapsulated row skips 10000 more bytes for its second fragment, so the lower bound
    // holds for both rows.
    EXPECT_GE(counters.bytesSkipped, big.size()) << r.name;
  }
}

TEST(ValidityGate, refusesWhatTheToolkitRefuses) {
  // Shows that a valid file passes, so each refusal below comes only from its damage.
  const std::string good = fileBuilder().text(0x00100010, "PN", "DOE").build();
  EXPECT_TRUE(validityGate(good));
  struct row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"cut element", good.substr(0, good.size() - 2)},
      {"item of odd contents", fileBuilder().add(explicitElement(0x00081110, "SQ", item("abc"))).build()},
  };
  for (const auto& r : rows) {
    // A truncated value and a sequence item with malformed contents must both be refused, each
    // with the same fixed message.
    const auto got = validityGate(r.bytes);
    ASSERT_FALSE(got) << r.name;
    EXPECT_EQ(got.error().message, "DICOM 标准解析未通过，拒绝修改") << r.name;
  }
}

}  // namespace
}  // namespace dicomcore
