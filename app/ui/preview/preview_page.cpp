/*
 * Builds the preview page: a title over a two-page stack, with an empty panel at index 0 and, at
 * index 1, a summary row, the search box and the change table. Typing in the search writes the
 * workspace's query and asks for a sync. Sync then picks the stack page by whether a preview
 * exists, echoes the query into the box and refilters the model with it. Copying, by Ctrl+C or the
 * row menu, goes through copy, which asks the model for the cell's value.
 */
#include "ui/preview/preview_page.h"

#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QLabel>
#include <QModelIndex>
#include <QStackedWidget>
#include <QString>
#include <QStringLiteral>
#include <QTableView>
#include <QWidget>

#include "ui/preview/change_table_model.h"
#include "ui/preview/two_line_delegate.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/row_menu.h"
#include "ui/widgets/row_table.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/text_label.h"
#include "workspace/batch_run.h"
#include "workspace/workspace.h"

namespace selvane::ui {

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
  // Rows are 62 pixels tall, room for the two lines the first column's delegate draws, and
  // scrolling steps by whole rows.
  table_ = rowTable(QStringLiteral("原值与修改值对照"), model_, 62, content, QAbstractItemView::ScrollPerItem);
  table_->setObjectName(QStringLiteral("changeTable"));
  table_->setItemDelegateForColumn(0, new TwoLineDelegate(table_));
  // Cells, not rows, are selected, so the current index names the column that Ctrl+C copies.
  table_->setSelectionBehavior(QAbstractItemView::SelectItems);
  setColumns(table_, 95, {fixedColumn(275), stretchedColumn(), stretchedColumn(), fixedColumn(95)});
  // The fixed columns plus 170 for each stretched one, and 4 more: 714 in all.
  table_->setMinimumWidth(275 + 170 + 170 + 95 + 4);
  // A zero minimum lets the table shrink to whatever height is left under the search.
  table_->setMinimumHeight(0);
  copyOnRequest(
      table_, [this](const QModelIndex& current) { copy(current); },
      [this](const QModelIndex& at) -> std::vector<rowAction> {
        // A click off any row gets no entries; on a row, both entries copy its value columns,
        // whichever column was clicked.
        if (!at.isValid()) return {};
        return {{QStringLiteral("复制原始值"), [this, at] { copy(at.siblingAtColumn(1)); }},
                {QStringLiteral("复制修改后的值"), [this, at] { copy(at.siblingAtColumn(2)); }}};
      });
  inner->addWidget(table_, 1);
  body_->addWidget(content);
  col->addWidget(body_, 1);

  connect(search_, &SearchInput::edited, this, [&w, changed](const QString& typed) {
    w.query = bytes(typed);
    changed();
  });
}

// Only a missing preview is acted on: the model is emptied, while the rows of a present preview
// wait for sync.
void PreviewPage::syncHidden(const Workspace& w) {
  if (!w.preview) model_->update(std::nullopt, w.previewList.generation, std::string());
}

void PreviewPage::copy(const QModelIndex& index) {
  const auto value = model_->copyValue(index);
  // Columns 0 and 3 give no value and copy nothing; the copy hook may be unset, and changed_ still
  // runs after it.
  if (!value) return;
  if (w_.copyText) w_.copyText(*value);
  if (changed_) changed_();
}

void PreviewPage::sync(const Workspace& w) {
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
  // Only a new list generation scrolls back to the top and drops the selection, so syncs caused by
  // typing keep the reader's place.
  if (scrolledGeneration_ != w.previewList.generation) {
    scrolledGeneration_ = w.previewList.generation;
    table_->scrollToTop();
    table_->clearSelection();
  }
}

}  // namespace selvane::ui
