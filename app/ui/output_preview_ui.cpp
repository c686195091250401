/*
 * Shows the actual tags of a chosen output file: a header with an editable file choice, a reread
 * button and an edit button, then the path, a first-frame image, a search box and a stacked body.
 * Each user action writes into the Workspace (the choice, a reload or the query) and then calls
 * `changed`. sync reads the workspace back, picks the body page and feeds OutputTagModel the
 * preview, list generation and query. The model filters rows through visibleOutputTags and puts
 * each tag's depth indent in UserRole, which indentDelegate reads when painting column 0.
 */
#include "ui/output_preview_ui.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "workspace/output_preview.h"

namespace selvane::ui {

namespace {

// A monospace font also gets the style hint, so a fallback font stays fixed width when no family
// matches.
QFont sized(int pixelSize, bool monospace = false) {
  QFont f;
  if (monospace) {
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
  }
  f.setPixelSize(pixelSize);
  return f;
}

// A panel of the body: the empty state with an optional strip above it.
QWidget* bodyPanel(iconName glyph, const QString& title, const QString& explanation, MessageStrip* strip,
                   QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  if (strip) col->addWidget(strip);
  // With zero margins and stretch 1, the empty panel fills the page under the optional strip.
  col->addWidget(emptyPanel(glyph, title, explanation, w), 1);
  return w;
}

// The tag cell indented by its nesting level.
class indentDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Shifts the cell's rectangle right by the model's UserRole value, which is the depth indent for
  // column 0 and 0 elsewhere, then paints as usual.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem moved = option;
    moved.rect.adjust(index.data(Qt::UserRole).toInt(), 0, 0, 0);
    QStyledItemDelegate::paint(painter, moved, index);
  }
};

}  // namespace

OutputTagModel::OutputTagModel(QObject* parent)
    : filteredTableModel(
          {QStringLiteral("Tag"), QStringLiteral("关键词"), QStringLiteral("VR"), QStringLiteral("输出文件中的实际值")},
          parent) {}

// Returns the positions in listing.Rows of the rows that match the query.
std::vector<std::size_t> OutputTagModel::filter(const TagPreview& listing, const std::string& query) const {
  return visibleOutputTags(listing, query);
}

// Maps a visible row to its record in the preview, or returns null when the row has no position.
const TagValue* OutputTagModel::row(int at) const {
  const auto position = this->position(at);
  return position ? &record()->Rows[*position] : nullptr;
}

QString OutputTagModel::key(int at) const {
  const TagValue* r = row(at);
  return r ? QString::number(at) + QLatin1Char(':') + text(r->Path) : QString();
}

QVariant OutputTagModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        // A nested row shows its tag and its path on two lines.
        case 0: return r->Depth > 0 ? text(r->Tag) + QLatin1Char('\n') + text(r->Path) : text(r->Tag);
        case 1: return text(r->Keyword);
        case 2: return text(r->VR);
        default: {
          // An empty value shows the empty-value label instead of a blank cell. A truncated value
          // gets a second line saying so.
          QString value = r->Value.empty() ? QStringLiteral("空值") : text(r->Value);
          if (r->Truncated) value += QStringLiteral("\n长值已截断显示");
          return value;
        }
      }
    case Qt::ToolTipRole:
      if (column == 0) return text(r->Path);
      if (column == 3) return r->Value.empty() ? QStringLiteral("空值") : text(r->Value);
      return {};
    // The tag column uses 12 px monospace, the VR 11 px, the value 13 px and the keyword 12 px.
    case Qt::FontRole: return column == 0 ? sized(12, true) : sized(column == 2 ? 11 : column == 3 ? 13 : 12);
    case Qt::ForegroundRole: return column == 2 ? mutedColor() : inkColor();
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::UserRole:  // the left indent of the tag cell
      return column == 0 ? tagDepthIndent(r->Depth) : 0;
    default: return {};
  }
}

