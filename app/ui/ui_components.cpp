#include "ui/ui_components.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/keyboard_focus.h"
#include "ui/row_focus.h"
#include "workspace/search.h"

namespace selvane::ui {
namespace {

QPixmap turned(const QPixmap& source, qreal degrees) {
  if (degrees == 0) return source;
  QPixmap out(source.size());
  out.setDevicePixelRatio(source.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF logical = QSizeF(source.size()) / source.devicePixelRatio();
  p.translate(logical.width() / 2, logical.height() / 2);
  p.rotate(degrees);
  p.translate(-logical.width() / 2, -logical.height() / 2);
  p.drawPixmap(0, 0, source);
  return out;
}

QIcon turnedIcon(iconName glyph, int size, const QColor& colour, qreal degrees) {
  QIcon out;
  for (qreal ratio : {1.0, 2.0}) out.addPixmap(turned(lineIconOf(glyph).pixmap(size, colour, ratio), degrees));
  return out;
}

// A select or searchable combo box as a screen reader meets it: its label as its name, the shown
// choice as its value, the list of choices (for a searchable box, of what typing offers) and the
// text input as its children, and the action that opens the list.
//
// A plain select has no text input of its own; over AT-SPI a screen reader reads a closed combo
// box's value from its text, so the box answers its shown choice as a text of its own, the whole
// of it selected (the shown choice is the selection), which is also how a screen reader tells a
// new choice put in from other text changes.
class comboAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit comboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface && !box()->isEditable()) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    const bool whole = selectionIndex == 0 && selectionCount() == 1;
    *startOffset = 0;
    *endOffset = whole ? characterCount() : 0;
  }
  int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString shown = box()->currentText();
    if (startOffset < 0 || endOffset < startOffset) return {};
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

  QString text(QAccessible::Text t) const override {
    QString value = box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
    if (t == QAccessible::Value) return value;
    if (t == QAccessible::Name) return box()->accessibleName().isEmpty() ? value : box()->accessibleName();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return box()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(choices());
    if (index == 1 && box()->lineEdit()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == choices()) return 0;
    if (box()->lineEdit() && child->object() == box()->lineEdit()) return 1;
    return -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = choices()->isVisible();
    s.editable = box()->isEditable();
    return s;
  }
  QStringList actionNames() const override { return QStringList{showMenuAction()} << QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    if (choices()->isVisible()) {
      box()->hidePopup();
    } else {
      box()->showPopup();
    }
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
  // Typing in a searchable box offers its choices in the completer's list, not in the box's own.
  QAbstractItemView* choices() const {
    if (box()->isEditable() && box()->completer() && box()->completer()->popup()) return box()->completer()->popup();
    return box()->view();
  }
};

// Watches a table and its viewport for the copy shortcut and the row menu: a right click opens the
// menu of the row under the pointer; the menu key and Shift+F10, as elsewhere on the desktop, that
// of the current row, below the row's current cell.
class copyFilter final : public QObject {
 public:
  copyFilter(QAbstractItemView* view, std::function<void(const QModelIndex&)> copy,
             std::function<std::vector<rowAction>(const QModelIndex&)> menu)
      : QObject(view), view_(view), copy_(std::move(copy)), menu_(std::move(menu)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's type first: while the view is taken down, it is no longer a scroll area.
    if (event->type() == QEvent::KeyPress && watched == view_) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy)) {
        copy_(view_->currentIndex());
        return true;
      }
      if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) return openForCurrent();
    }
    if (event->type() == QEvent::ContextMenu) {
      const auto* asked = static_cast<QContextMenuEvent*>(event);
      if (watched == view_ && asked->reason() == QContextMenuEvent::Keyboard) return openForCurrent();
      if (watched == view_->viewport()) return open(view_->indexAt(asked->pos()), asked->globalPos());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool openForCurrent() {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return false;
    view_->scrollTo(current);
    const QRect cell = view_->visualRect(current);
    return open(current, view_->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom())), true);
  }
  bool open(const QModelIndex& at, const QPoint& where, bool fromKeyboard = false) {
    const std::vector<rowAction> offered = menu_(at);
    if (offered.empty()) return false;
    QMenu actions(view_);
    for (const rowAction& a : offered) actions.addAction(a.label);
    // Opened from the keyboard, it starts on its first action, which a screen reader says.
    if (fromKeyboard) {
      QTimer::singleShot(0, &actions, [&actions] {
        if (!actions.activeAction()) actions.setActiveAction(actions.actions().value(0));
      });
    }
    QAction* chosen = actions.exec(where);
    const auto index = actions.actions().indexOf(chosen);
    if (chosen && index >= 0) offered[static_cast<std::size_t>(index)].run();
    return true;
  }

 private:
  QAbstractItemView* view_;
  std::function<void(const QModelIndex&)> copy_;
  std::function<std::vector<rowAction>(const QModelIndex&)> menu_;
};

