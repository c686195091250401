/*
 * Builds and refreshes the pane shown after a single-file save. It shows the saved path, an
 * optional backup line, and one of two bodies: the tags read back from disk with a search box, or
 * a warning when the result carries no read-back preview. The constructor lays out the widgets
 * once. It routes the search, open-folder and done controls through connectOperation to workspace
 * operations, each followed by the changed request. sync then reads everything from
 * Workspace::singleEdit, whose saved result must be set before sync runs. Any hide the program
 * makes empties the backup line, so a later save starts from a blank line.
 */
#include "ui/single_file/single_file_saved_pane.h"

#include <string>

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QListView>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/single_file/pane_parts.h"
#include "ui/single_file/row_entrance.h"
#include "ui/single_file/saved_tag_delegate.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/row_list.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/text_label.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_editor.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// Builds the pane from top to bottom: path, backup line, listing or warning (each given stretch
// 1), then the footer. Nothing here reads the workspace; all values arrive through sync.
SingleFileSavedPane::SingleFileSavedPane(Workspace& w, const syncRequest& changed, QWidget* parent)
    : SingleFilePane(parent) {
  setObjectName(QStringLiteral("savedPane"));
  auto* col = vbox(this, 12);
  path_ = selectableLabel(QString(), 13, this);
  path_->setObjectName(QStringLiteral("savedPath"));
  path_->setWordWrap(true);
  col->addWidget(path_);
  // An in-place save is heard by this line coming: the outcome with the backup's place (a save as a
  // copy is heard as the window comes back from its panel).
  backup_ = new AlertLabel(11, this);
  backup_->setObjectName(QStringLiteral("backupLabel"));
  backup_->setProperty("muted", true);
  backup_->setWordWrap(true);
  col->addWidget(backup_);

  listing_ = new QWidget(this);
  listing_->setObjectName(QStringLiteral("listing"));
  auto* list = vbox(listing_, 12);
  auto* readBack =
      textLabel(QStringLiteral("以下为保存后从磁盘重新读取的实际值；此前批量记录已清空。"), plainText(12), listing_);
  readBack->setObjectName(QStringLiteral("readBackNote"));
  readBack->setProperty("tone", QStringLiteral("success"));
  readBack->setWordWrap(true);
  list->addWidget(readBack);
  search_ = new SearchInput(QStringLiteral("搜索已保存 Tag"), QStringLiteral("搜索已保存的 Tag 或值"), listing_);
  list->addWidget(search_);
  list_ = new QListView(listing_);
  list_->setObjectName(QStringLiteral("savedList"));
  setUpRowList(list_, QStringLiteral("保存文件实际 Tag"), QAbstractItemView::SingleSelection);
  list_->setResizeMode(QListView::Adjust);  // rows are measured again at the new width
  list_->setMinimumHeight(0);
  // An ignored vertical policy with a zero minimum lets the list take only the space its stretch
  // gives it, rather than growing the pane to fit its rows.
  list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  model_ = new SavedTagModel(list_);
  list_->setModel(model_);
  // The same rowEntrance goes to the delegate, which draws the rows. sync plays it only when the
  // model reports that its rows changed.
  listIn_ = new rowEntrance(list_);
  list_->setItemDelegate(new SavedTagDelegate(listIn_, list_));
  list->addWidget(list_, 1);
  col->addWidget(listing_, 1);

  // This is the alternative to listing_. sync shows exactly one of the two, depending on whether a
  // preview was read back.
  unread_ = new QWidget(this);
  unread_->setObjectName(QStringLiteral("unread"));
  auto* unread = vbox(unread_, 0);
  auto* warning =
      textLabel(QStringLiteral(
                    "文件已写入磁盘，但无法完成回读。请检查保存文件；备份路径如上。此前批量记录已清空，需要重新预览。"),
                plainText(13), unread_);
  warning->setObjectName(QStringLiteral("warning"));
  warning->setProperty("tone", QStringLiteral("warning"));
  warning->setWordWrap(true);
  unread->addWidget(warning);
  // The stretch holds the warning at the top of its area instead of centring it.
  unread->addStretch(1);
  col->addWidget(unread_, 1);

  auto* footerRow = new QHBoxLayout();
  footerRow->setSpacing(12);
  // The leading stretch pushes both buttons to the right edge.
  footerRow->addStretch(1);
  openFolder_ = actionButton(QStringLiteral("打开保存目录"), iconName::folder, false, this);
  openFolder_->setObjectName(QStringLiteral("openFolderButton"));
  done_ = actionButton(QStringLiteral("完成单文件修改"), iconName::check, true, this);
  done_->setObjectName(QStringLiteral("doneButton"));
  footerRow->addWidget(openFolder_);
  footerRow->addWidget(done_);
  col->addLayout(footerRow);

  // A copy takes the value of the row at the given index, or an empty string when the model has no
  // row there.
  copyRowValues(list_, w, [this](int at) {
    const TagValue* r = model_->row(at);
    return r ? r->Value : std::string();
  });
  connectOperation(search_, &SearchInput::edited, w, changed, setSingleEditQuery);
  connectOperation(openFolder_, &QPushButton::clicked, w, changed, openSingleFileSavedFolder);
  connectOperation(done_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
}

QWidget* SingleFileSavedPane::firstFocus() const { return done_; }

void SingleFileSavedPane::hideEvent(QHideEvent* event) {
  // The base class handles the hide first. Only a hide made by the program clears the line; a
  // spontaneous hide, such as minimising, keeps it.
  SingleFilePane::hideEvent(event);
  // Shown again with the pane, an earlier save's line would be told as the next save comes.
  if (!event->spontaneous()) backup_->setMessage(QString());
}

void SingleFileSavedPane::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  // This dereferences without a check, so sync must only run while singleEdit.saved holds a
  // result.
  const SingleFileSaveResult& r = *e.saved;
  showText(path_, text(r.Path));
  const QString backup = r.BackupPath.empty() ? QString() : text("原文件备份：" + r.BackupPath);
  // The spoken text joins the dialog title and the backup line. For example, a title of "已保存并校验"
  // and a backup path P give "已保存并校验，原文件备份：P". With no backup path, both texts stay empty.
  const QString told = backup.isEmpty() ? QString() : text(singleFileDialogTitle(e)) + QStringLiteral("，") + backup;
  // The accessible name is written only when it changes, so repeated syncs leave it untouched.
  if (backup_->accessibleName() != told) backup_->setAccessibleName(told);
  backup_->setMessage(backup);
  listing_->setVisible(r.Preview.has_value());
  unread_->setVisible(!r.Preview.has_value());
  search_->sync(text(e.query));
  if (model_->update(w)) listIn_->play();
  // Scrolls to the top once for each new list generation. Later syncs with the same generation
  // keep the user's scroll position.
  if (e.list.generation != generation_) {
    generation_ = e.list.generation;
    list_->scrollToTop();
  }
  openFolder_->setEnabled(canOpenSingleFileSavedFolder(w));
  done_->setEnabled(canFinishSingleFileEdit(w));
}

}  // namespace selvane::ui
