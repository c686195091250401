/*
 * Assembles the main window, all driven by one Workspace. It has a sidebar, a column of top bar,
 * tabs, message strips, an animated page area and a bottom bar, plus stacked dialog overlays.
 * Click handlers change the workspace and then call the shared changed callback. requestSync folds
 * these calls into one queued sync, which pushes state back into every part and shows, hides and
 * raises dialogs. PageArea picks one screen per slot from the scan, single-viewer and page fields
 * and cross-fades between them. URLs dropped on the row become byte-exact paths for importPaths,
 * and associated files are queued on the workspace and drained on sync.
 */
#include "ui/workspace_ui.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "identity.h"
#include "ui/bottom_bar.h"
#include "ui/output_preview_ui.h"
#include "ui/workspace_ui/preview_page.h"
#include "ui/workspace_ui/results_page.h"
#include "workspace/batch_run.h"

namespace selvane::ui {
namespace {

QString version() { return QString::fromLatin1(identity::version); }

// The layout is installed on owner as its layout. The default margins are all zero.
QHBoxLayout* hbox(QWidget* owner, int spacing, QMargins margins = {}) {
  auto* l = new QHBoxLayout(owner);
  l->setSpacing(spacing);
  l->setContentsMargins(margins);
  return l;
}

// A page whose real screen comes later: the empty state in its slot.
class placeholderPage final : public ScreenWidget {
 public:
  // Fills the page edge to edge with one empty panel that shows the glyph and title, with no
  // detail text.
  placeholderPage(iconName glyph, const QString& title, QWidget* parent) : ScreenWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(emptyPanel(glyph, title, QString(), this));
  }
};

}  // namespace

// Produces one byte string per URL, in order. A file URL with an empty or localhost host becomes
// its percent-decoded path. Any other URL keeps its encoded form.
std::vector<std::string> droppedPaths(const QList<QUrl>& urls) {
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    const bool local = url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
    // The path's percent escapes are the file name's bytes; QString would lose those that are not UTF-8.
    const QByteArray bytes =
        local ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()) : url.toEncoded();
    // The length is passed explicitly, so a decoded %00 byte stays in the string and does not cut
    // it short.
    paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return paths;
}

// Queues path on the workspace, brings the window forward and drains the queue at once. An empty
// path does nothing. A null window still updates the workspace and only skips the window steps.
void openAssociatedFile(Workspace& w, MainWindow* window, const std::string& path) {
  if (path.empty()) return;
  w.associatedFiles.push_back(path);
  if (window) {
    window->show();
    window->raise();
    window->activateWindow();
  }
  w.drainAssociatedFiles();
  // The sync is queued after the drain, so the window shows the result of the newly added file.
  if (window) window->requestSync();
}

// ---- sidebar --------------------------------------------------------------------------------------

NavButton::NavButton(const navigationItem& item, QWidget* parent) : QPushButton(parent) {
  setProperty("kind", "nav");
  setAccessibleName(QStringLiteral("导航：") + item.label);
  setFixedHeight(39);
  setCursor(Qt::PointingHandCursor);
  auto* row = hbox(this, 10, {10, 0, 10, 0});
  auto* glyph = new AnimatedIcon(item.glyph, 16, mutedColor(), this);
  // The icon ignores the mouse, so a press on it reaches the button.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(glyph);
  row->addWidget(textLabel(item.label, 14), 1);
  // The count label starts empty and hidden. show fills it only for pages that report a count.
  count_ = textLabel(QString(), 12, true);
  row->addWidget(count_);
}

// The current state goes into a style property, and the count badge shows only for a non-empty
// string, for example "12".
void NavButton::show(bool current, const QString& count) {
  setStyleProperty(this, "current", current);
  count_->setText(count);
  count_->setVisible(!count.isEmpty());
}