QAccessibleInterface* comboAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(Select::staticMetaObject.className()) ||
      className == QLatin1String(SearchableCombo::staticMetaObject.className())) {
    return new comboAccessible(static_cast<QComboBox*>(object));
  }
  return nullptr;
}

// A message to be heard when it comes: a notification named by its text.
class alertAccessible final : public QAccessibleWidget {
 public:
  explicit alertAccessible(AlertLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString named = widget()->accessibleName();
      return named.isEmpty() ? static_cast<QLabel*>(widget())->text() : named;
    }
    return QAccessibleWidget::text(t);
  }
};

// A one-line field reached by Tab selects its text as it takes the focus, and so tells a caret and
// a selection before Qt tells the focus. The field takes such a focus as a plain one (no caret
// moved), and selects its text once the focus has been told.
class focusFirstFilter final : public QObject {
 public:
  explicit focusFirstFilter(QLineEdit* input) : QObject(input), input_(input) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != input_ || event->type() != QEvent::FocusIn) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason) {
      return false;
    }
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(input_, &plain);
    if (!input_->text().isEmpty()) {
      QMetaObject::invokeMethod(
          input_,
          [input = input_] {
            if (input->hasFocus()) input->selectAll();
          },
          Qt::QueuedConnection);
    }
    return true;
  }

 private:
  QLineEdit* input_;
};

// The window's focus leaving for a popup's keyboard grab, and coming back as the grab ends.
class popupGrabQuieter final : public QObject {
 public:
  explicit popupGrabQuieter(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) || !event->spontaneous()) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->type() == Qt::Popup) return false;
    // The application changes its active window only after the window is told; a window that is
    // the active one while a popup is open, or again as the popup's grab ends, has not changed.
    const QWidget* active = QApplication::activeWindow();
    if (!active || active->windowHandle() != window) return false;
    if (event->type() == QEvent::FocusOut) return QApplication::activePopupWidget() != nullptr;
    return true;
  }
};

QAccessibleInterface* alertAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(AlertLabel::staticMetaObject.className())) {
    return new alertAccessible(static_cast<AlertLabel*>(object));
  }
  return nullptr;
}

// A button of a PageTabList: a page tab, selected (and checked) while its page is shown, pressed
// as a button.
class pageTabAccessible final : public QAccessibleWidget {
 public:
  explicit pageTabAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    s.selectable = true;
    s.selected = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (button()->isEnabled()) button()->animateClick();
  }
};

constexpr const char* pageTabProperty = "selvanePageTab";

QAccessibleInterface* pageTabAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(PageTabList::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
  }
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (button && button->property(pageTabProperty).toBool()) return new pageTabAccessible(button);
  return nullptr;
}

// A group's buttons: the checkable, exclusive buttons beside this one.
QList<QAbstractButton*> groupOf(const QAbstractButton* button) {
  QList<QAbstractButton*> group;
  if (!button->parentWidget()) return group;
  for (QObject* child : button->parentWidget()->children()) {
    auto* other = qobject_cast<QAbstractButton*>(child);
    if (other && other->isCheckable() && other->autoExclusive()) group.push_back(other);
  }
  return group;
}

