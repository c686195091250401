// The widget family every screen builds from: action buttons, small icon buttons, spinning icons,
// the section title, the message strip, the search box, the empty panel, the text helpers, and the
// set-ups of row lists, tables and scrolled bodies.
// None keeps state the workspace owns; sync() of the screen sets what they show.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVariantAnimation>

#include "ui/theme.h"
#include "workspace/search.h"

class QAbstractItemModel;
class QLineEdit;
class QListView;
class QScrollArea;
class QTableView;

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

// Turns an icon through 360 degrees every 900 ms while spinning; the phase stays with the key.
// It is the child "spinner" of what it turns.
class spinner : public QObject {
  Q_OBJECT
 public:
  explicit spinner(QObject* parent);
  void set(bool spinning, const QString& key);
  qreal angle() const;
 signals:
  void turned();

 private:
  QVariantAnimation animation_;
  QString key_;
  bool spinning_ = false;
};

// A line icon as a label; animatedIcon.
class AnimatedIcon : public QLabel {
  Q_OBJECT
 public:
  AnimatedIcon(iconName glyph, int size, QColor colour, QWidget* parent = nullptr);
  void setSpinning(bool spinning, const QString& key);
  void setColour(const QColor& colour);

 private:
  void redraw();
  iconName glyph_;
  int size_;
  QColor colour_;
  spinner spin_;
};

// actionButton / actionButtonAnimated: 40 px high, the icon at 17 px before the label.
class ActionButton : public QPushButton {
  Q_OBJECT
 public:
  ActionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent = nullptr);
  void setSpinning(bool spinning, const QString& key);
  // Buttons of a pair of views show the current one in the primary style.
  void setPrimary(bool primary);

 private:
  void redraw();
  std::optional<iconName> glyph_;
  bool primary_;
  spinner spin_;
};

// smallIconButton / smallIconButtonAnimated: 30 x 30, label as accessible label and tooltip.
class SmallIconButton : public QToolButton {
  Q_OBJECT
 public:
  SmallIconButton(const QString& label, iconName glyph, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setSpinning(bool spinning, const QString& key);

 private:
  void redraw();
  iconName glyph_;
  spinner spin_;
};

ActionButton* actionButton(const QString& label, std::optional<iconName> glyph, bool primary,
                           QWidget* parent = nullptr);
SmallIconButton* smallIconButton(const QString& label, iconName glyph, QWidget* parent = nullptr);

// A one-line label that shows as much of its text as fits, cut by an ellipsis where `mode` says;
// the whole text is its tooltip and what a screen reader reads. It takes the width its layout
// gives it, asking for none.
class ElidedLabel final : public QLabel {
  Q_OBJECT
 public:
  ElidedLabel(int pixelSize, bool muted, int weight, QWidget* parent = nullptr,
              Qt::TextElideMode mode = Qt::ElideRight);
  void setFullText(const QString& full);
  // The text as set, its line breaks as blanks where those are asked for.
  const QString& fullText() const { return full_; }

