// The widget tests' main: one QApplication with the workspace theme, as the program has it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "ui/theme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral("0.3.7"));  // the update tests compare with it
  if (auto fatal = selvane::ui::loadTheme()) {
    std::fprintf(stderr, "%s\n", qPrintable(*fatal));
    return 1;
  }
  selvane::ui::applyWorkspaceTheme(app);
  return RUN_ALL_TESTS();
}
