/*
 * Builds the page that shows what a write would change: a stacked body holds an empty panel until
 * the workspace has a preview, then a summary row, a search box and a four-column table of
 * changes. ChangeTableModel builds a changeSearch over the preview's changes in prepare, answers
 * each query through filter, and maps a table row back to its change through position and record.
 * Typing in the search only stores the query in the workspace and asks for a sync; sync then hands
 * the preview, the list's generation and the query to the model. Ctrl+C and the row menu both go
 * through copyValue to the workspace's copyText.
 */
#include "ui/workspace_ui/preview_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "workspace/batch_run.h"

namespace selvane::ui {

namespace {

// Only the pixel size and weight are set on a default font; the weight is cast straight to
// QFont::Weight, so an in-between value such as 550 passes through as it is.
QFont sized(int pixelSize, int weight = 400) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// The first column's two lines: the keyword, then the tag and file name in small muted text.
class TwoLineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The style still draws the background, selection and hover of the cell; the two text lines are
  // then drawn by hand inside an inset box.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With the text cleared, the style does not draw the display text underneath the two
    // hand-drawn lines.
    base.text.clear();
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    painter->save();
    const QRect box = option.rect.adjusted(12, 10, -8, -10);
    const QFont first = sized(14, 550);
    const QFont second = sized(10);
    const int firstHeight = QFontMetrics(first).height();
    painter->setFont(first);
    painter->setPen(inkColor());
    // Both lines are elided to the box width, so a long keyword or file name ends in an ellipsis
    // instead of running into the next column.
    painter->drawText(QRect(box.left(), box.top(), box.width(), firstHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(first).elidedText(index.data().toString(), Qt::ElideRight, box.width()));
    painter->setFont(second);
    painter->setPen(mutedColor());
    // This line comes from secondLineRole, which data only answers for column 0, the only column
    // this delegate is set on.
    const QString line = index.data(ChangeTableModel::secondLineRole).toString();
    painter->drawText(QRect(box.left(), box.top() + firstHeight + 6, box.width(), QFontMetrics(second).height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(second).elidedText(line, Qt::ElideRight, box.width()));
    painter->restore();
  }
};

}  // namespace

ChangeTableModel::ChangeTableModel(QObject* parent)
    : FilteredTableModel({QStringLiteral("文件 / Tag"), QStringLiteral("原始值"), QStringLiteral("修改后的值"),
                          QStringLiteral("状态")},
                         parent) {}

// The search index is rebuilt for each preview handed in; with a null preview none is kept, and
// filter then yields no rows.
void ChangeTableModel::prepare(const workspacePreview* preview) {
  search_.reset();
  if (preview) search_.emplace(preview->Changes);
}

// The preview argument is not read: filter relies on the index that prepare built, so prepare must
// already have run for this same preview.
std::vector<std::size_t> ChangeTableModel::filter(const workspacePreview&, const std::string& query) const {
  return search_ ? search_->find(query) : std::vector<std::size_t>{};
}

// position maps a visible row to an index into the preview's Changes; a row that has no such index
// gives null, and every caller then returns empty.
const workspaceChange* ChangeTableModel::change(int row) const {
  const auto at = position(row);
  return at ? &record()->Changes[*at] : nullptr;
}

// Column 1 copies the value before and column 2 the value after; a change with no value there
// copies as an empty string, while columns 0 and 3 give nullopt, so nothing is copied from them.
std::optional<std::string> ChangeTableModel::copyValue(const QModelIndex& index) const {
  const workspaceChange* c = change(index.row());
  if (!c || (index.column() != 1 && index.column() != 2)) return std::nullopt;
  const std::optional<std::string>& value = index.column() == 1 ? shownBefore(*c) : shownAfter(*c);
  return value.value_or(std::string());
}

QVariant ChangeTableModel::data(const QModelIndex& index, int role) const {
  const workspaceChange* c = change(index.row());
  if (!c) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (column) {
        case 0: return text(c->Keyword);
        case 1: return text(changeValueText(shownBefore(*c)));
        case 2: return text(changeValueText(shownAfter(*c)));
        default: return text(changeStatusText(*c));
      }
    // The delegate paints the tag and file name without putting them in the display text, so
    // column 0 joins all three here for screen readers, for example keyword, tag and file name as
    // "Keyword Tag · file".
    case Qt::AccessibleTextRole:
      if (column == 0) return text(c->Keyword + " " + c->Tag + " · " + c->FileName);
      return data(index, Qt::DisplayRole);
    case secondLineRole: return column == 0 ? text(c->Tag + " · " + c->FileName) : QVariant();
    // The status column uses a 12-pixel font; every other column uses 14.
    case Qt::FontRole: return sized(column == 3 ? 12 : 14);
    case Qt::ForegroundRole:
      switch (column) {
        case 1: return mutedColor();
        case 2: return accentColor();
        case 3: return changeSkipped(*c) ? mutedColor() : accentColor();
        default: return inkColor();
      }
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
  }
}