// Builds the fixed 248-pixel sidebar top to bottom: a 54-pixel strip with the collapse button, the
// logo and name, the two import buttons, the workspace heading and title, the four navigation
// buttons, a stretch, and the local-data note at the bottom.
Sidebar::Sidebar(Workspace& w, syncRequest changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("sidebar"));
  setFixedWidth(248);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 0, 16, 14);
  col->setSpacing(0);

  auto* drag = new QWidget(this);
  drag->setFixedHeight(54);
  auto* dragRow = hbox(drag, 0);
  dragRow->addStretch(1);
  collapse_ = smallIconButton(QStringLiteral("收起侧栏"), iconName::sidebar, drag);
  dragRow->addWidget(collapse_);
  col->addWidget(drag);

  auto* brand = new QWidget(this);
  auto* brandRow = hbox(brand, 10);
  auto* logo = new QLabel(brand);
  logo->setAccessibleName(QStringLiteral("Selvane 图标"));
  logo->setFixedSize(36, 36);
  logo->setScaledContents(true);
  logo->setPixmap(appIcon());
  brandRow->addWidget(logo);
  brandRow->addWidget(textLabel(QString::fromLatin1(identity::applicationName), 23, false, 650), 1);
  col->addWidget(brand);
  col->addSpacing(18);

  importFolders_ = new QPushButton(lineIconOf(iconName::plus).icon(16, inkColor()), QStringLiteral("导入文件夹"), this);
  importFolders_->setProperty("kind", "default");
  importFolders_->setAccessibleName(QStringLiteral("导入文件夹"));
  importFolders_->setFixedHeight(42);
  importFolders_->setStyleSheet(QStringLiteral("border-radius: 11px;"));
  col->addWidget(importFolders_);
  col->addSpacing(6);
  importFiles_ = plainButton(QStringLiteral("选择 DICOM 文件"), this);
  importFiles_->setText(QStringLiteral("或选择单个 / 多个文件"));
  importFiles_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1; text-align: center;").arg(hex(mutedColor())));
  col->addWidget(importFiles_, 0, Qt::AlignHCenter);
  col->addSpacing(22);

  auto* heading = new QWidget(this);
  auto* headingRow = hbox(heading, 6);
  headingRow->addWidget(textLabel(QStringLiteral("工作区"), 13, true), 1);
  headingRow->addWidget(new AnimatedIcon(iconName::folder, 14, mutedColor(), heading));
  col->addWidget(heading);
  col->addSpacing(8);

  auto* current = new QWidget(this);
  auto* currentRow = hbox(current, 8, {2, 4, 2, 4});
  currentRow->addWidget(new AnimatedIcon(iconName::folder, 16, accentColor(), current));
  title_ = textLabel(QString(), 14);
  title_->setTextFormat(Qt::PlainText);
  title_->setMinimumWidth(0);
  // An ignored horizontal policy with zero minimum lets the title shrink below its text width.
  // Long titles are elided in sync instead of stretching the fixed-width sidebar.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  currentRow->addWidget(title_, 1);
  demoTag_ = textLabel(QStringLiteral("演示"), 10, true);
  currentRow->addWidget(demoTag_);
  col->addWidget(current);
  col->addSpacing(14);

  for (std::size_t i = 0; i < nav_.size(); ++i) {
    nav_[i] = new NavButton(navigationItems()[i], this);
    col->addWidget(nav_[i]);
    // 3 pixels go between navigation buttons but not after the last one.
    if (i + 1 < nav_.size()) col->addSpacing(3);
    // The workspace is captured by reference and the callback by value. Button i selects page i,
    // then asks for a sync.
    connect(nav_[i], &QPushButton::clicked, this, [&w, changed, i] {
      w.selectPage(static_cast<int>(i));
      changed();
    });
  }
  col->addStretch(1);

  auto* note = new QWidget(this);
  auto* noteRow = hbox(note, 8);
  noteRow->addWidget(new AnimatedIcon(iconName::shield, 17, mutedColor(), note), 0, Qt::AlignTop);
  auto* noteText = new QVBoxLayout();
  noteText->setSpacing(2);
  noteText->addWidget(textLabel(QStringLiteral("数据留在本机"), 12, true));
  noteText->addWidget(textLabel(QStringLiteral("原路径保存前自动备份"), 11, true));
  noteRow->addLayout(noteText, 1);
  col->addWidget(note);

  connect(collapse_, &QToolButton::clicked, this, [&w, changed] {
    w.collapsed = true;
    changed();
  });
  // The argument tells importSources whether to pick folders (true, here) or single files (false,
  // below).
  connect(importFolders_, &QPushButton::clicked, this, [&w, changed] {
    w.importSources(true);
    changed();
  });
  connect(importFiles_, &QPushButton::clicked, this, [&w, changed] {
    w.importSources(false);
    changed();
  });
}

