/*
 * Builds the page that reads one written output file back. The page has a file choice with refresh
 * and edit buttons, the file path, a first-frame image strip, a search box, and a stacked body
 * that shows nothing, loading, a failure, no match or the tag table. Signal handlers change the
 * workspace, through workspace functions or the query field, and then call changed(). sync(w)
 * copies the workspace state back into the widgets, picks the body page and refills the model. A
 * custom delegate sizes and paints each cell to fit its text, and fitStrip shrinks or hides the
 * image strip after each viewport resize and each sync.
 */
#include "ui/results/output_tags_page.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSize>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/accessibility/row_button.h"
#include "ui/image/dicom_image_view.h"
#include "ui/results/output_tag_model.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/tags/value_lines.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/row_menu.h"
#include "ui/widgets/row_table.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/select.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"
#include "workspace/engine_types.h"
#include "workspace/output_preview.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// A panel of the body: the empty state with an optional strip above it.
QWidget* bodyPanel(iconName glyph, const QString& title, const QString& explanation, MessageStrip* strip,
                   QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  if (strip) col->addWidget(strip);
  // The empty panel takes the stretch, so the strip keeps its own height at the top and the panel
  // fills the rest.
  col->addWidget(emptyPanel(glyph, title, explanation, w), 1);
  return w;
}

// Cell padding shared by cellHeight, layValue and paint. Because the measured and drawn heights
// use the same numbers, the table's row heights match what is painted.
constexpr int cellPadY = 10, cellPadX = 8;

// The header and three one-line rows: what the table keeps however short the window, and more
// when its first rows are taller.
constexpr int minimumTableHeight = 150;
// The image's full height. fitStrip can lower it to the room that is left, but never raises it
// above this.
constexpr int stripHeight = 148;

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// Where the parts of a value cell go: the value on at most four lines, the note of a cut value,
// then the full-value link.
struct valueCell {
  QRect text;
  QStringList lines;
  QRect note;
  QString link;
  QRect linkAt;
  // Measured from the cell's top down to the last part's bottom, plus the bottom padding: the row
  // height this value cell needs.
  int height = 0;
};

// Lays the value cell out from top to bottom inside the given rectangle. With a line height of 16,
// two wrapped lines and no note or link, the text spans from top+10 to top+41, bottom becomes
// top+42, and the height is 42 + 10 = 52. sizeHint passes a one-pixel rectangle at the origin,
// which is enough for the height; paint, editorEvent and linkRect pass the real cell so the
// positions match the screen.
valueCell layValue(const QRect& cell, const TagValue& row) {
  valueCell v;
  const QFont valueFont = pixelFont(13);
  // The width is at least 1, so a column narrower than its padding still gets a positive wrap
  // width.
  const int left = cell.left() + cellPadX, width = std::max(1, cell.width() - 2 * cellPadX);
  v.lines = wrappedValueLines(row.Value.empty() ? QStringLiteral("空值") : text(row.Value), valueFont, width, 4);
  // An empty line list still reserves one line, so a value cell is never shorter than one line of
  // text.
  const int lines = static_cast<int>(std::max<qsizetype>(1, v.lines.size()));
  v.text = QRect(left, cell.top() + cellPadY, width, lines * lineHeight(valueFont));
  int bottom = v.text.bottom() + 1;
  if (row.Truncated) {
    v.note = QRect(left, bottom + 4, width, lineHeight(pixelFont(10)));
    bottom = v.note.bottom() + 1;
  }
  // The link goes 4 px below the note, or below the text when there is no note. linkAt is the area
  // that editorEvent hit-tests and linkRect reports.
  if (needsFullValue(row)) {
    v.link = text(fullValueLinkText(row));
    v.linkAt = fullValueLinkRect(v.link, left, bottom + 4);
    bottom = v.linkAt.bottom() + 1;
  }
  v.height = bottom + cellPadY - cell.top();
  return v;
}

// The cells of the table, each as tall as its own texts: the tag (with its path under a nested
// row), the keyword on at most two lines, the VR, and the value cell above.
class TagCellDelegate final : public QStyledItemDelegate {
 public:
  // Parented to the table, so Qt deletes the delegate together with the table.
  explicit TagCellDelegate(QTableView* table) : QStyledItemDelegate(table) {}
  // Set by the page to open the full value. If it is left empty, a click on the link is still
  // consumed but does nothing.
  std::function<void(int row)> linkClicked;

