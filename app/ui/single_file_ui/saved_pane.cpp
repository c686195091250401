/*
 * Shows the tags of a saved file as they were read back from disk. SavedTagModel keeps the indices
 * of the preview rows that match the shared single-edit query. SavedTagDelegate measures each row
 * and paints it as a muted header over at most four wrapped value lines. SingleFileSavedPane
 * builds the path, the backup line, the listing or the read-back warning, and the footer buttons.
 * Its sync pushes the workspace's single-edit state into them on every pass, and it needs a save
 * result to be present.
 */
#include "ui/single_file_ui/saved_pane.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QVBoxLayout>

#include "ui/single_file_ui/pane_parts.h"
#include "ui/source_preview_ui.h"
#include "ui/theme.h"
#include "workspace/single_file.h"
#include "workspace/source_preview.h"

namespace selvane::ui {
namespace {

// Saved rows: 9 px above and below, 4 px between the lines, the value on up to four lines.
constexpr int savedPad = 9, savedGap = 4, savedHead = 16, savedValueLine = 17, savedValueLines = 4;

}  // namespace

// ---- the saved file's listing ---------------------------------------------------------------------

bool SavedTagModel::update(const Workspace& w) {
  const auto& edit = w.singleEdit;
  // Nothing is refiltered while the same save result and the same query are already shown, so
  // repeated syncs cost nothing and do not replay the entrance.
  if (edit.saved == shared() && edit.query == query_) return false;
  query_ = edit.query;
  const auto& saved = edit.saved;
  // With no save result, or with a result that has no read-back preview, the model shows no rows.
  // Otherwise it keeps the indices of the preview rows that match the query.
  show(saved,
       saved && saved->Preview ? matchingTagRowIndices(w, saved->Preview->Rows, query_) : std::vector<std::uint32_t>{});
  return true;
}

const TagValue* SavedTagModel::row(int at) const {
  const auto p = position(at);
  // position maps a shown row to an index into Preview->Rows. A row that does not map, or a
  // missing preview, gives null, and data turns that into an empty QVariant.
  return p && record()->Preview ? &record()->Preview->Rows[*p] : nullptr;
}

QVariant SavedTagModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  switch (role) {
    // For example "00100020 · PatientID · LO". The value is drawn on its own lines below this
    // text.
    case Qt::DisplayRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR);
    case keyRole: return text(r->Path);
    case valueRole: return text(r->Value);
    // Screen readers get the header and the value in one string, because the painted row has no
    // separate text items.
    case Qt::AccessibleTextRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR + " · " + r->Value);
    default: return {};
  }
}

QSize SavedTagDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The row is inset by 4 px on each side, the same inset paint uses. The width is at least 1, so
  // wrapping is never asked to fit zero pixels.
  const int width = std::max(1, view_->viewport()->width() - 8);
  const auto lines =
      wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), pixelFont(13), width, savedValueLines);
  // An empty value keeps its line, empty.
  const int count = std::max<int>(1, static_cast<int>(lines.size()));
  // An empty value gives 9 + 16 + 4 + 1×17 + 9 + 1 = 56 px, and a value wrapped to four lines
  // gives 107 px. The last pixel is the separator line.
  return {width, savedPad + savedHead + savedGap + count * savedValueLine + savedPad + 1};
}

void SavedTagDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  // This runs after save, so restore also drops the entrance's opacity and offset.
  enterRow(p, in_);
  const QRect r = option.rect;
  if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
  // A one-pixel separator on the row's bottom line, the pixel that sizeHint adds.
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());
  const int left = r.left() + 4, width = r.width() - 8;
  int y = r.top() + savedPad;
  const QFont headFont = pixelFont(12);
  p->setFont(headFont);
  p->setPen(mutedColor());
  p->drawText(QRect(left, y, width, savedHead), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(headFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  y += savedHead + savedGap;
  const QFont valueFont = pixelFont(13);
  p->setFont(valueFont);
  p->setPen(inkColor());
  // The value is wrapped with the same font, width and four-line cap as sizeHint, so the drawn
  // lines fit the height that was measured.
  for (const QString& line :
       wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), valueFont, width, savedValueLines)) {
    p->drawText(QRect(left, y, width, savedValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += savedValueLine;
  }
  p->restore();
}

// ---- the pane -------------------------------------------------------------------------------------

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
  // With a vertical policy of Ignored, the list takes whatever height the listing leaves it and
  // does not push the pane taller.
  list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  model_ = new SavedTagModel(list_);
  list_->setModel(model_);
  // The entrance belongs to the list. sync plays it only when the model reports new rows.
  listIn_ = new rowEntrance(list_);
  list_->setItemDelegate(new SavedTagDelegate(listIn_, list_));
  list->addWidget(list_, 1);
  col->addWidget(listing_, 1);

  // This warning takes the listing's place when the save result has no read-back preview.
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
  unread->addStretch(1);
  col->addWidget(unread_, 1);

  auto* footerRow = new QHBoxLayout();
  footerRow->setSpacing(12);
  footerRow->addStretch(1);
  openFolder_ = actionButton(QStringLiteral("打开保存目录"), iconName::folder, false, this);
  openFolder_->setObjectName(QStringLiteral("openFolderButton"));
  done_ = actionButton(QStringLiteral("完成单文件修改"), iconName::check, true, this);
  done_->setObjectName(QStringLiteral("doneButton"));
  footerRow->addWidget(openFolder_);
  footerRow->addWidget(done_);
  col->addLayout(footerRow);

  // Ctrl+C copies the whole value of the current row. A row that no longer maps copies an empty
  // string.
  copyRowValues(list_, w, [this](int at) {
    const TagValue* r = model_->row(at);
    return r ? r->Value : std::string();
  });
  // The saved search writes the same query that the editor's search writes, so the editor's last
  // search carries over into this listing.
  connectOperation(search_, &SearchInput::edited, w, changed, setSingleEditQuery);
  connectOperation(openFolder_, &QPushButton::clicked, w, changed, openSingleFileSavedFolder);
  connectOperation(done_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
}

QWidget* SingleFileSavedPane::firstFocus() const { return done_; }

void SingleFileSavedPane::hideEvent(QHideEvent* event) {
  SingleFilePane::hideEvent(event);
  // Shown again with the pane, an earlier save's line would be told as the next save comes.
  if (!event->spontaneous()) backup_->setMessage(QString());
}

void SingleFileSavedPane::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  // This dereferences e.saved, so sync may only run while a save result is set.
  const SingleFileSaveResult& r = *e.saved;
  showText(path_, text(r.Path));
  const QString backup = r.BackupPath.empty() ? QString() : text("原文件备份：" + r.BackupPath);
  // Screen readers hear the dialog's title before the backup line. The text is empty when there is
  // no backup path, as after a save as a copy.
  const QString told = backup.isEmpty() ? QString() : text(singleFileDialogTitle(e)) + QStringLiteral("，") + backup;
  // The accessible name is set only when it differs, so an unchanged line is not announced again
  // on each sync.
  if (backup_->accessibleName() != told) backup_->setAccessibleName(told);
  backup_->setMessage(backup);
  // Exactly one of the listing and the warning is visible, chosen by whether the read-back
  // produced a preview.
  listing_->setVisible(r.Preview.has_value());
  unread_->setVisible(!r.Preview.has_value());
  search_->sync(text(e.query));
  // The entrance plays only when update reports new rows, not on every sync.
  if (model_->update(w)) listIn_->play();
  // generation_ starts at all ones, so the first sync scrolls to the top. After that only a new
  // list generation scrolls.
  if (e.list.generation != generation_) {
    generation_ = e.list.generation;
    list_->scrollToTop();
  }
  // Both buttons follow workspace predicates, so a missing folder opener or a running job disables
  // them here.
  openFolder_->setEnabled(canOpenSingleFileSavedFolder(w));
  done_->setEnabled(canFinishSingleFileEdit(w));
}

}  // namespace selvane::ui