void Sidebar::sync(const Workspace& w) {
  const bool idle = w.busy.empty();
  importFolders_->setEnabled(idle);
  importFiles_->setEnabled(idle);
  const QString title = text(w.title());
  // The title is elided to the label's current width, and max(0, …) keeps a negative width out of
  // elidedText. The tooltip always carries the full title.
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, title_->width())));
  title_->setToolTip(title);
  demoTag_->setVisible(w.demo);
  for (std::size_t i = 0; i < nav_.size(); ++i) {
    QString count;
    // Only the first two buttons carry counts. Page 0 shows the scan's total once a scan exists,
    // and page 1 shows the rule count when rules exist, so three rules show "3".
    if (i == 0 && w.scan) count = QString::number(w.scan->Total);
    if (i == 1 && !w.rules.empty()) count = QString::number(w.rules.size());
    nav_[i]->show(w.page == static_cast<int>(i), count);
  }
}

// ---- top bar and tabs -----------------------------------------------------------------------------

TopBar::TopBar(Workspace& w, syncRequest changed, std::function<void()> askForUpdate, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("topbar"));
  setFixedHeight(54);
  auto* row = hbox(this, 13);
  expand_ = smallIconButton(QStringLiteral("展开侧栏"), iconName::sidebar, this);
  row->addWidget(expand_);
  title_ = textLabel(QString(), 15, false, 600);
  title_->setTextFormat(Qt::PlainText);
  row->addWidget(title_);
  auto* keep = new QWidget(this);
  auto* keepRow = hbox(keep, 5);
  keepRow->addWidget(new AnimatedIcon(iconName::shield, 13, mutedColor(), keep));
  keepRow->addWidget(textLabel(QStringLiteral("批量处理保留原文件"), 12, true));
  row->addWidget(keep);
  row->addStretch(1);
  // The update button starts with the bare label. sync adds the version and controls whether it
  // shows.
  update_ = smallIconButton(QStringLiteral("发现新版本"), iconName::download, this);
  row->addWidget(update_);
  releaseNotes_ = plainButton(QStringLiteral("更新说明"), this);
  releaseNotes_->setToolTip(QStringLiteral("查看版本更新说明"));
  releaseNotes_->setText(QStringLiteral("v%1 · 更新说明").arg(version()));
  releaseNotes_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(hex(mutedColor())));
  row->addWidget(releaseNotes_);

  connect(expand_, &QToolButton::clicked, this, [&w, changed] {
    w.collapsed = false;
    changed();
  });
  // This handler does not touch the workspace. It calls askForUpdate when one was given and asks
  // for a sync either way.
  connect(update_, &QToolButton::clicked, this, [askForUpdate, changed] {
    if (askForUpdate) askForUpdate();
    changed();
  });
  connect(releaseNotes_, &QPushButton::clicked, this, [&w, changed] {
    w.releaseNotesOpen = true;
    changed();
  });
}

void TopBar::sync(const Workspace& w) {
  // No title-bar insets here: the window is an ordinary decorated one.
  constexpr int leftInset = 0, rightInset = 0;
  // Collapsed, the left margin is 100, otherwise 30. The right margin is always 28.
  const int left = w.collapsed ? std::max(leftInset + 15, 100) : 30;
  layout()->setContentsMargins(left, 0, std::max(rightInset + 12, 28), 0);
  expand_->setVisible(w.collapsed);
  title_->setText(text(w.title()));
  update_->setVisible(w.updateAvailable);
  // The label is rebuilt on every sync. An empty updateVersion gives the bare label, and "2.0"
  // appends " v2.0".
  QString label = QStringLiteral("发现新版本");
  if (!w.updateVersion.empty()) label += QStringLiteral(" v") + text(w.updateVersion);
  update_->setLabel(label);
  // The icon spins exactly while an update is available, under the "available-update" key.
  update_->setSpinning(w.updateAvailable, QStringLiteral("available-update"));
}

