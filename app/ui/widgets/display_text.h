// Workspace bytes as the texts the screens show, and the short forms of values, sizes and
// keywords.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "workspace/search.h"

namespace selvane::ui {

// Workspace bytes as display text (invalid UTF-8 shown as U+FFFD) and back.
QString text(std::string_view bytes);
std::string bytes(const QString& text);

// The text itself, or "空值" when empty.
std::string shortValue(std::string_view value);
// "%.0f KB" below 1 MiB, else "%.1f MB".
std::string readableBytes(std::int64_t count);
// A keyword as it is drawn where it may wrap: a zero-width space at each of its words' boundaries
// (before an upper-case letter after a lower-case one, and before the last capital of
// a run of capitals followed by a lower-case letter), so that a line breaks between its words.
QString keywordWithBreaks(const QString& keyword);
// Case-insensitive substring test of the trimmed query in the fields joined by single blanks.
using selvane::matches;

}  // namespace selvane::ui