OutputTagsPage::OutputTagsPage(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  auto* col = vbox(this, 12);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  header->addWidget(textLabel(QStringLiteral("输出文件"), 13, true, 400, this));
  choice_ = new QComboBox(this);
  // With NoInsert, typing only filters the list through the completer's contains-match popup and
  // never adds an item.
  choice_->setEditable(true);
  choice_->setInsertPolicy(QComboBox::NoInsert);
  choice_->setAccessibleName(QStringLiteral("选择输出文件"));
  choice_->setMinimumWidth(0);
  // The Ignored width lets long file names shrink instead of widening the header.
  choice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  choice_->completer()->setFilterMode(Qt::MatchContains);
  choice_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  header->addWidget(choice_, 1);
  refresh_ = actionButton(QStringLiteral("重新读取"), iconName::refresh, false, this);
  header->addWidget(refresh_);
  edit_ = new SingleFileEditButton(w, changed, this);
  header->addWidget(edit_);
  col->addLayout(header);

  path_ = selectableLabel(QString(), 11, this);
  setTone(path_, "muted");
  path_->setMinimumWidth(0);
  path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(path_);

  auto* strip = new QHBoxLayout();
  strip->setSpacing(18);
  image_ = new DicomImageView(QStringLiteral("输出 DICOM 首帧快速预览"), this);
  image_->setFixedSize(240, 148);
  strip->addWidget(image_);
  auto* notes = new QVBoxLayout();
  notes->setSpacing(8);
  notes->addWidget(textLabel(QStringLiteral("输出文件影像"), 14, false, 600, this));
  notes->addWidget(textLabel(QStringLiteral("直接读取修改后的 DICOM 文件"), 12, true, 400, this));
  notes->addWidget(textLabel(QStringLiteral("首帧 · 仅供快速查看，非诊断用途"), 11, true, 400, this));
  notes->addStretch(1);
  strip->addLayout(notes, 1);
  col->addLayout(strip);

  search_ = new SearchInput(QStringLiteral("搜索输出 Tag 或值"), QStringLiteral("搜索 Tag 编号、关键词或实际值"), this);
  col->addWidget(search_);

  // Page order: 0 is blank, 1 loading, 2 error, 3 no match, 4 the table. sync selects pages by
  // these indexes.
  body_ = new QStackedWidget(this);
  body_->addWidget(new QWidget(body_));
  body_->addWidget(bodyPanel(iconName::document, QStringLiteral("正在读取输出文件"),
                             QStringLiteral("直接读取磁盘中的 DICOM Tag。"), nullptr, body_));
  error_ = new MessageStrip(true);
  body_->addWidget(bodyPanel(iconName::warning, QStringLiteral("文件暂时无法预览"),
                             QStringLiteral("检查文件是否被移动或删除，再点击「重新读取」。"), error_, body_));
  auto* noMatch = new QWidget(body_);
  auto* noMatchColumn = new QVBoxLayout(noMatch);
  noMatchColumn->setContentsMargins(0, 0, 0, 0);
  noMatchColumn->addWidget(emptyPanel(iconName::search, QStringLiteral("没有匹配的 Tag"),
                                      QStringLiteral("更换关键词，或清除搜索条件。"), noMatch),
                           1);
  // The same footer is shown under the no-match page, so the count stays visible there.
  emptyFooter_ = textLabel(QString(), 11, true, 400, noMatch);
  noMatchColumn->addWidget(emptyFooter_);
  body_->addWidget(noMatch);

  auto* listed = new QWidget(body_);
  auto* listedColumn = new QVBoxLayout(listed);
  listedColumn->setContentsMargins(0, 0, 0, 0);
  model_ = new OutputTagModel(this);
  table_ = new QTableView(listed);
  table_->setAccessibleName(QStringLiteral("输出文件实际 Tag"));
  table_->setModel(model_);
  table_->setItemDelegateForColumn(0, new indentDelegate(table_));
  table_->setShowGrid(false);
  table_->setWordWrap(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows have a fixed height of 46 px with word wrap, leaving room for a nested tag's two lines.
  table_->verticalHeader()->setDefaultSectionSize(46);
  QHeaderView* h = table_->horizontalHeader();
  h->setMinimumSectionSize(55);
  h->setSectionResizeMode(0, QHeaderView::Fixed);
  h->setSectionResizeMode(1, QHeaderView::Fixed);
  h->setSectionResizeMode(2, QHeaderView::Fixed);
  h->setSectionResizeMode(3, QHeaderView::Stretch);
  h->resizeSection(0, 150);
  h->resizeSection(1, 200);
  h->resizeSection(2, 55);
  // The minimum width is the three fixed columns plus 240 px for the value column and 4 px:
  // 150+200+55+240+4 = 649.
  table_->setMinimumWidth(150 + 200 + 55 + 240 + 4);
  table_->setMinimumHeight(0);
  listedColumn->addWidget(table_, 1);
  footer_ = textLabel(QString(), 11, true, 400, listed);
  listedColumn->addWidget(footer_);
  body_->addWidget(listed);
  col->addWidget(body_, 1);

  // activated fires only on a user's choice. The chosen item's text becomes the output file, and
  // changed() then resyncs the page.
  connect(choice_, &QComboBox::activated, this, [this, &w, changed](int index) {
    chooseOutputFile(w, bytes(choice_->itemText(index)));
    changed();
  });
  connect(refresh_, &QPushButton::clicked, this, [&w, changed] {
    reloadOutputTags(w);
    changed();
  });
  // Only the query is stored here; the rows are filtered in sync.
  connect(search_, &SearchInput::edited, this, [&w, changed](const QString& typed) {
    w.outputTags.query = bytes(typed);
    changed();
  });
}

void OutputTagsPage::sync(const Workspace& w) {
  const outputTagState& s = w.outputTags;
  const auto files = outputFiles(w);
  QStringList labels;
  for (std::size_t i = 0; i < files.size(); ++i) labels << text(outputFileChoice(i, *files[i]));
  QStringList present;
  for (int i = 0; i < choice_->count(); ++i) present << choice_->itemText(i);
  // The items are rebuilt only when the labels differ, with signals blocked, so an unchanged list
  // keeps the user's selection.
  if (labels != present) {
    const QSignalBlocker quiet(choice_);
    choice_->clear();
    choice_->addItems(labels);
  }
  // The edit text is not overwritten while the user is typing in the box. findText returns -1 for
  // a choice that is not listed, yet the edit text is still set.
  if (!choice_->lineEdit()->hasFocus() && choice_->currentText() != text(s.choice)) {
    const QSignalBlocker quiet(choice_);
    const int at = choice_->findText(text(s.choice));
    if (at >= 0) choice_->setCurrentIndex(at);
    choice_->setEditText(text(s.choice));
  }
  refresh_->setEnabled(canReloadOutputTags(w));
  refresh_->setSpinning(s.loading, QStringLiteral("output-tags-refresh"));
  edit_->sync(w, s.path);
  path_->setText(text(s.path));
  path_->setToolTip(text(s.path));
  image_->sync(s.image);
  search_->sync(text(s.query));

  // Loading takes precedence over an error, an error over a preview, and anything else shows the
  // blank page.
  if (s.loading) {
    body_->setCurrentIndex(1);
  } else if (!s.err.empty()) {
    error_->setText(text(s.err));
    body_->setCurrentIndex(2);
  } else if (s.preview) {
    model_->update(s.preview, s.list.generation, s.query);
    const QString footer = text(outputTagsFooter(static_cast<std::size_t>(model_->rowCount()), model_->total()));
    footer_->setText(footer);
    emptyFooter_->setText(footer);
    body_->setCurrentIndex(model_->rowCount() == 0 ? 3 : 4);
    // Only a new generation scrolls to the top and clears the selection. A new search keeps the
    // same generation, so the scroll position stays.
    if (scrolledGeneration_ != s.list.generation) {
      scrolledGeneration_ = s.list.generation;
      table_->scrollToTop();
      table_->clearSelection();
    }
    return;
  } else {
    body_->setCurrentIndex(0);
  }
  // Every non-preview state empties the model while passing on the current generation and query.
  model_->update(std::nullopt, s.list.generation, s.query);
}

}  // namespace selvane::ui