void setTabStop(QAbstractButton* button, bool stop) {
  const Qt::FocusPolicy now = button->focusPolicy();
  const auto wanted = static_cast<Qt::FocusPolicy>(stop ? (now | Qt::TabFocus) : (now & ~Qt::TabFocus));
  if (wanted != now) button->setFocusPolicy(wanted);
}

}  // namespace

QString text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }
std::string bytes(const QString& t) { return t.toStdString(); }

std::string shortValue(std::string_view value) { return value.empty() ? std::string("空值") : std::string(value); }

std::string readableBytes(std::int64_t count) {
  char out[64];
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
      const bool wordStarts =
          before.isLower() || (before.isUpper() && i + 1 < keyword.size() && keyword[i + 1].isLower());
      if (wordStarts) out += QChar(0x200b);
    }
    out += c;
  }
  return out;
}

spinner::spinner(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("spinner"));
  animation_.setStartValue(0.0);
  animation_.setEndValue(360.0);
  animation_.setDuration(900);
  animation_.setLoopCount(-1);
  animation_.setEasingCurve(QEasingCurve::Linear);
  connect(&animation_, &QVariantAnimation::valueChanged, this, &spinner::turned);
}

void spinner::set(bool spinning, const QString& key) {
  if (key != key_) {
    // Another key is another animation: it starts from its own beginning.
    key_ = key;
    animation_.stop();
  }
  if (spinning == spinning_ && (animation_.state() == QAbstractAnimation::Running) == spinning) return;
  spinning_ = spinning;
  if (spinning) {
    animation_.start();
  } else {
    animation_.stop();
  }
  emit turned();
}

qreal spinner::angle() const { return spinning_ ? animation_.currentValue().toReal() : 0.0; }

AnimatedIcon::AnimatedIcon(iconName glyph, int size, QColor colour, QWidget* parent)
    : QLabel(parent), glyph_(glyph), size_(size), colour_(colour), spin_(this) {
  setFixedSize(size, size);
  setAlignment(Qt::AlignCenter);
  connect(&spin_, &spinner::turned, this, &AnimatedIcon::redraw);
  redraw();
}

void AnimatedIcon::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void AnimatedIcon::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  redraw();
}

void AnimatedIcon::redraw() {
  setPixmap(turned(lineIconOf(glyph_).pixmap(size_, colour_, devicePixelRatioF()), spin_.angle()));
}

ActionButton::ActionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent)
    : QPushButton(label, parent), glyph_(glyph), primary_(primary), spin_(this) {
  pressButtonsOnReturn();
  setProperty("kind", primary ? "primary" : "default");
  setAccessibleName(label);
  setFixedHeight(40);
  setIconSize(QSize(17, 17));
  setCursor(Qt::PointingHandCursor);
  connect(&spin_, &spinner::turned, this, &ActionButton::redraw);
  redraw();
}

void ActionButton::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void ActionButton::setPrimary(bool primary) {
  if (primary == primary_) return;
  primary_ = primary;
  setStyleProperty(this, "kind", primary ? "primary" : "default");
  redraw();
}

void ActionButton::redraw() {
  if (!glyph_) return;
  setIcon(turnedIcon(*glyph_, 17, primary_ ? QColor(Qt::white) : inkColor(), spin_.angle()));
}

SmallIconButton::SmallIconButton(const QString& label, iconName glyph, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), spin_(this) {
  pressButtonsOnReturn();
  setProperty("kind", "smallIcon");
  setFixedSize(30, 30);
  setIconSize(QSize(16, 16));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setLabel(label);
  connect(&spin_, &spinner::turned, this, &SmallIconButton::redraw);
  redraw();
}

void SmallIconButton::setLabel(const QString& label) {
  // Called from every sync: an unchanged label sends no accessibility or tooltip event.
  if (label == accessibleName() && label == toolTip()) return;
  setAccessibleName(label);
  setToolTip(label);
}

void SmallIconButton::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void SmallIconButton::redraw() { setIcon(turnedIcon(glyph_, 16, mutedColor(), spin_.angle())); }

