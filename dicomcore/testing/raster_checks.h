// Checks a preview result against the pixels, or the error message, that a test expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicomcore/dicomcore.h"

namespace dicomtest {

inline void expectRaster(const dicomcore::Result<dicomcore::PreviewRaster>& raster, int channels,
                         const std::vector<std::uint8_t>& pixels, const std::string& error) {
  if (!error.empty()) {
    ASSERT_FALSE(raster) << "rendered although " << error << " was expected";
    EXPECT_EQ(raster.error().message, error);
    return;
  }
  ASSERT_TRUE(raster) << raster.error().message;
  EXPECT_EQ(raster->Channels, channels);
  EXPECT_EQ(raster->Pixels, pixels);
}

}  // namespace dicomtest