Tabs::Tabs(Workspace& w, syncRequest changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("tabs"));
  setFixedHeight(39);
  auto* row = hbox(this, 26, {30, 0, 30, 0});
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    tabs_[i] = new QPushButton(navigationItems()[i].label, this);
    tabs_[i]->setProperty("kind", "tab");
    tabs_[i]->setAccessibleName(navigationItems()[i].label);
    tabs_[i]->setFixedHeight(39);
    tabs_[i]->setCursor(Qt::PointingHandCursor);
    row->addWidget(tabs_[i]);
    // Tab i selects page i, the same numbering the sidebar's navigation buttons use.
    connect(tabs_[i], &QPushButton::clicked, this, [&w, changed, i] {
      w.selectPage(static_cast<int>(i));
      changed();
    });
  }
  row->addStretch(1);
}

void Tabs::sync(const Workspace& w) {
  // The tab whose index equals w.page is styled as current. A page outside 0..3 marks none.
  for (std::size_t i = 0; i < tabs_.size(); ++i) setStyleProperty(tabs_[i], "current", w.page == static_cast<int>(i));
}

// ---- welcome page ---------------------------------------------------------------------------------

WelcomePage::WelcomePage(Workspace& w, syncRequest changed, std::function<void()> loadDemo, QWidget* parent)
    : ScreenWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setSpacing(18);
  col->addStretch(1);

  auto* badge = new QFrame(this);
  badge->setObjectName(QStringLiteral("welcomeBadge"));
  badge->setFixedSize(96, 112);
  auto* badgeCol = new QVBoxLayout(badge);
  badgeCol->addWidget(new AnimatedIcon(iconName::document, 46, accentColor(), badge), 0, Qt::AlignCenter);
  col->addWidget(badge, 0, Qt::AlignHCenter);
  col->addSpacing(18);

  auto* eyebrow = textLabel(QStringLiteral("DICOM，井然有序"), 12, true);
  QFont f = eyebrow->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  eyebrow->setFont(f);
  col->addWidget(eyebrow, 0, Qt::AlignHCenter);
  col->addWidget(textLabel(QStringLiteral("每一次修改，都清晰可见。"), 31, false, 600), 0, Qt::AlignHCenter);
  auto* body = new QLabel(this);
  body->setAlignment(Qt::AlignHCenter);
  body->setTextFormat(Qt::RichText);
  body->setText(QStringLiteral("<div style=\"line-height: 170%; font-size: 15px; color: %1;\">"
                               "拖入 DICOM 文件或文件夹，设置编辑规则。<br>先核对原值与新值，再将结果安全写入新目录。</div>")
                    .arg(hex(mutedColor())));
  col->addWidget(body, 0, Qt::AlignHCenter);

  col->addSpacing(14);
  auto* actions = new QWidget(this);
  auto* actionRow = hbox(actions, 12);
  chooseFolder_ = actionButton(QStringLiteral("选择 DICOM 文件夹"), iconName::folder, true, actions);
  demo_ = actionButton(QStringLiteral("体验合成演示"), iconName::arrow, false, actions);
  actionRow->addWidget(chooseFolder_);
  actionRow->addWidget(demo_);
  col->addWidget(actions, 0, Qt::AlignHCenter);

  col->addSpacing(36);
  auto* steps = new QWidget(this);
  auto* stepRow = hbox(steps, 18);
  const char* names[] = {"导入文件", "定义规则", "预览并写入"};
  for (int i = 0; i < 3; ++i) {
    if (i) {
      auto* bar = new QFrame(steps);
      bar->setFixedSize(34, 1);
      // The separator takes the theme's line colour as its background, since a bare QFrame draws
      // nothing.
      bar->setStyleSheet(QStringLiteral("background: %1;").arg(hex(lineColor())));
      stepRow->addWidget(bar, 0, Qt::AlignVCenter);
    }
    stepRow->addWidget(textLabel(QString::asprintf("%d  %s", i + 1, names[i]), 12, true));
  }
  col->addWidget(steps, 0, Qt::AlignHCenter);
  col->addStretch(1);

  connect(chooseFolder_, &QPushButton::clicked, this, [&w, changed] {
    w.importSources(true);
    changed();
  });
  // loadDemo may be empty. The sync request still runs so the page reflects any state change.
  connect(demo_, &QPushButton::clicked, this, [loadDemo, changed] {
    if (loadDemo) loadDemo();
    changed();
  });
}

