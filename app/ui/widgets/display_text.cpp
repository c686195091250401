/*
 * Converts between workspace bytes and display text, and builds the short shown forms of values,
 * byte counts and keywords.
 */
#include "ui/widgets/display_text.h"

#include <cstdio>

#include <QChar>
#include <QString>

namespace selvane::ui {

QString text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }
std::string bytes(const QString& t) { return t.toStdString(); }

std::string shortValue(std::string_view value) { return value.empty() ? std::string("空值") : std::string(value); }

std::string readableBytes(std::int64_t count) {
  char out[64];
  // Sizes use binary units: 1048575 bytes gives 1024 KB, and 1048576 gives 1.0 MB.
  if (count < 1048576) {
    std::snprintf(out, sizeof out, "%.0f KB", static_cast<double>(count) / 1024.0);
  } else {
    std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(count) / 1048576.0);
  }
  return out;
}

QString keywordWithBreaks(const QString& keyword) {
  QString out;
  out.reserve(keyword.size() + keyword.size() / 4);
  for (qsizetype i = 0; i < keyword.size(); ++i) {
    const QChar c = keyword[i];
    if (i > 0 && c.isUpper()) {
      const QChar before = keyword[i - 1];
      // A capital starts a word when it follows a lower-case letter, or when it is the last
      // capital of a run that a lower-case letter follows. So SOPInstance breaks before the I, not
      // inside SOP.
      const bool wordStarts =
          before.isLower() || (before.isUpper() && i + 1 < keyword.size() && keyword[i + 1].isLower());
      if (wordStarts) out += QChar(0x200b);
    }
    out += c;
  }
  return out;
}

}  // namespace selvane::ui