  // Null for an index from any model other than OutputTagModel, or for a row the model cannot map.
  // Callers then measure a height of 0 or draw only the style background.
  static const TagValue* rowOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const OutputTagModel*>(index.model());
    return model ? model->row(index.row()) : nullptr;
  }

  // Static, so that fitStrip can measure the first rows with the column widths before the table
  // lays them out. The result depends only on the width of cell.
  static int cellHeight(const QRect& cell, const QModelIndex& index) {
    const TagValue* r = rowOf(index);
    if (!r) return 0;
    switch (index.column()) {
      case 0:
        // A nested row adds a 5 px gap and a line in the 9 px font for its path. paint draws the
        // same gap.
        return 2 * cellPadY + lineHeight(pixelFont(12, 400, true)) + (r->Depth > 0 ? 5 + lineHeight(pixelFont(9)) : 0);
      case 1: {
        const auto lines = wrappedValueLines(keywordWithBreaks(text(r->Keyword)), pixelFont(12),
                                             std::max(1, cell.width() - 2 * cellPadX), 2);
        // The keyword wraps to at most two lines, and always reserves at least one.
        return 2 * cellPadY + static_cast<int>(std::max<qsizetype>(1, lines.size())) * lineHeight(pixelFont(12));
      }
      case 3: return layValue(cell, *r).height;
      // The VR column is a single line in the 11 px font.
      default: return 2 * cellPadY + lineHeight(pixelFont(11));
    }
  }

  // Measures at the column's current width when the option's widget is a QTableView, and at the
  // option rectangle's width otherwise. The row height then follows how values wrap at that width.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* table = qobject_cast<const QTableView*>(option.widget);
    const int width = table ? table->columnWidth(index.column()) : option.rect.width();
    return {width, cellHeight(QRect(0, 0, width, 1), index)};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style draws the background, selection and focus from a copy of the option with its text
    // cleared, so only the texts drawn below appear in the cell.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* view = option.widget;
    (view ? view->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &base, p, view);
    const TagValue* r = rowOf(index);
    if (!r) return;
    p->save();
    const QRect cell = option.rect;
    const int left = cell.left() + cellPadX, width = std::max(1, cell.width() - 2 * cellPadX);
    int y = cell.top() + cellPadY;
    // Draws one line at y, elided to w, then moves y down by the font's line height, so successive
    // calls stack lines the way cellHeight counts them.
    const auto draw = [&](const QString& line, const QFont& font, const QColor& colour, int x, int w) {
      p->setFont(font);
      p->setPen(colour);
      const int h = lineHeight(font);
      p->drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetrics(font).elidedText(line, Qt::ElideRight, w));
      y += h;
    };
    switch (index.column()) {
      case 0: {
        // The indent grows with the depth. The tag and its path both shift right by it, and their
        // width shrinks by the same amount.
        const int indent = tagDepthIndent(r->Depth);
        draw(text(r->Tag), pixelFont(12, 400, true), inkColor(), left + indent, std::max(1, width - indent));
        if (r->Depth > 0) {
          y += 5;
          draw(text(r->Path), pixelFont(9), mutedColor(), left + indent, std::max(1, width - indent));
        }
        break;
      }
      case 1:
        // Wraps at the same width and two-line limit as cellHeight, so the painted lines fill
        // exactly the measured height.
        for (const QString& line : wrappedValueLines(keywordWithBreaks(text(r->Keyword)), pixelFont(12), width, 2))
          draw(line, pixelFont(12), inkColor(), left, width);
        break;
      case 2: draw(text(r->VR), pixelFont(11), mutedColor(), left, width); break;
      default: {
        const valueCell v = layValue(cell, *r);
        for (const QString& line : v.lines) draw(line, pixelFont(13), inkColor(), left, width);
        // y jumps to the note's laid-out top so that the 4 px gap from layValue is kept.
        if (!v.note.isNull()) {
          y = v.note.top();
          draw(QStringLiteral("长值已截断显示"), pixelFont(10), mutedColor(), left, width);
        }
        if (!v.linkAt.isNull()) paintFullValueLink(p, v.linkAt, v.link);
      }
    }
    p->restore();
  }

  // Only a left-button release inside the value cell's link opens the value. The hit test runs
  // layValue on the real cell rectangle, so it matches what paint drew. The event is consumed so
  // the base class does not handle it as well.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease && index.column() == 3) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const TagValue* r = rowOf(index);
      if (r && mouse->button() == Qt::LeftButton &&
          layValue(option.rect, *r).linkAt.contains(mouse->position().toPoint())) {
        if (linkClicked) linkClicked(index.row());
        return true;
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
};

}  // namespace

