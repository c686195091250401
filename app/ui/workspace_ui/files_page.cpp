/*
 * Shows the scanned DICOM files in a table, beside an inspector for the selected file, all brought
 * up to date from the Workspace by sync. The model keeps one shared copy of the scan's files and a
 * list of visible positions into it, so a search only changes the positions. Selection flows both
 * ways: a click writes the row to the workspace through selectFile, and sync pushes w.fileIndex
 * back to the table. The selecting_ flag stops those programmatic changes from being read as
 * clicks. The inspector loads the file's tags and first frame and hides the image and caption when
 * the column is too short.
 */
#include "ui/workspace_ui/files_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/row_table.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"
#include "workspace/image_preview.h"
#include "workspace/source_preview.h"

namespace selvane::ui {
namespace {

// Sets the tone property the styles read, and returns the label so the call can wrap its
// construction.
QLabel* toned(QLabel* label, const char* tone) {
  label->setProperty("tone", QString::fromLatin1(tone));
  return label;
}

// The inspector's box follows the window's content height (the area under any menu bar).
int contentHeight(const QWidget* inside) {
  // For a QMainWindow with a central widget, its height is used, which leaves out any menu bar.
  // Otherwise the top-level window's full height is used.
  const QWidget* top = inside->window();
  if (const auto* main = qobject_cast<const QMainWindow*>(top); main && main->centralWidget()) {
    return main->centralWidget()->height();
  }
  return top->height();
}

// A 52 px row, less the 8 px the name delegate leaves at top and bottom, gives a 36 px area for
// the icon and the two text lines.
constexpr int fileRowHeight = 52;

}  // namespace

// ---- the table's model ----------------------------------------------------------------------------

void FileTableModel::setFiles(files all, std::vector<std::uint32_t> visible) {
  // Positions at or past the end of the list are dropped. Example: with three files, {0, 2, 5}
  // becomes {0, 2}. With no list, the positions pass through unchanged.
  if (all) std::erase_if(visible, [&all](std::uint32_t at) { return at >= all->size(); });
  show(std::move(all), std::move(visible));
}

// position maps a table row to an index in the shared list, and is empty for rows out of range, so
// callers get nullptr there.
const workspaceFile* FileTableModel::file(int row) const {
  const auto at = position(row);
  return at ? &(*record())[*at] : nullptr;
}

// Only the root has columns, which keeps the model a flat four-column table.
int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* titles[] = {"文件名", "类型", "大小", "状态"};
  // Sections outside 0–3 get an empty variant instead of reading past the title array.
  return section >= 0 && section < 4 ? QString::fromUtf8(titles[section]) : QVariant();
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  const workspaceFile* f = file(index.row());
  if (!f) return {};
  const fileStatus status = fileStatusOf(*f);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      switch (index.column()) {
        // The accessible text of the name column also carries the series description, which the
        // delegate draws as a second line.
        case 0: return role == Qt::DisplayRole ? text(f->FileName) : text(f->FileName + " " + f->SeriesDescription);
        case 1: return text(f->Modality);
        case 2: return text(readableBytes(f->Size));
        default: return QString::fromUtf8(fileStatusText(status));
      }
    case seriesRole: return text(f->SeriesDescription);
    case Qt::FontRole: return index.column() == 0 ? pixelFont(13) : pixelFont(12);
    case Qt::ForegroundRole:
      // In the status column, an invalid file is coloured danger, a warning file warning, and
      // every other file success. The other columns use ink for the name and muted for the rest.
      if (index.column() == 3) {
        return status == fileStatus::invalid   ? dangerColor()
               : status == fileStatus::warning ? warningColor()
                                               : successColor();
      }
      return index.column() == 0 ? inkColor() : mutedColor();
    case Qt::ToolTipRole: return index.column() == 0 ? text(f->Path) : QVariant();
    default: return {};
  }
}

void FileCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Clearing the focus state keeps the style from drawing a focus frame around the cell.
  option->state &= ~QStyle::State_HasFocus;
  const QVariant foreground = index.data(Qt::ForegroundRole);
  // Selected cells draw their text in the cell's own foreground colour instead of the palette's
  // highlighted text, so status colours survive selection.
  if (foreground.canConvert<QColor>()) option->palette.setColor(QPalette::HighlightedText, foreground.value<QColor>());
}

void FileNameDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // The style draws only the background and the selection, with the text cleared. The icon and the
  // two text lines are painted by hand below.
  base.text.clear();
  const QWidget* view = option.widget;
  QStyle* style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, p, view);

  p->save();
  const QRect r = option.rect.adjusted(8, 8, -6, -8);
  const qreal ratio = p->device()->devicePixelRatioF();
  // The cached icon is rebuilt on first use and whenever the device pixel ratio changes, such as
  // on a screen with another scale.
  if (icon_.isNull() || icon_.devicePixelRatio() != ratio)
    icon_ = lineIconOf(iconName::document).pixmap(18, mutedColor(), ratio);
  p->drawPixmap(QPoint(r.left(), r.top() + (r.height() - 18) / 2), icon_);
  const int left = r.left() + 18 + 10;
  // Clamped at zero, so a cell narrower than the icon yields an empty text box instead of a
  // negative width.
  const int width = std::max(0, r.right() - left);
  const QFont nameFont = pixelFont(13), seriesFont = pixelFont(10);
  const int nameHeight = QFontMetrics(nameFont).height(), seriesHeight = QFontMetrics(seriesFont).height();
  // Centres the name, a 5 px gap and the series line as one block. Example: in the 36 px area,
  // with 16 px and 12 px lines, the block starts (36 − 16 − 5 − 12) / 2 = 1 px below r.top().
  const int top = r.top() + (r.height() - nameHeight - 5 - seriesHeight) / 2;
  p->setFont(nameFont);
  p->setPen(inkColor());
  p->drawText(QRect(left, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  p->setFont(seriesFont);
  p->setPen(mutedColor());
  p->drawText(
      QRect(left, top + nameHeight + 5, width, seriesHeight), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(seriesFont).elidedText(index.data(FileTableModel::seriesRole).toString(), Qt::ElideRight, width));
  p->restore();
}

// ---- the inspector --------------------------------------------------------------------------------

FileInspector::FileInspector(Workspace& w, const syncRequest& changed, QWidget* parent) : QWidget(parent), w_(w) {
  setObjectName(QStringLiteral("fileInspector"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(340);
  // The column takes the row's height whatever its parts ask; its one scroller is the tag list,
  // which has the height left.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  col_ = new QVBoxLayout(this);
  col_->setContentsMargins(1 + 22, 0, 0, 0);  // the 1 px border and the 22 px padding
  col_->setSpacing(12);

  auto* header = hbox(nullptr, 8);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* eyebrow = textLabel(QStringLiteral("DICOM TAG"), mutedText(10));
  QFont f = eyebrow->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  eyebrow->setFont(f);
  titles->addWidget(eyebrow);
  name_ = textLabel(QString(), strongText(15));
  name_->setObjectName(QStringLiteral("inspectedFileName"));
  name_->setTextFormat(Qt::PlainText);
  name_->setMinimumWidth(0);
  // Ignoring the label's width keeps a long file name from widening the fixed column. The text is
  // elided to the label's actual width in sync.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titles->addWidget(name_);
  header->addLayout(titles, 1);
  refresh_ = smallIconButton(QStringLiteral("重新读取源文件 Tag"), iconName::refresh, this);
  refresh_->setObjectName(QStringLiteral("refreshTagsButton"));
  close_ = smallIconButton(QStringLiteral("关闭 Tag 预览"), iconName::close, this);
  close_->setObjectName(QStringLiteral("closeInspectorButton"));
  header->addWidget(refresh_, 0, Qt::AlignTop);
  header->addWidget(close_, 0, Qt::AlignTop);
  col_->addLayout(header);

  image_ = new DicomImageView(QStringLiteral("DICOM 首帧快速预览"), this);
  image_->setObjectName(QStringLiteral("firstFrame"));
  col_->addWidget(image_);
  caption_ = textLabel(QStringLiteral("首帧 · 仅供快速查看，非诊断用途"), mutedText(10));
  col_->addWidget(caption_);
  // The edit button shares the search's row, so the list keeps that row's height.
  auto* tools = hbox(nullptr, 8);
  tagSearch_ = new SearchInput(QStringLiteral("搜索 Tag 或值"), QStringLiteral("搜索 Tag 或值"), this);
  tagSearch_->setMinimumWidth(0);
  tools->addWidget(tagSearch_, 1);
  edit_ = new SingleFileEditButton(w, changed, this);
  edit_->setObjectName(QStringLiteral("editFileButton"));
  tools->addWidget(edit_);
  col_->addLayout(tools);
  // Why a file cannot be read is heard when the file is chosen, and Tab reaches it.
  error_ = new AlertLabel(12);
  setTone(error_, "danger");
  error_->setObjectName(QStringLiteral("fileError"));
  error_->setWordWrap(true);
  col_->addWidget(error_);
  tags_ = new SourceTagList(w, changed, this);
  tags_->setObjectName(QStringLiteral("tagList"));
  col_->addWidget(tags_, 1);

  // Reloads the tags of the file last synced, found by fileID_ in the current scan. A sync is
  // requested even when that file is no longer in the scan.
  connect(refresh_, &QToolButton::clicked, this, [this, changed] {
    if (w_.scan) {
      for (const auto& shownFile : w_.scan->Files) {
        if (shownFile.ID == fileID_) {
          loadSourceTags(w_, shownFile);
          break;
        }
      }
    }
    changed();
  });
  // Closing sets the selection to −1, which leaves no file selected, so the page hides the
  // inspector on its next sync.
  connectOperation(close_, &QToolButton::clicked, w, changed, [](Workspace& s) { selectFile(s, -1); });
  connectOperation(tagSearch_, &SearchInput::edited, w, changed,
                   [](Workspace& s, const QString& t) { s.tagQuery = bytes(t); });
}

void FileInspector::sync(const Workspace& w, const workspaceFile& file) {
  // What the shown file needs: its listing first, whose counter is part of the image's key.
  ensureSourceTags(w_, file);
  loadFileImage(w_, file);
  // Remembered so that the refresh button can find this file in the scan later.
  fileID_ = file.ID;

  const QString name = text(file.FileName);
  // Elided to the label's present width. A width of zero elides the whole name, and the tooltip
  // still carries it in full.
  name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, name_->width())));
  name_->setToolTip(name);
  const bool editing = w.singleEdit.active();
  // Refresh is hidden in the demo. It is disabled while tags are loading or a single-file edit is
  // active, and the close button shares that edit lock.
  refresh_->setVisible(!w.demo);
  refresh_->setEnabled(!w.sourceTags.loading && !editing);
  refresh_->setSpinning(w.sourceTags.loading, QStringLiteral("source-tags-refresh"));
  close_->setEnabled(!editing);
  // In the demo the image view is not synced at all. fitTagList also keeps it hidden there.
  if (!w.demo) image_->sync(w.sourceImage);
  tagSearch_->sync(text(w.tagQuery));
  edit_->sync(w, file.Path);
  error_->setVisible(!file.Error.empty());
  error_->setMessage(text(file.Error));
  tags_->sync(w, file);
  // Runs after every part has new content, because the error text and the tag list change how much
  // height is left.
  fitTagList();
}

