/*
 * Shows the workspace's edit rules as a list view whose items are covered by RuleRow widgets, and
 * presents those rows to screen readers as list items that hold their three controls.
 * RulesPage::sync drives everything: it feeds the workspace to RuleListModel, which compares rows
 * by key and then emits insert, remove, change or reset signals. The page answers insertions and
 * resets by building a RuleRow inside an EnterTransition for each new item and rebuilding the tab
 * chain, then resyncs every row widget. Row buttons look up their rule by key when clicked, change
 * the shared Workspace and then call the changed callback.
 */
#include "ui/workspace_ui/rules_page.h"

#include <algorithm>
#include <array>
#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace selvane::ui {
namespace {

QFont monospace(int pixelSize) {
  // Uses the system fixed-pitch font, sized in pixels rather than points, for the position number
  // and the tag.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixelSize);
  return f;
}

// One line of a row, cut with an ellipsis at the width it is given, in a tone of the theme
// ("muted", "accent", or none for the text colour). The row speaks for it.
ElidedLabel* rowText(int pixelSize, const char* tone, QWidget* parent, int weight = 400) {
  auto* l = new ElidedLabel(pixelSize, false, weight, parent);
  l->setSpeaksForItself(false);
  l->setSizedByText(true);
  // Showing line breaks as blanks keeps a multi-line value on the label's single line.
  l->setLineBreaksAsBlanks(true);
  if (tone) l->setProperty("tone", tone);
  return l;
}

// Rows are the row widgets over the items; the delegate gives their height and marks the row the
// keyboard is on.
class RuleRowDelegate final : public QStyledItemDelegate {
 public:
  RuleRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Only the focused item gets a faint accent tint (alpha 0x14 of 0xff, about 8%); the row
    // widget over the item draws all of its content.
    if (!(option.state & QStyle::State_HasFocus)) return;
    QColor tint = accentColor();
    tint.setAlpha(0x14);
    p->fillRect(option.rect, tint);
  }
  // No width of its own: a row is as wide as the list, whatever width the list had before.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, height_}; }

 private:
  // Set from a default RuleRow's size hint (see the page constructor), so every item has the same
  // height, which setUniformItemSizes relies on.
  int height_;
};

// One string serves as the display text, the accessible text and the row widget's accessible name:
// position, name and tag, then sample → outcome and detail, with a suffix only when the rule is
// disabled.
QString accessibleRow(const RuleListModel::row& r) {
  const auto& t = r.texts;
  return QStringLiteral("%1 %2 %3，%4 → %5，%6%7")
      .arg(text(t.position), text(t.name), text(t.tag), text(t.sample), text(t.outcome), text(t.detail),
           r.enabled ? QString() : QStringLiteral("（已停用）"));
}

// The child whose rectangle holds the point, for both interfaces below.
QAccessibleInterface* childContaining(const QAccessibleInterface& self, int x, int y) {
  // Scans the children in index order and returns the first whose screen rectangle holds the
  // point, or nullptr when the point falls on no control, for example on the row's text.
  for (int i = 0; i < self.childCount(); ++i) {
    QAccessibleInterface* c = self.child(i);
    if (c && c->rect().contains(x, y)) return c;
  }
  return nullptr;
}