ActionButton* actionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent) {
  return new ActionButton(label, glyph, primary, parent);
}

SmallIconButton* smallIconButton(const QString& label, iconName glyph, QWidget* parent) {
  return new SmallIconButton(label, glyph, parent);
}

QPushButton* plainButton(const QString& accessibleLabel, QWidget* parent) {
  pressButtonsOnReturn();
  auto* b = new QPushButton(parent);
  b->setProperty("kind", "plain");
  b->setAccessibleName(accessibleLabel);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  return b;
}

QLabel* textLabel(const QString& content, labelStyle style, QWidget* parent) {
  auto* l = new QLabel(content, parent);
  QFont f = l->font();
  f.setPixelSize(style.pixelSize);
  f.setWeight(static_cast<QFont::Weight>(style.weight));
  l->setFont(f);
  if (style.muted) l->setProperty("muted", true);
  // Clicks on a label inside a button reach the button.
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

QLabel* selectableLabel(const QString& content, int pixelSize, QWidget* parent, int weight) {
  QLabel* l = textLabel(content, labelStyle{pixelSize, false, weight}, parent);
  l->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return l;
}

ElidedLabel::ElidedLabel(int pixelSize, bool muted, int weight, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode) {
  QFont f = font();
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  setFont(f);
  if (muted) setProperty("muted", true);
  setTextFormat(Qt::PlainText);
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& full) {
  QString line = full;
  if (lineBreaksAsBlanks_)
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  if (line == full_ && !text().isEmpty()) return;
  const bool changed = line != full_;
  full_ = line;
  if (speaks_) {
    setToolTip(full_);
    setAccessibleName(full_);
  }
  if (changed && sizedByText_) updateGeometry();
  elide();
}

void ElidedLabel::setSpeaksForItself(bool speaks) {
  if (speaks == speaks_) return;
  speaks_ = speaks;
  setAttribute(Qt::WA_TransparentForMouseEvents, !speaks);
  setToolTip(speaks ? full_ : QString());
  setAccessibleName(speaks ? full_ : QString());
}

void ElidedLabel::setSizedByText(bool sized) {
  sizedByText_ = sized;
  if (sized) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  } else {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  updateGeometry();
}

void ElidedLabel::setLineBreaksAsBlanks(bool blanks) {
  lineBreaksAsBlanks_ = blanks;
  setFullText(full_);
}

QSize ElidedLabel::sizeHint() const {
  if (!sizedByText_) return QLabel::sizeHint();
  return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  if (!sizedByText_) return QLabel::minimumSizeHint();
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, width()));
  if (text() != shown) setText(shown);
}

void setTone(QLabel* label, const char* tone) { setStyleProperty(label, "tone", QString::fromLatin1(tone)); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  line->setFixedHeight(1);
  return line;
}

QWidget* sectionTitle(const QString& eyebrow, const QString& title, const QString& description, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(7);
  auto* eyebrowLabel = textLabel(eyebrow, mutedText(10));
  QFont f = eyebrowLabel->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
  eyebrowLabel->setFont(f);
  col->addWidget(eyebrowLabel);
  col->addWidget(textLabel(title, strongText(27)));
  col->addWidget(textLabel(description, mutedText(14)));
  return w;
}

AlertLabel::AlertLabel(int pixelSize, QWidget* parent) : QLabel(parent) {
  installAccessibleFactory(alertAccessibleOf);
  if (pixelSize > 0) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
  }
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);  // a message can be gone back to with Tab
  QLabel::setVisible(false);        // nothing to say yet
}

void AlertLabel::setVisible(bool visible) {
  wanted_ = visible;
  QLabel::setVisible(visible && !text().isEmpty());
}

void AlertLabel::setMessage(const QString& message) {
  if (message == text()) return;
  setTextQuietly(message);
  if (!message.isEmpty()) announce();
}

void AlertLabel::setTextQuietly(const QString& message) {
  if (message != text()) setText(message);
  // Shown by its text, so that its showing tells the new one; hidden before it is empty.
  if (isHidden() != (!wanted_ || message.isEmpty())) QLabel::setVisible(wanted_ && !message.isEmpty());
}