void WelcomePage::sync(const Workspace& w) {
  chooseFolder_->setEnabled(w.busy.empty());
  demo_->setEnabled(w.busy.empty());
}

// ---- page area ------------------------------------------------------------------------------------

PageArea::PageArea(QWidget* parent) : QWidget(parent), leaving_(new QLabel(this)) {
  setObjectName(QStringLiteral("pageArea"));
  setMinimumSize(0, 0);
  // Ignored policies with a zero minimum let the area take whatever space the column gives. A
  // large screen's size hint therefore cannot push the window wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  leaving_->hide();
  leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // enter_ runs progress from 0 to 1 over 220 ms with a decelerating curve. Each value repositions
  // both layers, and finished forces exactly 1 so the end state does not depend on the last
  // animated value.
  enter_.setStartValue(0.0);
  enter_.setEndValue(1.0);
  enter_.setDuration(220);
  enter_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&enter_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
  connect(&enter_, &QVariantAnimation::finished, this, [this] { place(1.0); });
}

// Swapping in the same pointer does nothing. If the replaced screen is the one shown, shown_ is
// cleared before the delete so later syncs never touch a freed widget. A new screen is reparented
// and kept hidden until sync chooses it.
void PageArea::setScreen(slot which, ScreenWidget* screen) {
  if (screens_[which] == screen) return;
  if (shown_ == screens_[which]) shown_ = nullptr;
  delete screens_[which];
  screens_[which] = screen;
  if (screen) {
    screen->setParent(this);
    screen->hide();
  }
}

// The slot is picked in priority order: no scan gives welcome, the single viewer gives
// singleViewer, and page 0–3 gives files plus page. Anything else leaves slotCount, which means no
// screen. Only the chosen screen is synced.
void PageArea::sync(const Workspace& w) {
  slot which = slotCount;
  if (!w.scan) {
    which = welcome;
  } else if (w.singleViewer) {
    which = singleViewer;
  } else if (w.page >= 0 && w.page <= 3) {
    which = static_cast<slot>(files + w.page);
  }
  ScreenWidget* next = which == slotCount ? nullptr : screens_[which];
  if (next) next->sync(w);

  // The key changes whenever the page number or the single-viewer flag changes, so going from page
  // 1 to page 2 gives a different key and replays the entry animation.
  const QString key = QStringLiteral("workspace-page-%1-single-%2").arg(w.page).arg(w.singleViewer ? "true" : "false");
  const bool replay = key != key_;
  key_ = key;
  if (next == shown_ && !replay) return;

  // The outgoing screen is captured as a pixmap before it is hidden, so the snapshot can fade out
  // above the incoming screen. This happens only when an animation will play and the area is on
  // screen.
  if (replay && shown_ && isVisible()) {
    leaving_->setPixmap(shown_->grab());
    leaving_->resize(shown_->size());
    leaving_->show();
    leaving_->raise();
  }
  if (shown_ && shown_ != next) shown_->hide();
  shown_ = next;
  if (shown_) shown_->show();
  if (replay) {
    enter_.stop();
    enter_.start();
  }
  // With a replay the incoming screen starts at progress 0 and enter_ moves it. Otherwise it is
  // placed at once at full opacity.
  place(replay ? 0.0 : 1.0);
}

// A resize mid-animation re-places at the current progress, and at 1 otherwise, so the layers keep
// tracking the new size.
void PageArea::resizeEvent(QResizeEvent*) { place(animating() ? enter_.currentValue().toReal() : 1.0); }

