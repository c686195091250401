// The widget tests' main: one QApplication with the workspace theme, as the program has it.
#include <cstdio>

#include <QApplication>
#include <gtest/gtest.h>

#include "test_application.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto app = selvane::testing::testApplication(argc, argv);
  if (auto fatal = selvane::ui::loadTheme()) {
    std::fprintf(stderr, "%s\n", qPrintable(*fatal));
    return 1;
  }
  selvane::ui::applyWorkspaceTheme(*app);
  return RUN_ALL_TESTS();
}