void AlertLabel::announce() {
  if (isVisible()) {
    alert(false);
  } else {
    pending_ = true;
  }
}

void AlertLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  justShown_ = true;
  QTimer::singleShot(0, this, [this] { justShown_ = false; });
  if (std::exchange(pending_, false)) alert(true);
}

void AlertLabel::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  pending_ = false;
}

void AlertLabel::alert(bool shownNow) {
  if (text().isEmpty()) return;
  QAccessibleEvent name(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  // AT-SPI has no alert event: a screen reader speaks a notification when it comes to be shown, so
  // a new text in a shown one is told as showing again. A widget shown in this turn has told it
  // already (the reader asks for its name after the turn), and the new name of what holds the
  // keyboard is spoken as it changes.
  const bool toldByShowing = std::exchange(justShown_, false);
  if (!shownNow && !toldByShowing && !hasFocus()) {
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
  QAccessibleEvent raised(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&raised);
}

MessageStrip::MessageStrip(bool error, QWidget* parent) : QFrame(parent) {
  setProperty("strip", error ? "error" : "info");
  const QColor foreground = error ? QColor(0xb3, 0x47, 0x3c) : QColor(0x64, 0x7a, 0x9c);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(10);
  icon_ = new AnimatedIcon(iconName::warning, 16, foreground, this);
  if (error) {
    alert_ = new AlertLabel(0, this);  // the style sheet sizes a strip's text
    label_ = alert_;
  } else {
    label_ = new QLabel(this);
  }
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 1, Qt::AlignVCenter);
}

void MessageStrip::setText(const QString& t) {
  if (alert_) {
    alert_->setMessage(t);
  } else if (label_->text() != t) {
    label_->setText(t);
  }
}
QString MessageStrip::text() const { return label_->text(); }

SearchInput::SearchInput(const QString& label, const QString& placeholder, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("searchInput"));
  setFixedHeight(36);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 2, 4, 2);
  row->setSpacing(8);
  row->addWidget(new AnimatedIcon(iconName::search, 15, mutedColor(), this));
  input_ = new QLineEdit(this);
  input_->setAccessibleName(label);
  input_->setPlaceholderText(placeholder);
  input_->setMinimumWidth(0);
  QFont f = input_->font();
  f.setPixelSize(13);
  input_->setFont(f);
  input_->installEventFilter(this);
  tellFocusFirst(input_);
  row->addWidget(input_, 1);
  clear_ = smallIconButton(QStringLiteral("清除") + label, iconName::close, this);
  clear_->setObjectName(QStringLiteral("searchClear"));
  clear_->setVisible(false);
  row->addWidget(clear_);
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& t) {
    clear_->setVisible(!t.isEmpty());
    emit edited(t);
  });
  connect(clear_, &QToolButton::clicked, this, &SearchInput::clear);
}

void SearchInput::sync(const QString& bound) {
  if (input_->text() != bound) input_->setText(bound);
  clear_->setVisible(!bound.isEmpty());
}