void FileInspector::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTagList();
}

// The tag list keeps three rows in view: in a column too low for them beside the parts above, the
// caption and then the first frame give their room to it. Only a long file error can take more.
void FileInspector::fitTagList() {
  // Sets the image box height from the window's content height, and activates the layout so that
  // tags_->height() reflects that geometry before it is measured.
  image_->setBoxHeight(inspectorImageHeight(contentHeight(this)));
  col_->activate();
  const int gap = col_->spacing();
  const int imageRoom = image_->maximumHeight() + gap, captionRoom = caption_->sizeHint().height() + gap;
  // What the list would have beyond three rows with neither shown.
  int spare = tags_->height() - tags_->heightFor(3);
  if (image_->isVisibleTo(this)) spare += imageRoom;
  if (caption_->isVisibleTo(this)) spare += captionRoom;
  // The caption is shown only together with the image, and only once both fit.
  const bool image = !w_.demo && spare >= imageRoom;
  const bool caption = image && spare >= imageRoom + captionRoom;
  if (image_->isVisibleTo(this) != image) image_->setVisible(image);
  if (caption_->isVisibleTo(this) != caption) caption_->setVisible(caption);
}

// ---- the page -------------------------------------------------------------------------------------

FilesPage::FilesPage(Workspace& w, const syncRequest& changed, QWidget* parent) : ScreenWidget(parent), w_(w) {
  setObjectName(QStringLiteral("filesPage"));
  auto* col = vbox(this, 14);

  auto* header = hbox(nullptr, 16);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(5);
  titles->addWidget(textLabel(QStringLiteral("文件工作区"), strongText(23)));
  summary_ = textLabel(QString(), mutedText(12));
  summary_->setObjectName(QStringLiteral("scanSummary"));
  titles->addWidget(summary_);
  header->addLayout(titles);
  header->addStretch(1);
  rules_ = actionButton(QStringLiteral("设置编辑规则"), iconName::arrow, false, this);
  rules_->setObjectName(QStringLiteral("toRulesButton"));
  header->addWidget(rules_, 0, Qt::AlignVCenter);
  col->addLayout(header);

  auto* searchRow = new QFrame(this);
  searchRow->setObjectName(QStringLiteral("filesSearchRow"));
  // The bottom margin of 12 puts room between the search row and the table.
  auto* searchLine = hbox(searchRow, 9, {0, 0, 0, 12});
  search_ = new SearchInput(QStringLiteral("搜索文件"), QStringLiteral("搜索文件、患者编号或序列"), searchRow);
  search_->setMinimumWidth(180);
  search_->setMaximumWidth(430);
  search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  searchLine->addWidget(search_, 1);
  searchLine->addStretch(0);
  searchLine->addWidget(new AnimatedIcon(iconName::checkCircle, 16, successColor(), searchRow));
  valid_ = toned(textLabel(QString(), plainText(13)), "success");
  valid_->setObjectName(QStringLiteral("validCount"));
  searchLine->addWidget(valid_);
  unreadable_ = new AlertLabel(13);  // heard when a scan finds unreadable files
  setTone(unreadable_, "danger");
  unreadable_->setObjectName(QStringLiteral("unreadableCount"));
  unreadable_->setTextFormat(Qt::PlainText);
  searchLine->addWidget(unreadable_);
  demo_ = textLabel(QStringLiteral("合成样本"), mutedText(12));
  demo_->setObjectName(QStringLiteral("demoMark"));
  searchLine->addWidget(demo_);
  col->addWidget(searchRow);

  auto* body = hbox(nullptr, 18);
  model_ = new FileTableModel(this);
  table_ = rowTable(QStringLiteral("DICOM 文件列表"), model_, fileRowHeight, this);
  table_->setObjectName(QStringLiteral("fileTable"));
  table_->setItemDelegate(new FileCellDelegate(table_));
  table_->setItemDelegateForColumn(0, new FileNameDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->horizontalHeader()->setHighlightSections(false);
  setColumns(table_, 40, {stretchedColumn(), fixedColumn(65), fixedColumn(80), fixedColumn(80)});
  table_->setMinimumWidth(0);
  // Ignoring its width hint lets the table give up width to the fixed-width inspector instead of
  // pushing the inspector out.
  table_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  setPaleSelection(table_);
  body->addWidget(table_, 1);
  inspector_ = new FileInspector(w, changed, this);
  body->addWidget(inspector_);
  col->addLayout(body, 1);

  connectOperation(rules_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.selectPage(workspacePage::rules); });
  connectOperation(search_, &SearchInput::edited, w, changed,
                   [](Workspace& s, const QString& t) { s.query = bytes(t); });
  // Row changes made while selecting_ is set come from sync and are ignored. Other changes write
  // the visible row, or −1 when there is none, as the selected file, then ask for a sync.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, changed](const QModelIndex& current) {
            if (selecting_) return;
            selectFile(w_, current.isValid() ? current.row() : -1);
            changed();
          });
}

