// The one look of every screen: the colours, the light palette and style sheet built from
// them, the line icons drawn in the colour of their text, the embedded application icon and the
// four navigation items.
#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QApplication;

namespace selvane::ui {

const QColor& inkColor();
const QColor& mutedColor();
const QColor& accentColor();
const QColor& lineColor();
const QColor& sidebarColor();
const QColor& successColor();
// The light theme's two roles that the screens name: an invalid file, a failure; a file that
// needs attention, a caution.
const QColor& dangerColor();
const QColor& warningColor();
// The translucent backdrop under an open dialog.
const QColor& backdropColor();
QString hex(const QColor& colour);

struct workspaceThemeValues {
  QPalette palette;
  QString styleSheet;
  QFont font;
};
// Built from constants; the application installs it once (Qt keeps it for every widget).
workspaceThemeValues workspaceTheme();
void applyWorkspaceTheme(QApplication& app);

// A line icon: one SVG document in the common form, drawn in whatever colour it is asked for.
class lineIcon {
 public:
  lineIcon() = default;
  explicit lineIcon(QByteArray svg) : svg_(std::move(svg)) {}
  QPixmap pixmap(int size, const QColor& colour, qreal devicePixelRatio = 1.0) const;
  QIcon icon(int size, const QColor& colour) const;

 private:
  QByteArray svg_;
};

// Wraps a drawing in the common opening and closing element; none when the result does not parse.
std::optional<lineIcon> outlineIcon(const char* drawing);

enum class iconName {
  folder,
  document,
  sliders,
  columns,
  check,
  shield,
  plus,
  arrow,
  download,
  edit,
  trash,
  close,
  warning,
  checkCircle,
  sidebar,
  search,
  refresh,
  count
};
const lineIcon& lineIconOf(iconName which);

struct navigationItem {
  QString label;
  iconName glyph;
};
const std::array<navigationItem, 4>& navigationItems();

// The PNG bytes embedded in the program and their decoded bitmap.
const QByteArray& appIconPNG();
const QPixmap& appIcon();

// Package start-up: the application icon, the colours, the line icons. Answers the message that
// must stop the program, or nothing.
std::optional<QString> loadTheme();

}  // namespace selvane::ui