PreviewPage::PreviewPage(Workspace& w, const syncRequest& changed, QWidget* parent)
    : ScreenWidget(parent), w_(w), changed_(changed) {
  setObjectName(QStringLiteral("previewPage"));
  // The page area gives the page its margins; the page keeps its gap.
  auto* col = vbox(this, 14);
  col->addWidget(sectionTitle(QStringLiteral("BEFORE YOU WRITE"), QStringLiteral("每一处修改，一目了然"),
                              QStringLiteral("并排核对原始值与修改后的值。"), this));

  body_ = new QStackedWidget(this);
  QWidget* empty = emptyPanel(iconName::columns, QStringLiteral("先看看会发生什么"),
                              QStringLiteral("设置好规则和输出目录，点击下方「修改预览」。"), body_);
  empty->setObjectName(QStringLiteral("previewEmpty"));
  // The empty panel's text label is found by its object name; if emptyPanel names none, this stays
  // null.
  emptyText_ = empty->findChild<QLabel*>(QStringLiteral("emptyPanelText"));
  body_->addWidget(empty);
  auto* content = new QWidget(body_);
  auto* inner = vbox(content, 14);

  auto* summary = new QWidget(content);
  auto* row = hbox(summary, 12, {0, 0, 0, 10});
  changedFiles_ = textLabel(QString(), plainText(14), summary);
  changedFiles_->setObjectName(QStringLiteral("changedFiles"));
  changeCount_ = textLabel(QString(), mutedText(13), summary);
  changeCount_->setObjectName(QStringLiteral("changeCount"));
  auto* done = textLabel(QStringLiteral("预览完成 · 尚未写入"), plainText(12), summary);
  setTone(done, "success");
  row->addWidget(changedFiles_);
  row->addWidget(changeCount_);
  row->addStretch(1);
  row->addWidget(done);
  inner->addWidget(summary);
  inner->addWidget(divider(content));

  search_ = new SearchInput(QStringLiteral("搜索修改记录"), QStringLiteral("搜索 Tag、原值、修改值或文件名"), content);
  search_->setFixedWidth(370);
  inner->addWidget(search_);

  model_ = new ChangeTableModel(this);
  table_ = rowTable(QStringLiteral("原值与修改值对照"), model_, 62, content, QAbstractItemView::ScrollPerItem);
  table_->setObjectName(QStringLiteral("changeTable"));
  table_->setItemDelegateForColumn(0, new TwoLineDelegate(table_));
  // Selecting single cells lets the current index sit on one value column, so Ctrl+C copies that
  // cell rather than a whole row.
  table_->setSelectionBehavior(QAbstractItemView::SelectItems);
  setColumns(table_, 95, {fixedColumn(275), stretchedColumn(), stretchedColumn(), fixedColumn(95)});
  // The minimum width is the two fixed columns plus 170 for each stretched column plus 4: 275 +
  // 170 + 170 + 95 + 4 = 714.
  table_->setMinimumWidth(275 + 170 + 170 + 95 + 4);
  table_->setMinimumHeight(0);
  copyOnRequest(
      table_, [this](const QModelIndex& current) { copy(current); },
      [this](const QModelIndex& at) -> std::vector<rowAction> {
        // A click below the last row gives an invalid index and an empty menu; otherwise both
        // value copies are offered, whichever column was clicked.
        if (!at.isValid()) return {};
        return {{QStringLiteral("复制原始值"), [this, at] { copy(at.siblingAtColumn(1)); }},
                {QStringLiteral("复制修改后的值"), [this, at] { copy(at.siblingAtColumn(2)); }}};
      });
  inner->addWidget(table_, 1);
  body_->addWidget(content);
  col->addWidget(body_, 1);

  // The table is not refiltered here: the new query reaches the model on the sync that changed()
  // brings about.
  connect(search_, &SearchInput::edited, this, [&w, changed](const QString& typed) {
    w.query = bytes(typed);
    changed();
  });
}

void PreviewPage::syncHidden(const Workspace& w) {
  // An empty query is passed because there is nothing left to filter once the preview is gone.
  if (!w.preview) model_->update(std::nullopt, w.previewList.generation, std::string());
}

// Columns without a copyable value return early without asking for a sync; when copyText is unset,
// a sync is still requested.
void PreviewPage::copy(const QModelIndex& index) {
  const auto value = model_->copyValue(index);
  if (!value) return;
  if (w_.copyText) w_.copyText(*value);
  if (changed_) changed_();
}

void PreviewPage::sync(const Workspace& w) {
  // Without a preview the model is emptied and the summary labels keep their last text, hidden
  // behind the empty panel.
  if (!w.preview) {
    body_->setCurrentIndex(0);
    model_->update(w.preview, w.previewList.generation, std::string());
    return;
  }
  body_->setCurrentIndex(1);
  changedFiles_->setText(text(changedFilesText(*w.preview)));
  changeCount_->setText(text(changeCountText(*w.preview)));
  search_->sync(text(w.query));
  model_->update(w.preview, w.previewList.generation, w.query);
  // A search does not change the generation, so scroll position and selection survive filtering
  // and are reset only when a new preview list arrives.
  if (scrolledGeneration_ != w.previewList.generation) {
    scrolledGeneration_ = w.previewList.generation;
    table_->scrollToTop();
    table_->clearSelection();
  }
}

}  // namespace selvane::ui