void PageArea::place(qreal progress) {
  // The content rectangle is inset 26 pixels at left and right, 20 at the top and 16 at the
  // bottom.
  const QRect content = rect().adjusted(26, 20, -26, -16);
  const bool done = progress >= 1.0;
  if (shown_) {
    // The incoming screen sits 10·(1−progress) pixels low, rounded. At progress 0.5 it is 5 pixels
    // down, and at 1 it is in place.
    shown_->setGeometry(content.translated(0, static_cast<int>(10 * (1 - progress) + 0.5)));
    if (done) {
      // Once done, the opacity effect is removed, so a settled screen paints without one.
      // Mid-animation an effect is created on first need and reused.
      shown_->setGraphicsEffect(nullptr);
    } else {
      auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shown_->graphicsEffect());
      if (!fade) {
        fade = new QGraphicsOpacityEffect(shown_);
        shown_->setGraphicsEffect(fade);
      }
      fade->setOpacity(progress);
    }
  }
  if (done) {
    leaving_->hide();
    leaving_->setGraphicsEffect(nullptr);
    // At the end the snapshot is hidden and its pixmap cleared, so the grabbed image is not kept.
    leaving_->clear();
  } else if (leaving_->isVisible()) {
    // The leaving snapshot rises by 6·progress pixels, rounded, and fades to 1−progress. At 0.5 it
    // is 3 pixels up at half opacity.
    leaving_->move(content.topLeft() - QPoint(0, static_cast<int>(6 * progress + 0.5)));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(leaving_->graphicsEffect());
    if (!fade) {
      fade = new QGraphicsOpacityEffect(leaving_);
      leaving_->setGraphicsEffect(fade);
    }
    fade->setOpacity(1 - progress);
  }
}

// ---- dialogs --------------------------------------------------------------------------------------

DialogOverlay::DialogOverlay(QWidget* content, bool closesItself, QWidget* parent)
    : QWidget(parent), panel_(new QFrame(this)), closesItself_(closesItself) {
  // Strong focus lets sync hand focus to the top overlay.
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(QStringLiteral("dialogPanel"));
  auto* col = new QVBoxLayout(panel_);
  col->setContentsMargins(24, 24, 24, 24);
  content->setParent(panel_);
  col->addWidget(content);
  // The panel starts at 560×360. resizeEvent only shrinks and centres it.
  panel_->resize(560, 360);
  // Overlays start hidden. sync shows them when their open test passes.
  hide();
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Dims everything under the overlay with a translucent dark fill at alpha 90 of 255.
  p.fillRect(rect(), QColor(15, 23, 42, 90));
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  // A press outside the panel asks to close, unless the dialog closes itself. Every press is
  // accepted, so clicks never pass through to the widgets beneath.
  if (!closesItself_ && !panel_->geometry().contains(event->position().toPoint())) emit closeRequested();
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape goes up to the window, which closes the dialog on top.
  QWidget::keyPressEvent(event);
}