// A row as a screen reader meets it: a list item named by its texts, holding its three controls,
// inside the rule list.
class ruleRowAccessible final : public QAccessibleWidget {
 public:
  explicit ruleRowAccessible(RuleRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
  QAccessibleInterface* parent() const override {
    // The row sits inside its transition holder within the list's viewport, so the walk passes
    // those widgets to report the list itself. This matches ruleListAccessible, whose children are
    // the rows. A row outside any list falls back to the default parent.
    for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
      if (qobject_cast<RuleListView*>(up)) return QAccessible::queryAccessibleInterface(up);
    }
    return QAccessibleWidget::parent();
  }
  // Always three, whatever the row shows.
  int childCount() const override { return static_cast<int>(controls().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto all = controls();
    return index >= 0 && static_cast<std::size_t>(index) < all.size()
               ? QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const auto all = controls();
    // Matches by object identity; a null child or one that is not among the row's controls gives
    // -1.
    const auto found = std::find(all.begin(), all.end(), child->object());
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }
  // The row the keyboard is on is the focused item while the list has the focus.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
      auto* list = qobject_cast<RuleListView*>(up);
      if (!list) continue;
      // Only the nearest RuleListView ancestor decides. The row counts as focused only while that
      // list has focus and its current index maps to this very widget.
      s.focused =
          list->hasFocus() && list->currentIndex().isValid() && list->rowAt(list->currentIndex().row()) == widget();
      break;
    }
    return s;
  }

 private:
  // This order sets child indices 0, 1 and 2. It is the same order the row lays the controls out
  // in and that chainTabOrder links them in.
  std::array<QWidget*, 3> controls() const {
    auto* row = static_cast<RuleRow*>(widget());
    return {row->toggle(), row->edit(), row->remove()};
  }
};

// The rule list as a list of its row items (the list view's own cells know nothing of the row
// widgets placed over them).
class ruleListAccessible final : public QAccessibleWidget {
 public:
  explicit ruleListAccessible(RuleListView* list) : QAccessibleWidget(list, QAccessible::List) {}
  // Counts model rows, so child() can return nullptr for an item whose row widget has not been
  // placed yet.
  int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
  QAccessibleInterface* child(int index) const override {
    RuleRow* row = list()->rowAt(index);
    return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A linear scan over the rows, calling rowAt for each one.
    for (int i = 0; child && i < childCount(); ++i) {
      if (child->object() == list()->rowAt(i)) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }

 private:
  RuleListView* list() const { return static_cast<RuleListView*>(widget()); }
};

QAccessibleInterface* ruleAccessible(const QString& className, QObject* object) {
  // Names are compared exactly, so a subclass of either class gets no interface from here. Any
  // other class gets nullptr, which leaves it to other factories.
  if (className == QLatin1String(RuleListView::staticMetaObject.className())) {
    return new ruleListAccessible(static_cast<RuleListView*>(object));
  }
  if (className == QLatin1String(RuleRow::staticMetaObject.className())) {
    return new ruleRowAccessible(static_cast<RuleRow*>(object));
  }
  return nullptr;
}

}  // namespace

RuleListView::RuleListView(QWidget* parent) : QListView(parent) { installAccessibleFactory(ruleAccessible); }

RuleRow* RuleListView::rowAt(int row) const {
  if (!model() || row < 0 || row >= model()->rowCount()) return nullptr;
  // Each index widget is an EnterTransition wrapping the RuleRow. An item with no widget, or with
  // a widget of another kind, gives nullptr.
  auto* holder = qobject_cast<EnterTransition*>(indexWidget(model()->index(row, 0)));
  return holder ? qobject_cast<RuleRow*>(holder->content()) : nullptr;
}

std::vector<QString> ruleKeys(const std::vector<Rule>& rules) {
  std::vector<QString> keys;
  keys.reserve(rules.size());
  std::map<std::string, int> seen;
  for (const auto& rule : rules) {
    // For IDs a, b, a, a: seen[a] goes from 0 to 1, giving "a"; b gives "b"; a then has n=1,
    // giving "a#1"; the last a gives "a#2". A duplicate's key depends on how many copies come
    // before it.
    const int n = seen[rule.ID]++;
    keys.push_back(n ? text(rule.ID) + QStringLiteral("#%1").arg(n) : text(rule.ID));
  }
  return keys;
}

// ---- model ----------------------------------------------------------------------------------------