OutputTagsPage::OutputTagsPage(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent), w_(w), changed_(changed) {
  // The header, path, image strip and search keep their sizes and the body gets what is left; a
  // window too short for them and a few rows (or the failure panel) scrolls the page instead of
  // drawing its parts over one another.
  auto* outer = vbox(this, 0);
  // The scroller wraps everything on the page. Its viewport's resize events drive fitStrip,
  // through the event filter installed below.
  auto* scroll = verticalScroller(this);
  scroll->setObjectName(QStringLiteral("outputScroller"));
  scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, and scroll into view
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("outputContent"));
  content->setAutoFillBackground(false);
  auto* col = vbox(content, 12);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  header->addWidget(textLabel(QStringLiteral("输出文件"), mutedText(13), this));
  choice_ = new Select(QStringLiteral("选择输出文件"), this);
  choice_->setObjectName(QStringLiteral("outputFileChoice"));
  // Editable so the completer can match file labels by any substring. NoInsert means typed text
  // never adds an item, so the list holds only what sync puts into it.
  choice_->setEditable(true);
  choice_->setInsertPolicy(QComboBox::NoInsert);
  // The editable box's line takes the focus: it carries the name too, or a screen reader
  // announces only the current file.
  choice_->lineEdit()->setAccessibleName(QStringLiteral("选择输出文件"));
  choice_->setMinimumWidth(0);
  // An ignored horizontal policy lets long file labels shrink with the header instead of widening
  // the page.
  choice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  choice_->completer()->setFilterMode(Qt::MatchContains);
  choice_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  header->addWidget(choice_, 1);
  refresh_ = actionButton(QStringLiteral("重新读取"), iconName::refresh, false, this);
  refresh_->setObjectName(QStringLiteral("outputRefresh"));
  header->addWidget(refresh_);
  edit_ = new SingleFileEditButton(w, changed, this);
  edit_->setObjectName(QStringLiteral("outputEdit"));
  header->addWidget(edit_);
  col->addLayout(header);

  path_ = selectableLabel(QString(), 11, this);
  path_->setObjectName(QStringLiteral("outputPath"));
  setTone(path_, "muted");
  path_->setMinimumWidth(0);
  // The path also ignores its width hint, so a long path does not push the page wider. The full
  // path stays in its tooltip.
  path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(path_);

  strip_ = new QWidget(content);
  strip_->setObjectName(QStringLiteral("outputImageStrip"));
  auto* strip = hbox(strip_, 18);
  image_ = new DicomImageView(QStringLiteral("输出 DICOM 首帧快速预览"), this);
  image_->setObjectName(QStringLiteral("outputImage"));
  // This is the full size. fitStrip later lowers the box height through setBoxHeight when the page
  // is short.
  image_->setFixedSize(240, stripHeight);
  strip->addWidget(image_);
  auto* notes = new QVBoxLayout();
  notes->setSpacing(8);
  notes->addWidget(textLabel(QStringLiteral("输出文件影像"), strongText(14), this));
  notes->addWidget(textLabel(QStringLiteral("直接读取修改后的 DICOM 文件"), mutedText(12), this));
  notes->addWidget(textLabel(QStringLiteral("首帧 · 仅供快速查看，非诊断用途"), mutedText(11), this));
  notes->addStretch(1);
  strip->addLayout(notes, 1);
  col->addWidget(strip_);

  search_ = new SearchInput(QStringLiteral("搜索输出 Tag 或值"), QStringLiteral("搜索 Tag 编号、关键词或实际值"), this);
  col->addWidget(search_);

  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("outputBody"));
  // The order of the addWidget calls sets the indices that sync passes to showBody. Index 0 is an
  // empty widget for when no file is loaded.
  body_->addWidget(new QWidget(body_));
  body_->addWidget(bodyPanel(iconName::document, QStringLiteral("正在读取输出文件"),
                             QStringLiteral("直接读取磁盘中的 DICOM Tag。"), nullptr, body_));
  // The error strip sits above the failure panel at index 2, and sync fills it with the
  // workspace's error text.
  error_ = new MessageStrip(true);
  error_->setObjectName(QStringLiteral("outputError"));
  body_->addWidget(bodyPanel(iconName::warning, QStringLiteral("文件暂时无法预览"),
                             QStringLiteral("检查文件是否被移动或删除，再点击「重新读取」。"), error_, body_));
  auto* noMatch = new QWidget(body_);
  auto* noMatchColumn = new QVBoxLayout(noMatch);
  noMatchColumn->setContentsMargins(0, 0, 0, 0);
  QWidget* noMatchPanel = emptyPanel(iconName::search, QStringLiteral("没有匹配的 Tag"),
                                     QStringLiteral("更换关键词，或清除搜索条件。"), noMatch);
  noMatchColumn->addWidget(noMatchPanel, 1);
  // The no-match panel repeats the table's footer, so the kept and total counts stay visible when
  // no row matches.
  emptyFooter_ = textLabel(QString(), mutedText(11), noMatch);
  noMatchColumn->addWidget(emptyFooter_);
  body_->addWidget(noMatch);

  auto* listed = new QWidget(body_);
  auto* listedColumn = new QVBoxLayout(listed);
  listedColumn->setContentsMargins(0, 0, 0, 0);
  model_ = new OutputTagModel(this);
  // Each row is as tall as its cells' texts (a value takes up to four lines, its note and link).
  table_ = rowTable(QStringLiteral("输出文件实际 Tag"), model_, 0, listed);
  table_->setObjectName(QStringLiteral("outputTagTable"));
  auto* cells = new TagCellDelegate(table_);
  // openValue ignores rows without a full value, so this only acts on rows that have a drawn link.
  cells->linkClicked = [this](int row) { openValue(row); };
  table_->setItemDelegate(cells);
  setPaleSelection(table_);
  // Ctrl+C copies the current cell. The row menu offers copying the value (column 3, whichever
  // column the menu opened on) and adds the full-value entry only for rows that need it.
  copyOnRequest(
      table_, [this](const QModelIndex& current) { copyCell(current); },
      [this](const QModelIndex& at) -> std::vector<rowAction> {
        const TagValue* r = model_->row(at.row());
        if (!r) return {};
        std::vector<rowAction> actions{{QStringLiteral("复制值"), [this, at] { copyCell(at.siblingAtColumn(3)); }}};
        if (needsFullValue(*r)) actions.push_back({text(fullValueLinkText(*r)), [this, at] { openValue(at.row()); }});
        return actions;
      });
  setColumns(table_, 55, {fixedColumn(150), fixedColumn(200), fixedColumn(55), stretchedColumn()});
  // The three fixed column widths, plus 240 for the stretched value column and 4 more.
  table_->setMinimumWidth(150 + 200 + 55 + 240 + 4);
  table_->setMinimumHeight(minimumTableHeight);
  listedColumn->addWidget(table_, 1);
  footer_ = textLabel(QString(), mutedText(11), listed);
  footer_->setObjectName(QStringLiteral("outputFooter"));
  listedColumn->addWidget(footer_);
  body_->addWidget(listed);
  col->addWidget(body_, 1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  scroll_ = scroll;
  content_ = content;
  // Watching the viewport's resizes lets fitStrip rebalance the strip and the table whenever the
  // visible height changes.
  scroll->viewport()->installEventFilter(this);

  // The value column's width decides how values wrap, so the rows' heights follow it.
  connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
    if (section == 3) table_->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
  });
  // Activating any cell of a row tries to open that row's full value, which also makes Enter work
  // from the keyboard. Rows without a full value do nothing.
  connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) { openValue(index.row()); });
  // The drawn link of the value cell as a real button for the keyboard and a screen reader.
  auto* link = new RowButton(table_, {[this](const QRect&, const QModelIndex& at) { return linkRect(at.row()); },
                                      [](const QModelIndex& at) {
                                        return at.siblingAtColumn(3).data(Qt::AccessibleDescriptionRole).toString();
                                      },
                                      {}});
  link->setObjectName(QStringLiteral("outputTagLink"));
  connect(link, &RowButton::pressedOn, this, [this](int row) { openValue(row); });

  connect(choice_, &QComboBox::activated, this, [this, &w, changed](int index) {
    // The chosen label is passed as bytes, and chooseOutputFile starts reading that file.
    chooseOutputFile(w, bytes(choice_->itemText(index)));
    changed();
  });
  connect(refresh_, &QPushButton::clicked, this, [&w, changed] {
    reloadOutputTags(w);
    changed();
  });
  // changed is moved into this last lambda. The earlier lambdas and the edit button took their own
  // copies, so no later code may use changed.
  connect(search_, &SearchInput::edited, this, [&w, changed = std::move(changed)](const QString& typed) {
    w.outputTags.query = bytes(typed);
    changed();
  });
}