bool SearchInput::eventFilter(QObject* watched, QEvent* event) {
  // Escape empties the box; on an empty box it goes on, to close the dialog the box is in.
  if (watched == input_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !input_->text().isEmpty()) {
    clear();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void SearchInput::clear() {
  input_->clear();
  // The button hides with the text; the keyboard stays in the box rather than passing on.
  if (clear_->hasFocus()) input_->setFocus(Qt::OtherFocusReason);
  clear_->setVisible(false);
  emit edited(QString());
}

QWidget* emptyPanel(iconName glyph, const QString& title, const QString& explanation, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setSpacing(15);
  col->addStretch(1);
  col->addWidget(new AnimatedIcon(glyph, 38, QColor(0xa2, 0xb2, 0xc9), w), 0, Qt::AlignHCenter);
  col->addSpacing(8);
  // The texts take the panel's width and wrap inside it: a label placed by alignment gets its
  // one-line width and no height for a second line, which cuts the sentence off.
  auto* titleLabel = textLabel(title, strongText(21, 500));
  titleLabel->setObjectName(QStringLiteral("emptyPanelTitle"));
  auto* body = textLabel(explanation, mutedText(14));
  body->setObjectName(QStringLiteral("emptyPanelText"));
  for (QLabel* l : {titleLabel, body}) {
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(true);
    l->setMinimumWidth(0);
    col->addWidget(l);
  }
  col->addStretch(1);
  return w;
}

QFont pixelFont(int pixelSize, int weight, bool monospace) {
  QFont f = QApplication::font();
  if (monospace) f.setFamilies({QStringLiteral("monospace")});
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// ---- the screens' row lists, tables and scrolled bodies ------------------------------------------

void setUpRowList(QListView* list, const QString& accessibleName, QAbstractItemView::SelectionMode selection) {
  list->setAccessibleName(accessibleName);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(selection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tellCurrentRowOnFocus(list);
}

QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent,
                     QAbstractItemView::ScrollMode scroll) {
  auto* table = new QTableView(parent);
  table->setAccessibleName(accessibleName);
  table->setModel(model);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  leaveOnTab(table);
  tellCurrentRowOnFocus(table);
  table->setVerticalScrollMode(scroll);
  QHeaderView* rows = table->verticalHeader();
  rows->hide();
  if (rowHeight > 0) {
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);
  } else {
    rows->setSectionResizeMode(QHeaderView::ResizeToContents);
  }
  return table;
}

void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns) {
  QHeaderView* header = table->horizontalHeader();
  header->setMinimumSectionSize(minimumWidth);
  int at = 0;
  for (const tableColumn& c : columns) {
    header->setSectionResizeMode(at, c.mode);
    if (c.mode == QHeaderView::Fixed) header->resizeSection(at, c.width);
    ++at;
  }
}

void setPaleSelection(QAbstractItemView* view) {
  QPalette pale = view->palette();
  pale.setColor(QPalette::Highlight, QColor(0xed, 0xf3, 0xfe));
  pale.setColor(QPalette::HighlightedText, inkColor());
  view->setPalette(pale);
}

void copyOnRequest(QAbstractItemView* view, std::function<void(const QModelIndex& current)> copy,
                   std::function<std::vector<rowAction>(const QModelIndex& at)> menu) {
  keepActivationQuietUnderPopups();
  auto* filter = new copyFilter(view, std::move(copy), std::move(menu));
  view->installEventFilter(filter);
  view->viewport()->installEventFilter(filter);
}

QScrollArea* verticalScroller(QWidget* parent) {
  auto* scroller = new QScrollArea(parent);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroller;
}

// ---- accessibility --------------------------------------------------------------------------------

void markCurrent(QAbstractButton* button, bool current) {
  if (!button->isCheckable()) {
    button->setCheckable(true);
    button->setAutoExclusive(true);
  }
  // A click toggles the button before the workspace is told; the group is set back here from it.
  if (button->isChecked() != current) {
    const QSignalBlocker quiet(button);
    if (current) {
      button->setChecked(true);
    } else {
      // A group's checked button cannot be unchecked alone, even when no other button is shown.
      button->setAutoExclusive(false);
      button->setChecked(false);
      button->setAutoExclusive(true);
    }
    if (button->property(pageTabProperty).toBool()) {
      QAccessible::State changed;
      changed.selected = true;
      QAccessibleStateChangeEvent told(button, changed);
      QAccessible::updateAccessibility(&told);
    }
  }
  // Qt makes the button that last had the focus the group's Tab stop; the page shown by another
  // way (the other group, a page's own button) must be the one Tab reaches.
  if (current) {
    for (QAbstractButton* other : groupOf(button)) setTabStop(other, other == button);
  }
}

PageTabList::PageTabList(const QString& accessibleLabel, Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent) {
  installAccessibleFactory(pageTabAccessibleOf);
  setAccessibleName(accessibleLabel);
  auto* row = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
}

void PageTabList::add(QAbstractButton* button) {
  button->setParent(this);
  button->setProperty(pageTabProperty, true);
  // An interface made for the button before (when its name was set, with a bridge listening) is
  // made again, as a page tab.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
  if (made && made->role() != QAccessible::PageTab) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  layout()->addWidget(button);
}

void tellFocusFirst(QLineEdit* input) { input->installEventFilter(new focusFirstFilter(input)); }

void keepActivationQuietUnderPopups() { installOnApplication<popupGrabQuieter>(); }

void installAccessibleFactory(QAccessible::InterfaceFactory factory) {
  // Qt does not promise to list a factory once; widgets are made on the UI thread only.
  static std::vector<QAccessible::InterfaceFactory> installed;
  if (!factory || std::find(installed.begin(), installed.end(), factory) != installed.end()) return;
  installed.push_back(factory);
  QAccessible::installFactory(factory);
}

// ---- searchable combo box, switch, enter transition ---------------------------------------------

Select::Select(const QString& accessibleLabel, QWidget* parent) : QComboBox(parent) {
  installAccessibleFactory(comboAccessibleOf);
  keepActivationQuietUnderPopups();
  setAccessibleName(accessibleLabel);
  connect(this, &QComboBox::currentIndexChanged, this, &Select::choiceChanged);
  connect(model(), &QAbstractItemModel::rowsInserted, this, &Select::markChoice);
}

void Select::sync(int index) {
  if (index == currentIndex()) return;
  {
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
  }
  announced_ = currentText();
  markChoice();
}

void Select::choiceChanged() {
  markChoice();
  if (isEditable()) return;  // its input tells its text itself
  const QString now = currentText();
  if (now == announced_) return;
  announced_ = now;
  if (!isVisible()) return;
  // Told as text put in, not as text replaced: the old choice told as deleted first is, being the
  // whole selection, heard as "Selection deleted." before the new one.
  QAccessibleTextInsertEvent changed(this, 0, now);
  QAccessible::updateAccessibility(&changed);
}

void Select::markChoice() {
  // The list marks the shown choice as its selected item while it is closed too.
  QItemSelectionModel* selection = view()->selectionModel();
  if (!selection) return;
  const QModelIndex at = model()->index(currentIndex(), modelColumn(), rootModelIndex());
  // Only the selection: moving the list's current item would move a screen reader's focus into the
  // closed list.
  if (!at.isValid()) {
    selection->clearSelection();
  } else if (!selection->isSelected(at)) {
    selection->select(at, QItemSelectionModel::ClearAndSelect);
  }
}

SearchableCombo::SearchableCombo(const QString& accessibleLabel, QWidget* parent) : QComboBox(parent) {
  installAccessibleFactory(comboAccessibleOf);
  keepActivationQuietUnderPopups();
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setAccessibleName(accessibleLabel);
  lineEdit()->setAccessibleName(accessibleLabel);
  setMinimumContentsLength(12);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The box's own completer, over its own items: what it offers is a filter, never a commit.
  QCompleter* filter = completer();
  filter->setCompletionMode(QCompleter::PopupCompletion);
  filter->setFilterMode(Qt::MatchContains);
  filter->setCaseSensitivity(Qt::CaseInsensitive);
  filter->setMaxVisibleItems(10);
  filter->popup()->installEventFilter(this);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= items_.size()) return;
    bound_ = items_[index];  // what the box shows now, before the window's next sync brings it
    emit picked(index, items_[index]);
  });
}

