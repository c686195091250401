/*
 * Defines the workspace's look: cached colours, a palette, a font and a style sheet that
 * applyWorkspaceTheme installs on the application, plus line icons drawn from SVG fragments. Each
 * icon is a stroked 24 by 24 SVG whose colour stays the word currentColor until a pixmap is
 * rendered, so one icon can be drawn in any colour. loadTheme checks the embedded application icon
 * and a set of colours, then parses every drawing into the shared icon table. lineIconOf reads
 * that table, so it gives usable icons only after loadTheme has succeeded.
 */
#include "ui/theme.h"

#include <cmath>
#include <map>
#include <string>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QStyleFactory>
#include <QSvgRenderer>

#include "ui/widgets/page_parts.h"

namespace selvane::ui {
namespace {

// The text is copied into a std::string key, and try_emplace parses a colour only the first time
// that key is seen. References into a std::map stay valid when later keys are inserted, so the
// references handed out earlier never dangle. Text QColor cannot read still gets cached, as an
// invalid colour, which is what loadTheme checks for.
const QColor& parsed(const char* text) {
  // Colours are parsed once; callers keep the reference for the life of the process.
  static std::map<std::string, QColor> cache;
  auto [at, fresh] = cache.try_emplace(text);
  if (fresh) at->second = QColor(QString::fromLatin1(text));
  return at->second;
}

// The position of each fragment is the value of its iconName, because loadTheme stores drawing i
// in icons()[i] and lineIconOf indexes by the enum. The static_assert below checks only the count,
// not the order. Coordinates are in the 24 by 24 viewBox that outlineIcon wraps around them.
constexpr const char* drawings[] = {
    // folder
    R"(<path d="M3 7.5A1.5 1.5 0 0 1 4.5 6h4.2l2 2h8.8A1.5 1.5 0 0 1 21 9.5v8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z"/>)",
    // document
    R"(<path d="M6.5 3h7.5l4.5 4.5v12a1.5 1.5 0 0 1-1.5 1.5h-10.5A1.5 1.5 0 0 1 5 19.5v-15A1.5 1.5 0 0 1 6.5 3z"/><path d="M14 3v4.5h4.5"/><path d="M8.5 12h7M8.5 15h7M8.5 18h4.5"/>)",
    // sliders
    R"(<path d="M4 6h3M11 6h9M4 12h9M17 12h3M4 18h1M9 18h11"/><circle cx="9" cy="6" r="2"/><circle cx="15" cy="12" r="2"/><circle cx="7" cy="18" r="2"/>)",
    // columns
    R"(<rect x="3" y="4" width="18" height="16" rx="2.5"/><path d="M12 4v16M6 8.5h3M6 12h3M15 8.5h3M15 12h3"/>)",
    // check
    R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)",
    // shield
    R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.7-7 9.5-4-1.8-7-5.2-7-9.5V6z"/><path d="M9 12l2 2 4-4"/>)",
    // plus
    R"(<path d="M12 5v14M5 12h14"/>)",
    // arrow
    R"(<path d="M5 12h14M13 6l6 6-6 6"/>)",
    // download
    R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5"/><path d="M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14"/>)",
    // edit
    R"(<path d="M15.5 4.5l4 4L8.5 19.5H4.5v-4z"/><path d="M13.5 6.5l4 4"/>)",
    // trash
    R"(<path d="M4 7h16M9.5 7V4.5h5V7"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11v5.5M14 11v5.5"/>)",
    // close
    R"(<path d="M6 6l12 12M18 6L6 18"/>)",
    // warning
    R"(<path d="M12 4l9 15.5H3z"/><path d="M12 10v4.5M12 17.3v.1"/>)",
    // checkCircle
    R"(<circle cx="12" cy="12" r="8.5"/><path d="M8.5 12.2l2.4 2.4 4.6-4.8"/>)",
    // sidebar
    R"(<rect x="3" y="4.5" width="18" height="15" rx="2.5"/><path d="M9 4.5v15"/>)",
    // search
    R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)",
    // refresh
    R"(<path d="M19.5 9A8 8 0 0 0 5 9.5"/><path d="M19.5 4.5V9H15"/><path d="M4.5 15A8 8 0 0 0 19 14.5"/><path d="M4.5 19.5V15H9"/>)",
};
static_assert(std::size(drawings) == static_cast<std::size_t>(iconName::count));

