// The platform tests' main.
#include <gtest/gtest.h>

#include "test_application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Held until main returns, so the QApplication outlives every test.
  const auto app = selvane::testing::testApplication(argc, argv);
  return RUN_ALL_TESTS();
}