void RuleListModel::sync(const Workspace& w) {
  const std::vector<QString> keys = ruleKeys(w.rules);
  std::vector<row> next;
  next.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Built for rule i: its texts, its target keyword as the label for the buttons, and its
    // enabled flag.
    next.push_back({keys[i], ruleRow(w, i), text(w.rules[i].TargetKeyword), w.rules[i].Enabled});
  }

  // Rules are only appended, replaced in place or removed: the keys both lists share keep their
  // order. Anything else (a list replaced as a whole) resets the model.
  const auto has = [](const std::vector<row>& rows, const QString& key) {
    return std::any_of(rows.begin(), rows.end(), [&](const row& r) { return r.key == key; });
  };
  std::vector<QString> keptOld, keptNew;
  // keptOld and keptNew hold the keys common to both lists, each in its own list's order. For old
  // [a,b,c] and new [c,a], keptOld is [a,c] and keptNew is [c,a], so the model resets.
  for (const auto& r : rows_) {
    if (has(next, r.key)) keptOld.push_back(r.key);
  }
  for (const auto& r : next) {
    if (has(rows_, r.key)) keptNew.push_back(r.key);
  }
  if (keptOld != keptNew) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  // Walking backwards keeps the lower indices valid while erasing. Each removal is announced on
  // its own so the view drops just that item.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    if (has(next, rows_[static_cast<std::size_t>(i)].key)) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  // Once removals are done, rows_ is an ordered subsequence of next. A matching key is updated in
  // place, and anything else is inserted at i. For rows_ [a,c] and next [a,b,c]: i=0 matches, i=1
  // inserts b, i=2 matches c.
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < rows_.size() && rows_[i].key == next[i].key) {
      auto& r = rows_[i];
      // Fields are compared one by one, so dataChanged is emitted only when some value actually
      // differs.
      const bool same = r.enabled == next[i].enabled && r.keyword == next[i].keyword &&
                        r.texts.position == next[i].texts.position && r.texts.name == next[i].texts.name &&
                        r.texts.tag == next[i].texts.tag && r.texts.sample == next[i].texts.sample &&
                        r.texts.outcome == next[i].texts.outcome && r.texts.detail == next[i].texts.detail;
      if (!same) {
        // next[i] is not read again after being moved from.
        r = std::move(next[i]);
        emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
      }
      continue;
    }
    const int at = static_cast<int>(i);
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(next[i]));
    endInsertRows();
  }
}

int RuleListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
  // A stale index past the end yields an empty QVariant rather than reading rows_ out of range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return accessibleRow(r);
    case keyRole: return r.key;
    default: return {};
  }
}

// ---- one row --------------------------------------------------------------------------------------

RuleRow::RuleRow(QWidget* parent) : QWidget(parent) {
  auto* row = hbox(this, 18, {0, 24, 0, 24});
  position_ = textLabel(QString(), mutedText(12));
  position_->setFont(monospace(12));
  // A fixed width for the position column lines up the bodies of all rows.
  position_->setFixedWidth(28);
  row->addWidget(position_, 0, Qt::AlignTop);

  auto* body = new QVBoxLayout();
  body->setSpacing(10);
  auto* first = new QHBoxLayout();
  first->setSpacing(10);
  name_ = rowText(17, nullptr, this, 600);
  first->addWidget(name_, 0, Qt::AlignBaseline);
  tag_ = rowText(11, "muted", this);
  tag_->setFont(monospace(11));
  first->addWidget(tag_, 0, Qt::AlignBaseline);
  first->addStretch(1);
  body->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(16);
  sample_ = rowText(14, "muted", this);
  // The sample is capped at 260 wide. The outcome's Ignored horizontal policy keeps its text
  // length from widening the row, so it takes the space left over and is elided there.
  sample_->setMaximumWidth(260);
  second->addWidget(sample_);
  second->addWidget(new AnimatedIcon(iconName::arrow, 15, mutedColor(), this));
  outcome_ = rowText(14, "accent", this);
  outcome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  second->addWidget(outcome_, 1);
  body->addLayout(second);

  detail_ = rowText(11, "muted", this);
  body->addWidget(detail_);
  row->addLayout(body, 1);

  switch_ = new Switch(QString(), this);
  edit_ = smallIconButton(QString(), iconName::edit, this);
  remove_ = smallIconButton(QString(), iconName::trash, this);
  for (QWidget* control : std::initializer_list<QWidget*>{switch_, edit_, remove_}) {
    row->addWidget(control, 0, Qt::AlignVCenter);
  }
  // The row's own signals forward the three buttons' clicks; the switch's checked state becomes
  // the toggled argument.
  connect(switch_, &QAbstractButton::clicked, this, &RuleRow::toggled);
  connect(edit_, &QToolButton::clicked, this, &RuleRow::editRequested);
  connect(remove_, &QToolButton::clicked, this, &RuleRow::removeRequested);
}