void DialogOverlay::resizeEvent(QResizeEvent*) {
  // The panel keeps its size but is clipped to the overlay, then centred. In a 1000×700 overlay
  // the 560×360 panel lands at (220, 170).
  const QSize s = panel_->size().boundedTo(size());
  panel_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

// ---- the window -----------------------------------------------------------------------------------

MainWindow::MainWindow(Workspace& w, std::function<void()> loadDemo, std::function<void()> askForUpdate)
    : w_(w) {
  setWindowTitle(QString::fromLatin1(identity::applicationName));
  resize(1440, 920);
  setMinimumSize(1100, 760);
  // Every part gets this callback. It only queues a sync, so many changes within one event lead to
  // one sync.
  const syncRequest changed = [this] { requestSync(); };

  root_ = new QWidget(this);
  // root_ is filtered so its resizes can size the row, highlight and overlays by hand. These are
  // placed by geometry, not by a layout.
  root_->installEventFilter(this);
  setCentralWidget(root_);

  row_ = new QWidget(root_);
  row_->setAccessibleName(QStringLiteral("DICOM 拖入区域"));
  // Drops are accepted on the row, and eventFilter handles all drag events for it.
  row_->setAcceptDrops(true);
  row_->installEventFilter(this);
  auto* rowLayout = hbox(row_, 0);
  sidebar_ = new Sidebar(w_, changed, row_);
  rowLayout->addWidget(sidebar_);

  auto* column = new QWidget(row_);
  column->setObjectName(QStringLiteral("mainColumn"));
  column->setAttribute(Qt::WA_StyledBackground);
  column->setMinimumWidth(0);
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // This empty 54-pixel frame stands in for the top bar while the single viewer is shown.
  singleTopbar_ = new QFrame(column);
  singleTopbar_->setFixedHeight(54);
  col->addWidget(singleTopbar_);
  topbar_ = new TopBar(w_, changed, std::move(askForUpdate), column);
  col->addWidget(topbar_);
  tabs_ = new Tabs(w_, changed, column);
  col->addWidget(tabs_);
  error_ = new MessageStrip(true, column);
  col->addWidget(error_);
  demoStrip_ = new MessageStrip(false, column);
  demoStrip_->setText(QStringLiteral("合成演示：未读取患者文件，安全写入已停用。"));
  col->addWidget(demoStrip_);
  pages_ = new PageArea(column);
  col->addWidget(pages_, 1);
  // The bottom bar's two callbacks run preview and execute on the same workspace.
  bottom_ = new BottomBar(
      w_, changed, [this] { runPreview(w_); }, [this] { runExecute(w_); }, column);
  col->addWidget(bottom_);
  rowLayout->addWidget(column, 1);

  pages_->setScreen(PageArea::welcome, new WelcomePage(w_, changed, std::move(loadDemo), pages_));
  const auto& nav = navigationItems();
  // Slots files through files+3 get one placeholder each, titled and iconed from the matching
  // navigation item.
  for (int i = 0; i < 4; ++i) {
    pages_->setScreen(static_cast<PageArea::slot>(PageArea::files + i), new placeholderPage(nav[static_cast<std::size_t>(i)].glyph, nav[static_cast<std::size_t>(i)].label, pages_));
  }
  pages_->setScreen(PageArea::previewPage, new PreviewPage(w_, changed, pages_));
  pages_->setScreen(PageArea::results, new ResultsPage(w_, changed, new OutputTagsPage(w_, changed, nullptr), pages_));
  pages_->setScreen(PageArea::singleViewer, new placeholderPage(iconName::document, QStringLiteral("单文件查看"), pages_));

  // The highlight covers all of root_ above the row and ignores the mouse. It is shown only while
  // an acceptable drag is over the row.
  highlight_ = new QWidget(root_);
  highlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
  highlight_->setObjectName(QStringLiteral("dropHighlight"));
  highlight_->setStyleSheet(QStringLiteral("#dropHighlight { border: 2px solid %1; background: transparent; }").arg(hex(accentColor())));
  highlight_->hide();

  // Later dialogs lie above earlier ones.
  const struct {
    const char* title;
    iconName glyph;
    bool closesItself;
    std::function<bool(const Workspace&)> open;
    std::function<void(Workspace&)> close;
  } dialogs[dialogCount] = {
      {"编辑规则", iconName::sliders, false, [](const Workspace& s) { return s.ruleOpen; }, [](Workspace& s) { s.ruleOpen = false; }},
      {"更新说明", iconName::document, false, [](const Workspace& s) { return s.releaseNotesOpen; }, [](Workspace& s) { s.releaseNotesOpen = false; }},
      {"完整值", iconName::document, false, [](const Workspace& s) { return s.fullTag.open; }, [](Workspace& s) { s.fullTag.open = false; }},
      {"编辑文件", iconName::edit, true, [](const Workspace& s) { return s.singleEdit.active(); }, {}},
      {"图像", iconName::document, false, [](const Workspace& s) { return s.singleImageOpen; }, [](Workspace& s) { s.singleImageOpen = false; }},
  };
  // Each dialog gets an overlay on root_ with an empty panel. Array order is stacking order,
  // because sync raises open overlays in sequence. Only dialogs with a close function listen to
  // closeRequested, which leaves the file-editing one, closing itself, without a handler.
  for (int i = 0; i < dialogCount; ++i) {
    const auto& d = dialogs[i];
    auto* overlay = new DialogOverlay(emptyPanel(d.glyph, QString::fromUtf8(d.title), QString()), d.closesItself, root_);
    dialogs_[static_cast<std::size_t>(i)] = {overlay, d.open, d.close};
    if (d.close) {
      // close is copied into the lambda, so the handler does not depend on the local array, which
      // ends with the constructor.
      connect(overlay, &DialogOverlay::closeRequested, this, [this, close = d.close] {
        close(w_);
        requestSync();
      });
    }
  }
  // The overlays must exist before layoutRoot sizes them. The first sync runs directly, not
  // queued, so the window opens consistent.
  layoutRoot();
  sync();
}

// The first request queues one sync on the event loop, and later requests before it runs are
// dropped. sync clears the flag first, so a request made during sync queues another.
void MainWindow::requestSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

void MainWindow::sync() {
  syncQueued_ = false;
  // Associated files are drained first, so anything they change shows in this same pass.
  w_.drainAssociatedFiles();

  // While a single edit is active, the whole row is disabled. The overlays are children of root_,
  // not the row, so they stay usable.
  row_->setEnabled(!w_.singleEdit.active());
  sidebar_->setVisible(!w_.singleViewer && !w_.collapsed);
  // isVisibleTo(row_) reads the flag just set even when the window is not yet shown, so a hidden
  // sidebar is not synced.
  if (sidebar_->isVisibleTo(row_)) sidebar_->sync(w_);
  singleTopbar_->setVisible(w_.singleViewer);
  topbar_->setVisible(!w_.singleViewer);
  tabs_->setVisible(!w_.singleViewer);
  topbar_->sync(w_);
  tabs_->sync(w_);
  error_->setVisible(!w_.err.empty());
  error_->setText(text(w_.err));
  demoStrip_->setVisible(w_.demo);
  pages_->sync(w_);
  bottom_->setVisible(!w_.singleViewer);
  bottom_->sync(w_);

  // Walking in array order and raising every open overlay leaves the last open one on top, and top
  // remembers it. A newly opened overlay first takes root_'s full rectangle.
  DialogOverlay* top = nullptr;
  for (auto& d : dialogs_) {
    const bool open = d.open(w_);
    if (open && !d.overlay->isVisible()) {
      d.overlay->setGeometry(root_->rect());
      d.overlay->show();
    } else if (!open && d.overlay->isVisible()) {
      d.overlay->hide();
    }
    if (open) {
      d.overlay->raise();
      top = d.overlay;
    }
  }
  // Focus moves to the top overlay unless it already lies inside it, so typing goes to the front
  // dialog.
  if (top && !top->isAncestorOf(QApplication::focusWidget())) top->setFocus(Qt::OtherFocusReason);
  // If imports become impossible during a drag, the highlight is dropped at once.
  if (dragging_ && !w_.canImportSources()) showDragHighlight(false);
}

// Other keys go to QMainWindow. Escape walks the dialogs from the top down and acts only on the
// first open one.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  for (auto d = dialogs_.rbegin(); d != dialogs_.rend(); ++d) {
    if (!d->open(w_)) continue;
    // The dialog on top decides; one that closes itself keeps those below open too.
    if (d->close) {
      d->close(w_);
      requestSync();
    }
    // The loop stops at the top open dialog whether or not it could be closed, so a self-closing
    // dialog also shields those under it.
    break;
  }
  // Escape is consumed even when no dialog is open.
  event->accept();
}

