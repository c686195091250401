// The one QApplication of a test program, as the program has one: on the offscreen platform unless
// the environment names another, with the version that the update tests compare with.
#pragma once

#include <memory>

#include <QApplication>

namespace selvane::testing {

inline std::unique_ptr<QApplication> testApplication(int& argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral("0.3.7"));
  return app;
}

}  // namespace selvane::testing