void RuleRow::sync(const RuleListModel::row& r, bool idle) {
  // Every sync passes here: an unchanged name sends no accessibility event.
  if (const QString name = accessibleRow(r); name != accessibleName()) setAccessibleName(name);
  position_->setText(text(r.texts.position));
  name_->setFullText(text(r.texts.name));
  tag_->setFullText(text(r.texts.tag));
  sample_->setFullText(text(r.texts.sample));
  outcome_->setFullText(text(r.texts.outcome));
  detail_->setFullText(text(r.texts.detail));
  // The keyword goes into each control's label, so a screen reader can tell one row's buttons from
  // another's.
  switch_->setAccessibleName(QStringLiteral("启用 ") + r.keyword);
  switch_->sync(r.enabled);
  edit_->setLabel(QStringLiteral("编辑 ") + r.keyword);
  remove_->setLabel(QStringLiteral("删除 ") + r.keyword);
  // While the workspace is busy (idle false), all three controls are disabled; the texts still
  // update.
  for (QWidget* control : std::initializer_list<QWidget*>{switch_, edit_, remove_}) control->setEnabled(idle);
}

QString RuleRow::shownText() const {
  // Uses the full texts rather than the elided ones, joined by '|'.
  return QStringList{position_->text(),   name_->fullText(),    tag_->fullText(),
                     sample_->fullText(), outcome_->fullText(), detail_->fullText()}
      .join(QLatin1Char('|'));
}

void RuleRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The only thing the row paints itself: a one-pixel line along its bottom edge as a separator.
  p.fillRect(QRect(0, height() - 1, width(), 1), lineColor());
}

// ---- the page -------------------------------------------------------------------------------------

RulesPage::RulesPage(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent), w_(w), changed_(std::move(changed)) {
  setObjectName(QStringLiteral("rulesPage"));
  auto* col = vbox(this, 18);

  auto* header = new QWidget(this);
  auto* headerRow = hbox(header, 12);
  headerRow->addWidget(sectionTitle(QStringLiteral("EDIT WITH INTENTION"), QStringLiteral("编辑规则"),
                                    QStringLiteral("按顺序应用规则，写入前验证每一项修改。"), header));
  headerRow->addStretch(1);
  add_ = actionButton(QStringLiteral("添加规则"), iconName::plus, true, header);
  add_->setObjectName(QStringLiteral("addRuleButton"));
  headerRow->addWidget(add_, 0, Qt::AlignVCenter);
  col->addWidget(header);

  stack_ = new QStackedWidget(this);
  empty_ = emptyPanel(iconName::sliders, QStringLiteral("让批量修改变得简单"),
                      QStringLiteral("从文件中的 Tag 列表开始，添加第一条规则。"), stack_);
  empty_->setObjectName(QStringLiteral("rulesEmpty"));
  stack_->addWidget(empty_);

  content_ = new QWidget(stack_);
  auto* contentCol = vbox(content_, 14);
  list_ = new RuleListView(content_);
  list_->setObjectName(QStringLiteral("ruleList"));
  // Rows follow the list's width; their controls never move behind a horizontal scroll.
  setUpRowList(list_, QStringLiteral("规则列表"), QAbstractItemView::NoSelection);
  // Safe to assume because the delegate gives every item the same height.
  list_->setUniformItemSizes(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setMinimumHeight(0);
  list_->viewport()->setAutoFillBackground(false);
  model_ = new RuleListModel(list_);
  list_->setModel(model_);
  // A temporary RuleRow built without a parent only measures the height and is destroyed at the
  // end of the statement.
  list_->setItemDelegate(new RuleRowDelegate(RuleRow().sizeHint().height(), list_));
  contentCol->addWidget(list_, 1);

  footer_ = new QWidget(content_);
  footer_->setObjectName(QStringLiteral("rulesFooter"));
  auto* footerRow = hbox(footer_, 9);
  footerRow->addWidget(new AnimatedIcon(iconName::shield, 16, mutedColor(), footer_));
  footerRow->addWidget(textLabel(QStringLiteral("规则只作用于输出副本。更改规则后，需要重新预览。"), mutedText(12)), 1);
  contentCol->addWidget(footer_);
  stack_->addWidget(content_);
  col->addWidget(stack_, 1);

  // Adding opens the rule with -1 as its index, where row edits pass the rule's current position.
  connectOperation(add_, &QPushButton::clicked, w_, changed_, [](Workspace& s) { openRule(s, -1); });
  connect(model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
  // A reset emits no rowsInserted, so every row gets a fresh widget here.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (model_->rowCount() > 0) rowsInserted(0, model_->rowCount() - 1);
  });
  // A removal only needs the tab chain relinked past the rows that are gone.
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { chainTabOrder(); });
}