bool OutputTagsPage::eventFilter(QObject* watched, QEvent* event) {
  // Only the viewport's resizes are acted on. The event is always passed on to the base class.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) fitStrip();
  return ScreenWidget::eventFilter(watched, event);
}

// In a page too low for the parts above and three rows, the strip gives its height to the table,
// down to its texts' height, and then gives way wholly; the page scrolls only when even that is
// not enough (tall first rows, a long error).
void OutputTagsPage::fitStrip() {
  const int room = scroll_->viewport()->height();
  // A viewport with no height yet, before it is shown, has nothing to divide.
  if (room <= 0) return;
  // Three rows as tall as the first ones shown, or one-line rows.
  int rows = table_->horizontalHeader()->sizeHint().height() + 2 * table_->frameWidth();
  for (int r = 0; r < 3; ++r) {
    int tallest = 0;
    // The inner loop checks that row r exists, so with fewer than three rows the missing ones keep
    // tallest at 0.
    for (int c = 0; r < model_->rowCount() && c < model_->columnCount(); ++c) {
      tallest =
          std::max(tallest, TagCellDelegate::cellHeight(QRect(0, 0, table_->columnWidth(c), 1), model_->index(r, c)));
    }
    // A missing or empty row gets an equal share of what minimumTableHeight still lacks. With 30
    // px of header and frame and no rows: r=0 adds (150-30)/3 = 40, r=1 adds (150-70)/2 = 40, r=2
    // adds (150-110)/1 = 40, giving exactly 150.
    rows += tallest > 0 ? tallest : (minimumTableHeight - rows) / (3 - r);
  }
  const int tableRoom = std::max(minimumTableHeight, rows);
  // Acts only on a change. showBody then re-reads the shown part's layout minimum, which the
  // table's new minimum has raised.
  if (table_->minimumHeight() != tableRoom) {
    table_->setMinimumHeight(tableRoom);
    showBody(body_->currentIndex());
  }
  QLayout* col = content_->layout();
  // Activated first so that minimumSize reflects the current parts, including the table minimum
  // just set.
  col->activate();
  const int gap = col->spacing();
  // What the strip takes from the column now: its minimum height and one gap, or nothing when it
  // is hidden.
  const int stripNow = strip_->isVisibleTo(content_) ? strip_->minimumSizeHint().height() + gap : 0;
  // The room the strip could take: the viewport height minus everything else the column needs and
  // one gap. For example, a room of 600 with a column minimum of 700 (200 of it the strip) leaves
  // 600 - 500 - 12 = 88.
  const int spare = room - (col->minimumSize().height() - stripNow) - gap;
  const int floor = strip_->layout()->itemAt(1)->minimumSize().height();  // the texts beside the image
  // The strip shows at the smaller of its full height and the spare room, and hides when that
  // falls below its texts. A spare of 88 against texts needing 100 hides the strip; a spare of 120
  // shows a 120 px image.
  const int height = std::min(stripHeight, spare);
  const bool shown = height >= floor;
  if (shown) image_->setBoxHeight(height);
  // Visibility is toggled only on a change.
  if (strip_->isVisibleTo(content_) != shown) strip_->setVisible(shown);
}

