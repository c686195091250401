/*
 * Builds the files page: a header with the scan summary and a button to the rules page, a search
 * row with the file counts, and the file table beside an inspector of the selected file. The
 * controls write into the Workspace through connectOperation or selectFile, then call changed.
 * sync reads the workspace back into the widgets. syncRows rebuilds the table only when its filter
 * key changes. While a sync rebuilds the rows or restores the selection, the selecting_ flag keeps
 * the selection's signals from being taken as the user choosing a file.
 */
#include "ui/files/files_page.h"

#include <memory>
#include <vector>

#include <QAbstractItemView>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QModelIndex>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/files/file_cell_delegate.h"
#include "ui/files/file_inspector.h"
#include "ui/files/file_name_delegate.h"
#include "ui/files/file_table_model.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/row_table.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/text_label.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/records.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Stores the tone as a dynamic property and returns the label, so a label can be built and toned
// in one expression.
QLabel* toned(QLabel* label, const char* tone) {
  label->setProperty("tone", QString::fromLatin1(tone));
  return label;
}

// This height leaves room for the name delegate's two lines inside its 8 px insets.
constexpr int fileRowHeight = 52;

}  // namespace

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
  // The cell delegate covers every column. Column 0 takes the name delegate, which derives from
  // it, so the name cell also keeps its colours when selected and draws no focus frame.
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
  // The Ignored horizontal policy lets the table give up width to the fixed-width inspector
  // instead of asking for its columns' width.
  table_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  setPaleSelection(table_);
  body->addWidget(table_, 1);
  inspector_ = new FileInspector(w, changed, this);
  body->addWidget(inspector_);
  col->addLayout(body, 1);

  connectOperation(rules_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.selectPage(workspacePage::rules); });
  connectOperation(search_, &SearchInput::edited, w, changed,
                   [](Workspace& s, const QString& t) { s.query = bytes(t); });
  // Moving the current row, by mouse or keyboard, becomes the workspace's selected file. An
  // invalid current index, as after the selection is cleared, selects no file with -1.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, changed](const QModelIndex& current) {
            // Row changes made by syncRows or showSelection only reflect the workspace's own
            // state, so they are not written back.
            if (selecting_) return;
            selectFile(w_, current.isValid() ? current.row() : -1);
            changed();
          });
}

void FilesPage::syncRows(const Workspace& w) {
  // Without a scan, the rows are emptied once. Both caches are then empty, so later syncs without
  // a scan return at once.
  if (!w.scan) {
    if (!filtered_ && !copied_) return;
    selecting_ = true;
    model_->setFiles(nullptr, {});
    selecting_ = false;
    filtered_.reset();
    copied_.reset();
    return;
  }
  const auto& files = w.scan->Files;
  // The key holds everything the visible rows depend on: the scan ID, the query, the address and
  // size of the files vector, the file list's generation and the demo flag. An equal key means the
  // table already shows these rows.
  filterKey key{w.scan->ScanID, w.query, files.data(), files.size(), w.fileList.generation, w.demo};
  if (filtered_ && *filtered_ == key) return;
  // A different list (another address, scan ID or generation) also scrolls the table to the top; a
  // new query alone keeps the scroll position.
  const bool anotherList = !filtered_ || filtered_->files != key.files || filtered_->scanID != key.scanID ||
                           filtered_->generation != key.generation;
  // One copy per scan; a search only moves the positions.
  if (anotherList || !copied_ || filtered_->count != key.count || filtered_->demo != key.demo)
    copied_ = std::make_shared<const std::vector<workspaceFile>>(files);
  // Resetting the model can move the current row; selecting_ keeps that change from reaching
  // selectFile.
  selecting_ = true;
  model_->setFiles(copied_, visibleFiles(w));
  selecting_ = false;
  if (anotherList) table_->scrollToTop();
  filtered_ = key;
}

// A hidden page still refreshes its rows, because a screen reader can still walk the hidden table.
void FilesPage::syncHidden(const Workspace& w) { syncRows(w); }

void FilesPage::sync(const Workspace& w) {
  syncRows(w);
  if (!w.scan) return;
  // fileIndex is passed through clampFileIndex with the number of visible rows before
  // showSelection reads it.
  clampFileIndex(w_, model_->visible().size());

  summary_->setText(text(filesSummary(*w.scan)));
  // The button to the rules page is disabled while a job is busy or a single-file edit is active;
  // during that edit the table is disabled too.
  rules_->setEnabled(w.busy.empty() && !w.singleEdit.active());
  search_->sync(text(w.query));
  valid_->setText(text(validFilesText(*w.scan)));
  unreadable_->setMessage(text(unreadableText(*w.scan)));
  unreadable_->setVisible(w.scan->Unreadable > 0);
  demo_->setVisible(w.demo);
  table_->setEnabled(!w.singleEdit.active());
  showSelection(w);

  // The inspector appears only when a visible file is selected. It is synced after the table's
  // selection is restored.
  const workspaceFile* file = selectedFile(w, model_->visible());
  inspector_->setVisible(file != nullptr);
  if (file) inspector_->sync(w, *file);
}

void FilesPage::showSelection(const Workspace& w) {
  QItemSelectionModel* selection = table_->selectionModel();
  const int wanted = static_cast<int>(w.fileIndex);
  const QModelIndex current = selection->currentIndex();
  // Nothing changes when the selection already matches: either no file is wanted and none is
  // current or selected, or the wanted row is both current and selected. This keeps each sync from
  // emitting currentRowChanged again.
  if ((wanted < 0 && !current.isValid() && !selection->hasSelection()) ||
      (wanted >= 0 && current.row() == wanted && selection->isRowSelected(wanted))) {
    return;
  }
  selecting_ = true;
  if (wanted < 0) {
    selection->clear();
  } else {
    // ClearAndSelect together with Rows makes the row current and selects all its columns in one
    // step; for example, fileIndex 2 selects all four cells of row 2.
    selection->setCurrentIndex(model_->index(wanted, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  selecting_ = false;
}

}  // namespace selvane::ui