void FilesPage::syncRows(const Workspace& w) {
  if (!w.scan) {
    // Without a scan, the model is emptied only once; later syncs return early while both caches
    // are empty. The clear runs under selecting_ because emptying the model moves the current row.
    if (!filtered_ && !copied_) return;
    selecting_ = true;
    model_->setFiles(nullptr, {});
    selecting_ = false;
    filtered_.reset();
    copied_.reset();
    return;
  }
  const auto& files = w.scan->Files;
  // The key records the vector's address and size as well as the scan ID, query, list generation
  // and demo flag, so replacing the file vector counts as a change even when the ID stays the
  // same.
  filterKey key{w.scan->ScanID, w.query, files.data(), files.size(), w.fileList.generation, w.demo};
  if (filtered_ && *filtered_ == key) return;
  // A new vector, scan or generation counts as another list, which also scrolls the table back to
  // the top below.
  const bool anotherList = !filtered_ || filtered_->files != key.files || filtered_->scanID != key.scanID ||
                           filtered_->generation != key.generation;
  // One copy per scan; a search only moves the positions.
  if (anotherList || !copied_ || filtered_->count != key.count || filtered_->demo != key.demo)
    copied_ = std::make_shared<const std::vector<workspaceFile>>(files);
  selecting_ = true;
  model_->setFiles(copied_, visibleFiles(w));
  selecting_ = false;
  if (anotherList) table_->scrollToTop();
  filtered_ = key;
}