void OutputTagsPage::showBody(int state) {
  // The body asks for the height of the part it shows, not of the tallest of its parts.
  for (int i = 0; i < body_->count(); ++i) {
    QWidget* part = body_->widget(i);
    // Ignored vertical policy on every part, with a minimum height only on the shown one. Without
    // this, the stack would ask for the tallest part's height even when a short panel is shown.
    part->setSizePolicy(part->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    part->setMinimumHeight(i == state && part->layout() ? part->layout()->minimumSize().height() : 0);
  }
  // Switches only after the minimums are set, so the new page lays out at its own height.
  body_->setCurrentIndex(state);
}

QRect OutputTagsPage::linkRect(int row) const {
  const TagValue* r = model_->row(row);
  if (!r) return {};
  // Derived from visualRect, so the rectangle is in the table viewport's coordinates and is empty
  // for rows without a link.
  return layValue(table_->visualRect(model_->index(row, 3)), *r).linkAt;
}

void OutputTagsPage::openValue(int row) {
  const TagValue* r = model_->row(row);
  // Does nothing for rows without a full value, so activating an ordinary row neither opens a
  // dialog nor calls changed_.
  if (!r || !needsFullValue(*r)) return;
  openFullValue(w_, model_->fileName(), *r);
  if (changed_) changed_();
}

void OutputTagsPage::copyCell(const QModelIndex& index) {
  const TagValue* r = model_->row(index.row());
  // Without a copyText handler nothing is copied and changed_ is not called.
  if (!r || !w_.copyText) return;
  switch (index.column()) {
    case 0: w_.copyText(r->Tag); break;
    case 1: w_.copyText(r->Keyword); break;
    case 2: w_.copyText(r->VR); break;
    // Copies the raw value, so an empty value copies as empty and not as the placeholder shown in
    // the cell.
    default: w_.copyText(r->Value);
  }
  if (changed_) changed_();
}

void OutputTagsPage::sync(const Workspace& w) {
  const outputTagState& s = w.outputTags;
  const auto files = outputFiles(w);
  QStringList labels;
  // The labels come from the workspace's output files. The combo is rebuilt only when they differ,
  // and it is rebuilt under a signal blocker.
  for (std::size_t i = 0; i < files.size(); ++i) labels << text(outputFileChoice(i, *files[i]));
  QStringList present;
  for (int i = 0; i < choice_->count(); ++i) present << choice_->itemText(i);
  if (labels != present) {
    const QSignalBlocker quiet(choice_);
    choice_->clear();
    choice_->addItems(labels);
  }
  // Skips this while the line edit has focus, so sync does not overwrite what the user is typing.
  // The edit text is set even when no item matches.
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

  // The states are checked in order, loading then error then listing. A reload while an old
  // listing exists therefore shows the loading panel.
  if (s.loading) {
    showBody(1);
  } else if (!s.err.empty()) {
    error_->setText(text(s.err));
    showBody(2);
  } else if (s.preview) {
    // The model refilters with the current listing, generation and query. The footer compares the
    // kept rows with the listing's total.
    model_->update(s.preview, s.list.generation, s.query);
    const QString footer = text(outputTagsFooter(static_cast<std::size_t>(model_->rowCount()), model_->total()));
    footer_->setText(footer);
    emptyFooter_->setText(footer);
    showBody(model_->rowCount() == 0 ? 3 : 4);
    // Scrolls back and drops the selection only when a new listing generation arrives. Syncs
    // caused by typing a search keep the scroll position.
    if (scrolledGeneration_ != s.list.generation) {
      scrolledGeneration_ = s.list.generation;
      table_->scrollToTop();
      table_->clearSelection();
    }
    // Returns early so that the model keeps the listing it was just given.
    fitStrip();
    return;
  } else {
    showBody(0);
  }
  // Every other state empties the model but passes the same generation and query.
  model_->update(std::nullopt, s.list.generation, s.query);
  fitStrip();
}

}  // namespace selvane::ui