  // For a label inside an item that a screen reader hears as a whole: no tooltip or accessible
  // name of its own, and the mouse goes through to the item.
  void setSpeaksForItself(bool speaks);
  // Asks for its whole text's width, and gives way down to none when the layout has less.
  void setSizedByText(bool sized);
  // Line breaks show as blanks, so that a value of several lines stays on its one line.
  void setLineBreaksAsBlanks(bool blanks);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
  Qt::TextElideMode mode_;
  bool speaks_ = true;
  bool sizedByText_ = false;
  bool lineBreaksAsBlanks_ = false;
};

// A plain button holding a layout of its own children (texts, icons).
QPushButton* plainButton(const QString& accessibleLabel, QWidget* parent = nullptr);

// How a label's text looks. Labels are built from a style rather than loose size, tone and weight
// arguments, so that a call says what kind of text it shows.
struct labelStyle {
  int pixelSize = 13;
  bool muted = false;
  int weight = 400;
};
// Secondary text in the theme's muted colour.
constexpr labelStyle mutedText(int pixelSize) { return {pixelSize, true, 400}; }
// Text in the theme's text colour.
constexpr labelStyle plainText(int pixelSize) { return {pixelSize, false, 400}; }
// Titles and emphasised values: text colour, semibold unless told otherwise.
constexpr labelStyle strongText(int pixelSize, int weight = 600) { return {pixelSize, false, weight}; }

QLabel* textLabel(const QString& content, labelStyle style, QWidget* parent = nullptr);
// A plain-text label whose text the user can select and copy.
QLabel* selectableLabel(const QString& content, int pixelSize, QWidget* parent = nullptr, int weight = 400);
// The text colour of a label by its role in the theme: "muted", "accent", "success", "warning",
// "danger", or empty for the text colour.
void setTone(QLabel* label, const char* tone);
// A horizontal line of the theme's line colour, 1 px high.
QFrame* divider(QWidget* parent = nullptr);

// sectionTitle: eyebrow, title, description.
QWidget* sectionTitle(const QString& eyebrow, const QString& title, const QString& description,
                      QWidget* parent = nullptr);

// A message the user must hear when it comes (an error, a refusal, an outcome): a screen reader
// meets it as a notification named by its text (or by its accessible name when one is set), and
// is told each time it shows with a text or its text changes while shown, once: a text set in the
// same turn as its showing is read with it. It is never shown empty (a notification that shows is
// spoken, with nothing to say): without a text it stays hidden, and shows when a message comes if
// it is meant to be visible. The text can be selected, and Tab reaches it.
class AlertLabel : public QLabel {
  Q_OBJECT
 public:
  // A pixel size of 0 leaves the font to the style sheet.
  explicit AlertLabel(int pixelSize, QWidget* parent = nullptr);
  // A new non-empty message is announced.
  void setMessage(const QString& message);
  // Shows the text without announcing it (coming to be shown still tells it).
  void setTextQuietly(const QString& message);
  // Announces the message now, or when it is next shown while hidden.
  void announce();
  // Whether it is meant to be shown: it is while it has a text.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void alert(bool shownNow);
  bool pending_ = false;
  bool wanted_ = true;      // shown whenever it has a text
  bool justShown_ = false;  // came to be shown in this turn of the event loop, and told nothing since
};

// messageStrip: an information or error line with a warning icon; the text can be selected. An
// error is an alert (AlertLabel).
class MessageStrip : public QFrame {
  Q_OBJECT
 public:
  explicit MessageStrip(bool error, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 private:
  AnimatedIcon* icon_;
  QLabel* label_;
  AlertLabel* alert_ = nullptr;
};

// searchInput: icon, one-line input bound to a workspace text, and a clear button while not empty.
// The box is named "searchInput" (the style sheet draws it by that name), its clear button
// "searchClear".
class SearchInput : public QFrame {
  Q_OBJECT
 public:
  SearchInput(const QString& label, const QString& placeholder, QWidget* parent = nullptr);
  // Shows the bound text; the text being typed is kept while it already matches.
  void sync(const QString& bound);
  QLineEdit* input() const { return input_; }
 signals:
  void edited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clear();
  QLineEdit* input_;
  SmallIconButton* clear_;
};

// emptyPanel: the centred icon, title and explanation of an empty state.
QWidget* emptyPanel(iconName glyph, const QString& title, const QString& explanation, QWidget* parent = nullptr);

// ---- for the screens' item delegates, which paint their rows' texts themselves -------------------

// The application's font at a pixel size and weight; monospace for paths and tags.
QFont pixelFont(int pixelSize, int weight = 400, bool monospace = false);

// Re-applies the style sheet after a property the sheet selects on has changed.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

// ---- the screens' row lists, tables and scrolled bodies ------------------------------------------

// A list of rows that a delegate draws: named for a screen reader, without a frame, scrolled by
// the pixel and never sideways (its rows follow its width). The keyboard enters it on its current
// row, which a screen reader hears (as in a table below).
void setUpRowList(QListView* list, const QString& accessibleName, QAbstractItemView::SelectionMode selection);

// A table of text rows over the model: named for a screen reader, without a grid or row numbers,
// never edited in place, each cell's text on one line (a delegate that wraps measures its own
// rows). Its rows are rowHeight px high, or each as tall as its cells when rowHeight is 0. It
// scrolls by the pixel unless `scroll` says by the row, and Tab leaves it.
QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent,
                     QAbstractItemView::ScrollMode scroll = QAbstractItemView::ScrollPerPixel);

// One header column: it stretches, or stays at its width.
struct tableColumn {
  QHeaderView::ResizeMode mode = QHeaderView::Stretch;
  int width = 0;
};
constexpr tableColumn stretchedColumn() { return {QHeaderView::Stretch, 0}; }
constexpr tableColumn fixedColumn(int width) { return {QHeaderView::Fixed, width}; }

// The header's columns from the first, none narrower than minimumWidth.
void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns);

// The pale selection of a table: the accent as #edf3fe behind ordinary text.
void setPaleSelection(QAbstractItemView* view);

// One action of a row's menu.
struct rowAction {
  QString label;
  std::function<void()> run;
};