void SearchableCombo::sync(const std::vector<std::string>& choices, const std::string& bound) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(choices.size()));
  for (const auto& c : choices) items << text(c);
  const bool fresh = items != items_;
  if (fresh) {
    const QSignalBlocker quiet(this);
    clear();
    addItems(items);
    items_ = std::move(items);
  }
  bound_ = text(bound);
  // A text being typed stays while the box has the focus and its choices are the same.
  if (fresh || !hasFocus() || !lineEdit()->isModified()) showBound();
}

QStringList SearchableCombo::offered() const {
  QStringList out;
  const QString typed = lineEdit()->text();
  for (const QString& item : items_) {
    if (item.contains(typed, Qt::CaseInsensitive)) out << item;
  }
  return out;
}

void SearchableCombo::showBound() {
  const QSignalBlocker quiet(this);
  setCurrentIndex(findText(bound_, Qt::MatchExactly | Qt::MatchCaseSensitive));
  if (lineEdit()->text() != bound_ || lineEdit()->isModified()) lineEdit()->setText(bound_);
}

bool SearchableCombo::showsBound() const { return lineEdit()->text() == bound_; }

void SearchableCombo::offer() {
  // What is typed, or every choice while the box shows its own.
  const QString typed = showsBound() ? QString() : lineEdit()->text();
  completer()->setCompletionPrefix(typed);
  if (completer()->completionCount() > 0) completer()->complete();
}