// The table is created on first use and starts as default lineIcons; only loadTheme fills it.
std::array<lineIcon, static_cast<std::size_t>(iconName::count)>& icons() {
  static std::array<lineIcon, static_cast<std::size_t>(iconName::count)> all;
  return all;
}

}  // namespace

// Each accessor returns the cached colour from parsed, so repeated calls share one QColor.
const QColor& inkColor() { return parsed("#20242b"); }
const QColor& mutedColor() { return parsed("#858b95"); }
const QColor& accentColor() { return parsed("#3974de"); }
const QColor& lineColor() { return parsed("#eceef2"); }
const QColor& sidebarColor() { return parsed("#f3f5f9"); }
const QColor& successColor() { return parsed("#36856c"); }
const QColor& dangerColor() { return parsed("#dc2626"); }
const QColor& warningColor() { return parsed("#d97706"); }
// Nine hex digits make QColor read the first byte as alpha, so this is the only translucent colour
// here.
const QColor& backdropColor() { return parsed("#5a0f172a"); }
// HexRgb writes #RRGGBB and drops alpha, so a translucent colour passed through here becomes
// opaque.
QString hex(const QColor& colour) { return colour.name(QColor::HexRgb); }

// Builds the palette, font and style sheet without touching the application. In the sheet, %1 to
// %8 are, in order: ink, accent, muted, sidebar, line, success, warning and danger, as the arg
// call at the end supplies them.
workspaceThemeValues workspaceTheme() {
  workspaceThemeValues t;
  QPalette& p = t.palette;
  const QColor white(0xff, 0xff, 0xff);
  // Accent with alpha 0x21 gives a light tint, so highlighted text can stay in ink rather than a
  // contrasting colour.
  QColor selection = accentColor();
  selection.setAlpha(0x21);
  for (auto role :
       {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase, QPalette::ToolTipBase}) {
    p.setColor(role, white);
  }
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
    p.setColor(role, inkColor());
  }
  p.setColor(QPalette::PlaceholderText, mutedColor());
  // Only the Disabled group is set to muted; the Active and Inactive groups keep ink from the loop
  // above.
  p.setColor(QPalette::Disabled, QPalette::WindowText, mutedColor());
  p.setColor(QPalette::Disabled, QPalette::Text, mutedColor());
  p.setColor(QPalette::Disabled, QPalette::ButtonText, mutedColor());
  p.setColor(QPalette::Highlight, selection);
  p.setColor(QPalette::HighlightedText, inkColor());
  p.setColor(QPalette::Link, accentColor());
  p.setColor(QPalette::Light, white);
  p.setColor(QPalette::Mid, QColor(0xe1, 0xe5, 0xec));
  p.setColor(QPalette::Dark, QColor(0xe1, 0xe5, 0xec));

  // A pixel size keeps the text 15 px high whatever the screen's logical DPI.
  t.font = QFont(QStringLiteral("Noto Sans CJK SC"));
  t.font.setPixelSize(15);

  // Roles by widget kind: buttons are "primary", "default", "plain", "smallIcon", "nav" or "tab".
  // An action button's min-height is its content's: with the padding and the border it makes the
  // button's 40 px. The style sheet makes a button at least that tall, so a taller sum would outgrow
  // the row laid out for 40 px and lose its lower edge.
  t.styleSheet = QStringLiteral(R"(
QWidget { color: %1; }
QToolTip { color: %1; background: #ffffff; border: 1px solid #e1e5ec; }
QPushButton[kind="default"], QPushButton[kind="primary"] {
  min-height: 22px; padding: 8px 16px; border-radius: 8px; border: 1px solid #e1e5ec; background: #ffffff; }
QPushButton[kind="default"]:hover { background: #f2f5fa; }
QPushButton[kind="default"]:pressed { background: #e8eef8; }
QPushButton[kind="primary"] { color: #ffffff; background: %2; border-color: %2; }
QPushButton[kind="primary"]:hover { background: #2d65cc; border-color: #2d65cc; }
QPushButton[kind="primary"]:pressed { background: #2155b6; border-color: #2155b6; }
QPushButton[kind="primary"]:disabled { background: #a9c1ee; border-color: #a9c1ee; }
QPushButton:disabled { color: %3; }
QPushButton[kind="plain"] { border: none; background: transparent; padding: 0px; text-align: left; }
QToolButton[kind="smallIcon"] { border: none; border-radius: 6px; background: transparent; padding: 0px; }
QToolButton[kind="smallIcon"]:hover { background: #e9edf4; }
QPushButton[kind="nav"] { border: none; border-radius: 8px; background: transparent; text-align: left; }
QPushButton[kind="nav"]:hover { background: #edf0f5; }
QPushButton[kind="nav"][current="true"] { background: #e6eaf1; }
QPushButton[kind="tab"] { border: none; border-bottom: 2px solid transparent; background: transparent;
  color: %3; font-size: 14px; padding: 0px; }
QPushButton[kind="tab"][current="true"] { color: %2; border-bottom-color: %2; }
QLabel[muted="true"] { color: %3; }
QLabel[tone="muted"] { color: %3; }
QLabel[tone="accent"] { color: %2; }
QLabel[tone="success"] { color: %6; }
QLabel[tone="warning"] { color: %7; }
QLabel[tone="danger"] { color: %8; }
QFrame[divider="true"] { background: %5; border: none; }
QLabel[imageBox="light"] { background: #f6f8fb; border-radius: 8px; color: %3; font-size: 11px; }
QLabel[imageBox="dark"] { background: #121722; border-radius: 8px; }
QFrame#sidebar { background: %4; border-right: 1px solid %5; }
QWidget#mainColumn, QWidget#pageArea { background: #ffffff; }
QFrame#topbar { background: #ffffff; }
QFrame#tabs { background: #ffffff; border-bottom: 1px solid %5; }
QFrame#bottomBar { background: #ffffff; border-top: 1px solid %5; }
QFrame#searchInput { background: #ffffff; border: 1px solid #e1e5ec; border-radius: 8px; }
QFrame#searchInput QLineEdit { border: none; background: transparent; font-size: 13px; padding: 0px; }
QFrame[strip="info"] { background: #f2f6fc; }
QFrame[strip="info"] QLabel { color: #647a9c; font-size: 13px; }
QFrame[strip="error"] { background: #fff4f3; }
QFrame[strip="error"] QLabel { color: #b3473c; font-size: 13px; }
QFrame#dialogPanel { background: #ffffff; border: 1px solid #e1e5ec; border-radius: 12px; }
QFrame#singleFileDialogPanel { background: #ffffff; border: 1px solid #e1e5ec; border-radius: 16px; }
QPlainTextEdit#singleFileValueBox { border: 1px solid #e1e5ec; border-radius: 8px; padding: 4px; }
QPlainTextEdit#singleFileValueBox[readOnly="true"] { background: #f6f8fb; }
QFrame#welcomeBadge { background: #f9fbfe; border: 1px solid #dce4ee; border-radius: 15px; }
QFrame#stepBar { background: %5; }
QPushButton#importFolders { border-radius: 11px; }
QPushButton#importFiles { font-size: 11px; color: %3; text-align: center; }
QPushButton#releaseNotes { font-size: 11px; color: %3; }
QWidget#dropHighlight { border: 2px solid %2; background: transparent; }
QWidget#fileInspector { border-left: 1px solid %5; }
QFrame#filesSearchRow { border-bottom: 1px solid %5; }
QTableView#fileTable { border: none; selection-background-color: #edf3fe; selection-color: %1; }
QTableView#fileTable QHeaderView::section { background: #ffffff; border: none; border-bottom: 1px solid %5;
  color: %3; font-size: 12px; padding: 6px 8px; }
QPlainTextEdit#fullValueBox { border: 1px solid #e1e5ec; border-radius: 8px; padding: 6px; }
QFrame#singleViewerTopbar { background: #ffffff; }
QFrame#singleImageCard, QFrame#singleTagArea { border: 1px solid %5; border-radius: 10px; }
QFrame#singleSummaryCard { background: #f7f9fc; border: none; border-radius: 10px; }
QPushButton#singleTagToggle { min-height: 0px; padding: 0px 12px; font-size: 12px; }
QFrame#largeImagePanel { background: #10151e; border: none; border-radius: 16px; }
QFrame#largeImagePanel QLabel#largeImageTitle { color: #ffffff; }
QFrame#largeImagePanel QToolButton[kind="smallIcon"]:hover { background: #232c3a; }
QWidget#largeImageArea { background: #05070b; }
)")
                     .arg(hex(inkColor()), hex(accentColor()), hex(mutedColor()), hex(sidebarColor()), hex(lineColor()),
                          hex(successColor()), hex(warningColor()), hex(dangerColor()));
  return t;
}

// When the Fusion style cannot be created, the application keeps its current style; the palette,
// font and sheet are applied either way.
void applyWorkspaceTheme(QApplication& app) {
  auto t = workspaceTheme();
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(t.palette);
  app.setFont(t.font);
  app.setStyleSheet(t.styleSheet);
}

// Every currentColor in the stored SVG becomes the colour's #RRGGBB. The square side is size times
// the ratio, rounded: size 16 at 1.5 gives 24 px. Setting the device pixel ratio afterwards makes
// that bitmap paint at 16 logical px. The transparent fill keeps the area outside the strokes
// empty.
QPixmap lineIcon::pixmap(int size, const QColor& colour, qreal devicePixelRatio) const {
  QByteArray coloured = svg_;
  coloured.replace("currentColor", hex(colour).toLatin1());
  QSvgRenderer renderer(coloured);
  const int side = static_cast<int>(std::lround(size * devicePixelRatio));
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, side, side));
  painter.end();
  out.setDevicePixelRatio(devicePixelRatio);
  return out;
}

// Holds a 1x and a 2x rendering, so size 20 gives 20 px and 40 px bitmaps and the icon can pick
// the one that suits the screen.
QIcon lineIcon::icon(int size, const QColor& colour) const {
  QIcon out;
  out.addPixmap(pixmap(size, colour, 1.0));
  out.addPixmap(pixmap(size, colour, 2.0));
  return out;
}

// Wraps a fragment in an SVG stroked 1.6 wide with round caps and joins, with no fill. Validity is
// tested on a copy that has a concrete colour, while the stored SVG keeps currentColor so that
// pixmap can recolour it on each call. Returns nullopt when the renderer rejects the document.
std::optional<lineIcon> outlineIcon(const char* drawing) {
  QByteArray svg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">)");
  svg += drawing;
  svg += "</svg>";
  QByteArray probe = svg;
  probe.replace("currentColor", "#000000");
  QSvgRenderer renderer(probe);
  if (!renderer.isValid()) return std::nullopt;
  return lineIcon(std::move(svg));
}

// There is no range check: which must be below iconName::count.
const lineIcon& lineIconOf(iconName which) { return icons()[static_cast<std::size_t>(which)]; }

// Four pages, in the order the navigation shows them, each with its icon.
const std::array<navigationItem, 4>& navigationItems() {
  static const std::array<navigationItem, 4> items = {{
      {QStringLiteral("文件"), iconName::document},
      {QStringLiteral("编辑规则"), iconName::sliders},
      {QStringLiteral("修改预览"), iconName::columns},
      {QStringLiteral("处理结果"), iconName::checkCircle},
  }};
  return items;
}

// Read once from the Qt resource. When the file cannot be opened the bytes stay empty, so appIcon
// stays null and loadTheme reports it.
const QByteArray& appIconPNG() {
  static const QByteArray bytes = [] {
    QFile file(QStringLiteral(":/selvane/app_icon.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

// The load is tried again on every call while the pixmap is still null, not only on the first
// call.
const QPixmap& appIcon() {
  static QPixmap bitmap;
  if (bitmap.isNull()) bitmap.loadFromData(appIconPNG(), "PNG");
  return bitmap;
}

// Returns a message for the first problem found, or nullopt when all checks pass. The test main
// prints that message and exits with 1.
std::optional<QString> loadTheme() {
  if (appIcon().isNull()) return QStringLiteral("embedded application icon is invalid");
  // Parsing these colours also caches them under the same keys the colour accessors use.
  for (const char* name : {"#20242b", "#858b95", "#3974de", "#eceef2", "#f3f5f9", "#36856c", "#5a0f172a"}) {
    if (!parsed(name).isValid()) return QStringLiteral("invalid colour %1").arg(QString::fromLatin1(name));
  }
  // Icons are stored in drawing order. If one drawing fails, the icons before it are already
  // stored and the ones after it stay default.
  for (std::size_t i = 0; i < std::size(drawings); ++i) {
    auto made = outlineIcon(drawings[i]);
    if (!made) return QStringLiteral("line icon %1 does not parse").arg(i);
    icons()[i] = std::move(*made);
  }
  return std::nullopt;
}

}  // namespace selvane::ui