// Ctrl+C on the view copies its current row or cell, and a right click on a row opens the row's
// menu: the actions `menu` gives for the index under the pointer, none for a place without a row.
// The menu key and Shift+F10 open the current row's menu.
void copyOnRequest(QAbstractItemView* view, std::function<void(const QModelIndex& current)> copy,
                   std::function<std::vector<rowAction>(const QModelIndex& at)> menu);

// A body that scrolls up and down only, without a frame, its widget as wide as its viewport.
QScrollArea* verticalScroller(QWidget* parent);

// ---- accessibility --------------------------------------------------------------------------------

// Marks the button of a group (the pages, the views of a page) whose page or view is shown: a
// screen reader meets the group's buttons as choices of one group, the shown one checked, and the
// shown one is the group's one Tab stop (the arrow keys move among the others). The buttons of a
// group share their parent widget.
void markCurrent(QAbstractButton* button, bool current);

// Qt tells the caret and the selection that a one-line field moves as it takes the focus by Tab
// before it tells the focus itself; a screen reader then takes the field for focused already and
// says nothing of it (neither its name, its role nor its value). The field then tells its focus
// first.
void tellFocusFirst(QLineEdit* input);

// The parent of such a group's buttons and nothing else: to a screen reader a tab list under its
// label, each button one of its page tabs ("2 of 4"), the shown one selected.
class PageTabList : public QWidget {
  Q_OBJECT
 public:
  PageTabList(const QString& accessibleLabel, Qt::Orientation orientation, int spacing, QWidget* parent);
  // Takes the button into the list, after those already there.
  void add(QAbstractButton* button);
};

// A window stays active while a popup of its own (a search box's offers, a row menu) holds the
// keyboard, yet the X server takes its focus away for the popup's grab and gives it back after:
// told to a screen reader, each is the window activated again ("Selvane frame."), which also
// moves the reader off the field being typed in. Installed once, however often asked, this keeps
// those two quiet; a window that really loses or gains the focus is told as before.
void keepActivationQuietUnderPopups();

// Installs a factory of accessibility interfaces once, however often it is asked (each widget's
// constructor asks, so that the factory is there before the first widget is queried).
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

// ---- searchable combo box, switch, enter transition ---------------------------------------------

// A select over fixed choices. A screen reader hears its accessible label as its name and its
// current choice as its value and its text (Qt's own combo box answers the value for both on
// Linux), meets that choice as the selected item of its list, and hears a new choice the user
// makes as the text changing.
class Select : public QComboBox {
  Q_OBJECT
 public:
  explicit Select(const QString& accessibleLabel, QWidget* parent = nullptr);
  // Shows the choice at `index` (none for -1) without a signal and without announcing it.
  void sync(int index);

 private:
  void choiceChanged();
  void markChoice();
  QString announced_;
};

// A combo box over choice texts that can be searched: typing offers the choices that contain the
// typed text anywhere, in any case. The bound value changes only by a pick from the list; the
// arrow keys open the offers and never step to a choice. Enter on typed text goes on to the window
// with the text kept (a dialog refuses it), Escape puts the bound text back and goes on (a dialog
// closes), and leaving the box puts it back too. To a screen reader it is named by its label, and
// its first child is the list of what typing offers now.
class SearchableCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit SearchableCombo(const QString& accessibleLabel, QWidget* parent = nullptr);
  // The choices as they are now and the bound text, which need not be one of them.
  void sync(const std::vector<std::string>& choices, const std::string& bound);
  // What typing offers now, in choice order.
  QStringList offered() const;
  // Whether the box shows its bound text, not text being typed.
  bool showsBound() const;
 signals:
  // A choice was picked: its position in the choices of the last sync and its text.
  void picked(int index, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showBound();
  // Opens the offers for the text typed, or all of them, with none taken.
  void offer();
  QStringList items_;
  QString bound_;
};

// The on/off switch of a list row: a checkable button drawn as a track and a knob. clicked(bool)
// is the user's toggle; sync() sets the state without a signal.
class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(const QString& accessibleLabel, QWidget* parent = nullptr);
  void sync(bool on);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Holds one widget and lets it enter: from `offset` pixels lower and transparent into place over
// `ms` milliseconds, eased out, each time play() is called. The content fades through an opacity
// effect that it carries only while it enters.
class EnterTransition : public QWidget {
  Q_OBJECT
 public:
  EnterTransition(QWidget* content, int offset, int ms, QWidget* parent = nullptr);
  void play();
  QWidget* content() const { return content_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(qreal progress);
  QWidget* content_;
  int offset_;
  QVariantAnimation animation_;
};

}  // namespace selvane::ui