void SearchableCombo::keyPressEvent(QKeyEvent* event) {
  const bool offering = completer()->popup() && completer()->popup()->isVisible();
  const int key = event->key();
  const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
  if (!offering && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // Typed text is not a pick: it stays for the window to refuse, and the key goes on.
    event->ignore();
    return;
  }
  if (!offering && key == Qt::Key_Escape) {
    showBound();
    event->ignore();
    return;
  }
  if (!offering && plain &&
      (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp)) {
    // The arrows open the offers; they never step the box to a choice that nobody has seen.
    offer();
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

bool SearchableCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == completer()->popup() && event->type() == QEvent::Hide &&
      completer()->popup()->currentIndex().isValid()) {
    // A screen reader followed the keyboard onto an offer; it is told the box again, with the text
    // now in it (the pick, once the screen has taken it), as the keyboard never left the box.
    QTimer::singleShot(0, this, [this] {
      if (!lineEdit() || !lineEdit()->hasFocus()) return;
      QAccessibleEvent back(lineEdit(), QAccessible::Focus);
      QAccessible::updateAccessibility(&back);
    });
  }
  if (watched == completer()->popup() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter on offers the user has not moved into is Enter on the typed text.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !completer()->popup()->selectionModel()->hasSelection()) {
      completer()->popup()->hide();
      QCoreApplication::sendEvent(this, event);
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void SearchableCombo::focusOutEvent(QFocusEvent* event) {
  if (event->reason() != Qt::PopupFocusReason) showBound();
  QComboBox::focusOutEvent(event);
}

Switch::Switch(const QString& accessibleLabel, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAccessibleName(accessibleLabel);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void Switch::sync(bool on) {
  if (isChecked() == on) return;
  const QSignalBlocker quiet(this);
  setChecked(on);
}

QSize Switch::sizeHint() const { return {40, 24}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);
  const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
  const qreal radius = track.height() / 2;
  if (hasFocus()) {
    p.setPen(QPen(accentColor(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 2, radius + 2);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? accentColor() : QColor(0xd5, 0xda, 0xe3));
  p.drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

EnterTransition::EnterTransition(QWidget* content, int offset, int ms, QWidget* parent)
    : QWidget(parent), content_(content), offset_(offset) {
  content_->setParent(this);
  setSizePolicy(content_->sizePolicy());
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(ms);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
  connect(&animation_, &QVariantAnimation::finished, this, [this] { place(1.0); });
}

void EnterTransition::play() {
  animation_.stop();
  animation_.start();
  place(0.0);
}

QSize EnterTransition::sizeHint() const { return content_->sizeHint(); }
QSize EnterTransition::minimumSizeHint() const { return content_->minimumSizeHint(); }

void EnterTransition::resizeEvent(QResizeEvent*) {
  place(animation_.state() == QAbstractAnimation::Running ? animation_.currentValue().toReal() : 1.0);
}

void EnterTransition::place(qreal progress) {
  content_->setGeometry(rect().translated(0, static_cast<int>(std::lround(offset_ * (1 - progress)))));
  if (progress >= 1.0) {
    content_->setGraphicsEffect(nullptr);
    return;
  }
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
  if (!fade) {
    fade = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(fade);
  }
  fade->setOpacity(progress);
}

}  // namespace selvane::ui