// Hidden, the page keeps only its rows in step with the workspace, without touching the selection
// or the inspector.
void FilesPage::syncHidden(const Workspace& w) { syncRows(w); }

void FilesPage::sync(const Workspace& w) {
  syncRows(w);
  if (!w.scan) return;
  // Must follow syncRows, because the clamp uses the number of visible rows that the new filter
  // leaves.
  clampFileIndex(w_, model_->visible().size());

  summary_->setText(text(filesSummary(*w.scan)));
  // Moving to the rules page waits until no job is running and no single-file edit is active.
  rules_->setEnabled(w.busy.empty() && !w.singleEdit.active());
  search_->sync(text(w.query));
  valid_->setText(text(validFilesText(*w.scan)));
  unreadable_->setMessage(text(unreadableText(*w.scan)));
  // The unreadable count appears only when the scan found at least one unreadable file.
  unreadable_->setVisible(w.scan->Unreadable > 0);
  demo_->setVisible(w.demo);
  table_->setEnabled(!w.singleEdit.active());
  showSelection(w);

  // The selection is resolved against the visible positions. With no file selected, the inspector
  // is hidden and not synced.
  const workspaceFile* file = selectedFile(w, model_->visible());
  inspector_->setVisible(file != nullptr);
  if (file) inspector_->sync(w, *file);
}

void FilesPage::showSelection(const Workspace& w) {
  QItemSelectionModel* selection = table_->selectionModel();
  const int wanted = static_cast<int>(w.fileIndex);
  const QModelIndex current = selection->currentIndex();
  // Returns early when the table already matches: nothing selected for a negative index, or the
  // wanted row both current and selected.
  if ((wanted < 0 && !current.isValid() && !selection->hasSelection()) ||
      (wanted >= 0 && current.row() == wanted && selection->isRowSelected(wanted))) {
    return;
  }
  selecting_ = true;
  // A negative w.fileIndex clears the selection. Otherwise the wanted row becomes current and is
  // the only row selected, all under selecting_ so that the row-change handler ignores it.
  if (wanted < 0) {
    selection->clear();
  } else {
    selection->setCurrentIndex(model_->index(wanted, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  selecting_ = false;
}

}  // namespace selvane::ui