std::optional<std::size_t> RulesPage::indexOf(const QString& key) const {
  // Keys are recomputed from the rules as they stand now, so a click acts on the rule's current
  // position; a key that is no longer present gives nullopt.
  const auto keys = ruleKeys(w_.rules);
  const auto found = std::find(keys.begin(), keys.end(), key);
  if (found == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(found - keys.begin());
}

void RulesPage::rowsInserted(int first, int last) {
  for (int i = first; i <= last; ++i) {
    const QModelIndex item = model_->index(i);
    auto* rowWidget = new RuleRow();
    const QString key = model_->at(i).key;
    // A row acts on its rule wherever that rule stands when the user clicks.
    connect(rowWidget, &RuleRow::toggled, this, [this, key](bool on) {
      // changed_ is called even when the rule is no longer found, so the page still resyncs.
      if (auto at = indexOf(key)) setRuleEnabled(w_, *at, on);
      changed_();
    });
    connect(rowWidget, &RuleRow::editRequested, this, [this, key] {
      if (auto at = indexOf(key)) openRule(w_, static_cast<std::int64_t>(*at));
      changed_();
    });
    connect(rowWidget, &RuleRow::removeRequested, this, [this, key] {
      if (auto at = indexOf(key)) removeRule(w_, *at);
      changed_();
    });
    // The row is filled in before it is placed and its transition starts.
    rowWidget->sync(model_->at(i), idle_);
    auto* holder = new EnterTransition(rowWidget, 8, 180);
    list_->setIndexWidget(item, holder);
    holder->play();
  }
  // The chain is rebuilt across all rows, not just the new ones, because tab order runs through
  // every row's controls in list order.
  chainTabOrder();
}

void RulesPage::chainTabOrder() {
  // The chain starts at the list, then links the toggle, edit and remove controls of each row in
  // turn. Items without a widget are skipped.
  QWidget* previous = list_;
  for (int i = 0; i < model_->rowCount(); ++i) {
    RuleRow* r = list_->rowAt(i);
    if (!r) continue;
    for (QWidget* control : std::initializer_list<QWidget*>{r->toggle(), r->edit(), r->remove()}) {
      setTabOrder(previous, control);
      previous = control;
    }
  }
}

void RulesPage::sync(const Workspace& w) {
  // The page counts as idle only when nothing is busy; that flag gates the add button and every
  // row's controls.
  idle_ = w.busy.empty();
  // Adding also needs at least one tag in the workspace.
  add_->setEnabled(idle_ && !w.tags.empty());
  stack_->setCurrentWidget(w.rules.empty() ? empty_ : content_);
  // A new list generation clears the current item and scrolls back to the top. generation_ starts
  // at 0, so generation 0 never triggers this.
  if (w.rulesList.generation != generation_) {
    generation_ = w.rulesList.generation;
    list_->setCurrentIndex({});
    list_->verticalScrollBar()->setValue(0);
  }
  // The model syncs first so that new rows already have widgets. All widgets are then resynced,
  // because dataChanged alone does not reach them.
  model_->sync(w);
  for (int i = 0; i < model_->rowCount(); ++i) {
    if (RuleRow* r = list_->rowAt(i)) r->sync(model_->at(i), idle_);
  }
}

}  // namespace selvane::ui
