// The update tests need a QApplication (the window and button tests) on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral("0.3.7"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
