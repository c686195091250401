/*
 * Builds the rules page and keeps it in step with the workspace. The constructor lays out a header
 * holding the add button, and a stack that shows either an empty panel or the rule list with its
 * footer. sync picks the stack page, clears focus and scroll when the list's generation changes,
 * updates the model, then resyncs every row widget. The model's insert and reset signals create a
 * RuleRow for each new item, placed over it as an index widget inside an entrance animation. Each
 * change to the rows rebuilds the tab order. A row's click looks up its rule by key at click time,
 * edits the workspace, then calls changed_.
 */
#include "ui/rules/rules_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QColor>
#include <QListView>
#include <QModelIndex>
#include <QObject>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSize>
#include <QStackedWidget>
#include <QString>
#include <QStringLiteral>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QWidget>

#include "ui/rules/rule_list_model.h"
#include "ui/rules/rule_list_view.h"
#include "ui/rules/rule_row.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/enter_transition.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/row_list.h"
#include "ui/widgets/text_label.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Rows are the row widgets over the items; the delegate gives their height and marks the row the
// keyboard is on.
class RuleRowDelegate final : public QStyledItemDelegate {
 public:
  // Every item gets the same height, the one passed in here.
  RuleRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Only the item with keyboard focus is tinted. Other items paint nothing, because the row
    // widget laid over the item shows its content.
    if (!(option.state & QStyle::State_HasFocus)) return;
    QColor tint = accentColor();
    tint.setAlpha(0x14);
    p->fillRect(option.rect, tint);
  }
  // No width of its own: a row is as wide as the list, whatever width the list had before.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, height_}; }

 private:
  int height_;
};

}  // namespace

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
  // Uniform item sizes hold because the delegate gives every item the same height.
  list_->setUniformItemSizes(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setMinimumHeight(0);
  list_->viewport()->setAutoFillBackground(false);
  // The model is parented to the list, so it is deleted with it.
  model_ = new RuleListModel(list_);
  list_->setModel(model_);
  // The height comes from a temporary RuleRow's size hint, so each item is exactly as tall as a
  // row widget.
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

  connectOperation(add_, &QPushButton::clicked, w_, changed_, [](Workspace& s) { openRule(s, -1); });
  connect(model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
  // After a reset the model may hold rows without widgets, so every row gets a fresh RuleRow, as
  // though all had just been inserted.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (model_->rowCount() > 0) rowsInserted(0, model_->rowCount() - 1);
  });
  // After a removal, the tab chain is rebuilt from the rows that remain.
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { chainTabOrder(); });
}

std::optional<std::size_t> RulesPage::indexOf(const QString& key) const {
  // Keys are recomputed from the current rules, so a key finds its rule's present index. A key no
  // longer in the list gives nullopt.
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
      // If the rule is gone, nothing is edited, but changed_ still runs so the page resyncs.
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
    // The new widget is filled and enabled or disabled from the current idle state before it is
    // shown.
    rowWidget->sync(model_->at(i), idle_);
    // The holder becomes the item's index widget, and the list takes ownership of it. play starts
    // its entrance.
    auto* holder = new EnterTransition(rowWidget, 8, 180);
    list_->setIndexWidget(item, holder);
    holder->play();
  }
  chainTabOrder();
}

void RulesPage::chainTabOrder() {
  // The chain starts at the list itself, then runs switch, edit and delete for each row in list
  // order. Rows that have no widget yet are skipped.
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
  // Idle means the workspace has no busy entries. The add button also needs at least one tag.
  idle_ = w.busy.empty();
  add_->setEnabled(idle_ && !w.tags.empty());
  stack_->setCurrentWidget(w.rules.empty() ? empty_ : content_);
  // When the generation differs from the last one seen, focus is cleared and the view is scrolled
  // to the top before the model syncs.
  if (w.rulesList.generation != generation_) {
    generation_ = w.rulesList.generation;
    list_->setCurrentIndex({});
    list_->verticalScrollBar()->setValue(0);
  }
  // Model sync can insert rows or reset, which creates and syncs new widgets through the signals
  // connected above. The loop then refreshes every row, including rows whose data changed in
  // place.
  model_->sync(w);
  for (int i = 0; i < model_->rowCount(); ++i) {
    if (RuleRow* r = list_->rowAt(i)) r->sync(model_->at(i), idle_);
  }
}

}  // namespace selvane::ui