// The row, the highlight and every overlay all fill root_'s full rectangle. This runs on each
// root_ resize through the event filter.
void MainWindow::layoutRoot() {
  const QRect all = root_->rect();
  row_->setGeometry(all);
  highlight_->setGeometry(all);
  for (auto& d : dialogs_) d.overlay->setGeometry(all);
}

void MainWindow::showDragHighlight(bool on) {
  dragging_ = on;
  highlight_->setVisible(on);
  // Raising puts the highlight above the row on each show, though dialogs opened later can still
  // go above it.
  if (on) highlight_->raise();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A root_ resize relays out and then falls through. Only events on row_ get drag and drop
  // handling.
  if (watched == root_ && event->type() == QEvent::Resize) layoutRoot();
  if (watched != row_) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // A drag is accepted only when the workspace can import and the data carries URLs. The
      // highlight mirrors the decision on each enter and move.
      if (w_.canImportSources() && drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        showDragHighlight(true);
      } else {
        drag->ignore();
        showDragHighlight(false);
      }
      return true;
    }
    case QEvent::DragLeave:
      showDragHighlight(false);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // The highlight clears on every drop, accepted or not.
      showDragHighlight(false);
      if (!w_.canImportSources() || !drop->mimeData()->hasUrls()) {
        drop->ignore();
        return true;
      }
      const auto paths = droppedPaths(drop->mimeData()->urls());
      // The drop is accepted even if no paths result. importPaths runs only with at least one
      // path, and a sync is requested in either case.
      drop->acceptProposedAction();
      if (!paths.empty()) w_.importPaths(paths);
      requestSync();
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

}  // namespace selvane::ui
