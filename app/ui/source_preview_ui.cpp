/*
 * Lists a file's tag rows (keyword, VR, path, value) and opens one row's full value in a dialog.
 * TagListModel serves rows of a shared record through custom roles, and TagRowDelegate sends every
 * size, paint, tooltip and click question through the same layRow geometry, so what is drawn and
 * what is hit always agree. TagList owns the model, the view, the delegate and the status labels,
 * and showPart keeps one of them visible at a time. SourceTagList turns the workspace state into
 * messages or rows on each sync, caching demo and common-view rows. FullValueDialog mirrors the
 * workspace's fullTag state and only acts through closeFullValue and copyFullValue.
 */
#include "ui/source_preview_ui.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/keyboard_focus.h"
#include "ui/theme.h"
#include "workspace/single_file_viewer.h"

namespace selvane::ui {
namespace {

// Row geometry: 10 px above and below, 5 px between lines, at most three value lines.
constexpr int padY = 10, gap = 5, keywordLine = 16, pathLine = 13, valueLine = 17, valueLines = 3;

}  // namespace

QStringList wrappedValueLines(QString value, const QFont& font, int width, int maxLines) {
  // A cut value is up to 16 KiB: only what a few lines can hold is laid out.
  const QFontMetrics metrics(font);
  // A bound on how much text the lines could hold, taken as if each character were half the
  // average width so narrow glyphs are not cut short; e.g. width 300 with average width 8 gives
  // 300/4+1 = 76 per line, times 3 lines = 228 characters kept.
  const qsizetype room =
      static_cast<qsizetype>(maxLines) * (std::max(width, 1) / std::max(1, metrics.averageCharWidth() / 2) + 1);
  const bool longer = value.size() > room;
  if (longer) value.truncate(room);
  // CRLF must be replaced before lone CR, or one break would become two; every break then becomes
  // a line separator so QTextLayout starts a new line there.
  value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  value.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(value, font);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  QStringList lines;
  layout.beginLayout();
  int end = 0;
  // At most maxLines lines are created, and `end` records how far into the text they reached.
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, width));
    // The separator that forced the break is left in the line's span, so it is stripped from the
    // drawn text.
    lines << value.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    end = line.textStart() + line.textLength();
  }
  layout.endLayout();
  // Text was cut by the character bound or by the line limit: the last line gets the ellipsis and
  // is elided back to the width so the mark stays visible.
  if ((longer || end < value.size()) && !lines.isEmpty()) {
    lines.back() = metrics.elidedText(lines.back() + QStringLiteral("……"), Qt::ElideRight, width);
  }
  return lines;
}

// The box is 4 px wider and 6 px taller than the text, and paintFullValueLink centres the text in
// this same rectangle, so the clickable area is the drawn area.
QRect fullValueLinkRect(const QString& link, int left, int top) {
  const QFontMetrics metrics(pixelFont(11));
  return {left, top, metrics.horizontalAdvance(link) + 4, metrics.height() + 6};
}

void paintFullValueLink(QPainter* painter, const QRect& at, const QString& link) {
  painter->setFont(pixelFont(11));
  painter->setPen(accentColor());
  painter->drawText(at, Qt::AlignCenter, link);
}

// ---- model ----------------------------------------------------------------------------------------

const TagValue* TagListModel::row(int at) const {
  // A view row that maps to no record position yields null, and data() then returns an empty
  // variant for every role.
  const auto p = position(at);
  return p ? &(*record())[*p] : nullptr;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole: return text(r->Keyword);
    case pathRole: return text(r->Path);
    case vrRole: return text(r->VR);
    case valueRole: return text(shortValue(r->Value));
    // An empty link string means the row has no link; layRow, the delegate and the context menu
    // all treat it that way.
    case linkRole: return needsFullValue(*r) ? text(fullValueLinkText(*r)) : QString();
    case depthRole: return r->Depth;
    // One string for screen readers with all four visible parts, since the row is painted rather
    // than built from child widgets.
    case Qt::AccessibleTextRole: return text(r->Keyword + " " + r->VR + " " + r->Path + " " + shortValue(r->Value));
    case Qt::AccessibleDescriptionRole: return needsFullValue(*r) ? text(fullValueLinkLabel(*r)) : QString();
    default: return {};
  }
}

// ---- delegate ----------------------------------------------------------------------------------

namespace {

// Where one row's parts go in its rectangle: keyword and VR, path, the value's lines and, under
// them, the full-value link.
struct rowLayout {
  // All tops are absolute y positions inside the row rectangle passed to layRow, not offsets.
  int left = 0, right = 0, keywordTop = 0, pathTop = 0, valueTop = 0;
  QStringList lines;
  QString link;
  QRect linkAt;
  int height = 0;
};

// Worked example with r.top() = 0: keyword at 10, path at 10+16+5 = 31, value at 31+13+5 = 49; one
// value line and no link end at 66, giving height 66+10+1 = 77, equal to rowHeight().
rowLayout layRow(const QRect& r, const QModelIndex& index) {
  rowLayout l;
  l.left = r.left() + tagIndent(index.data(TagListModel::depthRole).toInt()) + 2;
  l.right = r.right() - 4;
  l.keywordTop = r.top() + padY;
  l.pathTop = l.keywordTop + keywordLine + gap;
  l.valueTop = l.pathTop + pathLine + gap;
  l.lines = wrappedValueLines(index.data(TagListModel::valueRole).toString(), pixelFont(13),
                              std::max(1, l.right - l.left), valueLines);
  // An empty value still takes one line, so rows never shrink below rowHeight().
  int bottom = l.valueTop + valueLine * static_cast<int>(std::max<qsizetype>(1, l.lines.size()));
  l.link = index.data(TagListModel::linkRole).toString();
  if (!l.link.isEmpty()) {
    l.linkAt = fullValueLinkRect(l.link, l.left, bottom + gap);
    // The link sits a gap below the last value line and pushes the row's bottom down to its own
    // bottom edge.
    bottom = l.linkAt.bottom() + 1;
  }
  // The extra pixel is the separator line that paint() draws along the row's bottom edge.
  l.height = bottom + padY + 1 - r.top();
  return l;
}

}  // namespace

// The height of the smallest row (one value line, no link); TagList::heightFor uses it to size for
// a number of rows.
int TagRowDelegate::rowHeight() { return padY + keywordLine + gap + pathLine + gap + valueLine + padY + 1; }

QSize TagRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The list's own width decides how a value wraps; the view gives no width of its own.
  int width = option.rect.width();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
  // Height comes from a full layout at that width, so rows with more wrapped lines or a link get
  // taller.
  return {width, layRow(QRect(0, 0, std::max(width, 1), 1), index).height};
}

QRect TagRowDelegate::linkRect(const QRect& row, const QModelIndex& index) { return layRow(row, index).linkAt; }

// Only the keyword and path bands give a tooltip, because those are the parts paint() elides to
// one line; the value shows its own ellipsis and link instead.
QString TagRowDelegate::toolTipAt(const QRect& row, const QModelIndex& index, const QPoint& at) {
  const rowLayout l = layRow(row, index);
  if (at.y() >= l.keywordTop && at.y() < l.keywordTop + keywordLine) return index.data(Qt::DisplayRole).toString();
  if (at.y() >= l.pathTop && at.y() < l.pathTop + pathLine) return index.data(TagListModel::pathRole).toString();
  return {};
}

bool TagRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  // Non-tooltip help events and invalid indexes go to the default handler.
  if (event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString tip = toolTipAt(option.rect, index, event->pos());
  // Hiding explicitly and returning true keeps a tooltip from a previous band from staying up over
  // the value area.
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
  }
  return true;
}

void TagRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  const QRect r = option.rect;
  // `entering` reports the entrance progress from 0 to 1; e.g. at 0.5 OutCubic gives 0.875, so the
  // row is drawn at 87.5% opacity, 0.75 px below its place.
  if (const qreal progress = entering ? entering() : 1.0; progress < 1.0) {
    const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
    p->setOpacity(eased);
    p->translate(0, 6 * (1 - eased));
  }
  if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());

  const rowLayout l = layRow(r, index);
  const int left = l.left, right = l.right;
  const QString vr = index.data(TagListModel::vrRole).toString();
  const QFont vrFont = pixelFont(10);
  // The VR's width includes a 6 px gap, and the keyword is elided to leave exactly that much room
  // after it.
  const int vrWidth = vr.isEmpty() ? 0 : QFontMetrics(vrFont).horizontalAdvance(vr) + 6;
  const QFont keywordFont = pixelFont(12);
  p->setFont(keywordFont);
  p->setPen(inkColor());
  const QString keyword =
      QFontMetrics(keywordFont)
          .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, right - left - vrWidth));
  p->drawText(QRect(left, l.keywordTop, right - left, keywordLine), Qt::AlignLeft | Qt::AlignVCenter, keyword);
  const int keywordWidth = QFontMetrics(keywordFont).horizontalAdvance(keyword);
  p->setFont(vrFont);
  p->setPen(mutedColor());
  // The VR is placed after the keyword's actual (possibly elided) width, not at a fixed column.
  p->drawText(QRect(left + keywordWidth + 6, l.keywordTop, vrWidth, keywordLine), Qt::AlignLeft | Qt::AlignVCenter, vr);

  const QFont pathFont = pixelFont(10, 400, true);
  p->setFont(pathFont);
  p->setPen(mutedColor());
  p->drawText(
      QRect(left, l.pathTop, right - left, pathLine), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(pathFont).elidedText(index.data(TagListModel::pathRole).toString(), Qt::ElideRight, right - left));

  p->setFont(pixelFont(13));
  p->setPen(inkColor());
  int y = l.valueTop;
  for (const QString& line : l.lines) {
    p->drawText(QRect(left, y, right - left, valueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += valueLine;
  }
  // An empty rectangle means layRow found no link text.
  if (!l.linkAt.isEmpty()) paintFullValueLink(p, l.linkAt, l.link);
  p->restore();
}

bool TagRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect link = linkRect(option.rect, index);
    // Only a left-button release inside the same link rectangle layRow computes counts; anything
    // else falls through to the default handling.
    if (mouse->button() == Qt::LeftButton && link.contains(mouse->position().toPoint())) {
      emit linkClicked(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- the list -------------------------------------------------------------------------------------

TagList::TagList(filter keep, QWidget* parent) : QWidget(parent), keep_(std::move(keep)) {
  // One column holds five alternative parts (loading, two error labels, empty text, list) plus a
  // spacer and the footer; showPart decides which are visible.
  auto* col = vbox(this, 8);
  // Two labels, each styled once before it is first polished: a label whose font or tone changes
  // between polishes gets the font it was first polished with back whenever the style is applied
  // again.
  loading_ = textLabel(QString(), mutedText(13), this);
  loading_->setObjectName(QStringLiteral("tagListLoading"));
  loading_->setWordWrap(true);
  loading_->setTextFormat(Qt::PlainText);
  col->addWidget(loading_);
  error_ = new AlertLabel(12, this);  // heard as it comes, and Tab reaches it
  error_->setObjectName(QStringLiteral("tagListError"));
  error_->setWordWrap(true);
  setTone(error_, "danger");
  col->addWidget(error_);
  // The second error label is selectable and carries no announcement, for errors already told
  // elsewhere.
  quietError_ = selectableLabel(QString(), 12, this);
  quietError_->setObjectName(QStringLiteral("tagListQuietError"));
  quietError_->setWordWrap(true);
  setTone(quietError_, "danger");
  col->addWidget(quietError_);
  empty_ = textLabel(tagsNoMatchText, mutedText(13), this);
  empty_->setText(QString::fromUtf8(tagsNoMatchText));
  empty_->setObjectName(QStringLiteral("tagListEmpty"));
  empty_->setWordWrap(true);
  col->addWidget(empty_);

  view_ = new QListView(this);
  view_->setObjectName(QStringLiteral("tagListView"));
  setUpRowList(view_, QStringLiteral("Tag 原始值"), QAbstractItemView::SingleSelection);
  // Rows are as tall as their value and link; a new width wraps them again.
  view_->setUniformItemSizes(false);
  view_->setResizeMode(QListView::Adjust);
  view_->setContextMenuPolicy(Qt::DefaultContextMenu);
  view_->setMinimumHeight(0);
  model_ = new TagListModel(this);
  view_->setModel(model_);
  // The first callback copies the current row's value; the second builds the context menu for the
  // clicked row, offering the full-value action only when the row needs it.
  copyOnRequest(
      view_,
      [this](const QModelIndex& current) {
        if (const TagValue* r = model_->row(current.row())) emit copyRequested(r->Value);
      },
      [this](const QModelIndex& at) {
        std::vector<rowAction> offered;
        const TagValue* r = model_->row(at.row());
        if (!at.isValid() || !r) return offered;
        // The row is copied by value so the menu actions still hold it if the model's rows change
        // before they run.
        const TagValue row = *r;
        offered.push_back({QStringLiteral("复制值"), [this, row] { emit copyRequested(row.Value); }});
        if (needsFullValue(row))
          offered.push_back({text(fullValueLinkText(row)), [this, row] { emit fullValueRequested(row); }});
        return offered;
      });
  delegate_ = new TagRowDelegate(view_);
  view_->setItemDelegate(delegate_);
  col->addWidget(view_, 1);
  spacer_ = new QWidget(this);
  spacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  col->addWidget(spacer_, 1);
  footer_ = textLabel(QString(), mutedText(10), this);
  footer_->setObjectName(QStringLiteral("tagListFooter"));
  col->addWidget(footer_);

  // Rows enter over 180 ms whenever the list shows other rows.
  enterTick_.setInterval(16);
  connect(&enterTick_, &QTimer::timeout, this, [this] {
    // The tick that stops the timer still repaints once more, so the final, fully entered frame is
    // drawn.
    if (!entered_.isValid() || entered_.elapsed() >= 180) enterTick_.stop();
    view_->viewport()->update();
  });
  // Before any rows have been shown the timer is invalid and rows are drawn fully entered.
  delegate_->entering = [this] {
    return entered_.isValid() ? std::min<qreal>(1.0, static_cast<qreal>(entered_.elapsed()) / 180.0) : 1.0;
  };
  connect(delegate_, &TagRowDelegate::linkClicked, this, [this](int row) {
    if (const TagValue* r = model_->row(row)) emit fullValueRequested(*r);
  });
  // Activating a row (Enter or double-click) opens its full value only when it has one to open;
  // otherwise nothing is emitted.
  connect(view_, &QListView::activated, this, [this](const QModelIndex& index) {
    const TagValue* r = model_->row(index.row());
    if (r && needsFullValue(*r)) emit fullValueRequested(*r);
  });
  // The drawn link as a real button for the keyboard and a screen reader: "查看完整值 <Path>".
  auto* link =
      new RowButton(view_, {TagRowDelegate::linkRect,
                            [](const QModelIndex& at) { return at.data(Qt::AccessibleDescriptionRole).toString(); },
                            {}});
  link->setObjectName(QStringLiteral("tagListLink"));
  connect(link, &RowButton::pressedOn, this, [this](int row) {
    if (const TagValue* r = model_->row(row)) emit fullValueRequested(*r);
  });
  // Until the first message or rows arrive, only the spacer and the empty footer are visible.
  showPart(spacer_);
}

// E.g. 3 rows with a 1 px frame and a hidden footer: 3*77 + 2 = 233 px; a visible footer adds the
// layout spacing and its height.
int TagList::heightFor(int rows) const {
  const int footer = footer_->isVisibleTo(this) ? layout()->spacing() + footer_->sizeHint().height() : 0;
  return rows * TagRowDelegate::rowHeight() + 2 * view_->frameWidth() + footer;
}

// Exactly one of the five parts is visible; the spacer takes the stretch whenever the list is
// hidden, and the footer is hidden with the loading and error messages.
void TagList::showPart(QWidget* part) {
  loading_->setVisible(part == loading_);
  error_->setVisible(part == error_);
  quietError_->setVisible(part == quietError_);
  empty_->setVisible(part == empty_);
  view_->setVisible(part == view_);
  spacer_->setVisible(part != view_);
  footer_->setVisible(part != loading_ && part != error_ && part != quietError_);
}

// An error that is not told goes to the quiet label; a told error goes to the alert label;
// anything else is a loading message.
void TagList::showMessage(const QString& message, bool error, bool told) {
  if (error && !told) {
    if (quietError_->text() != message) quietError_->setText(message);
    showPart(quietError_);
    return;
  }
  if (error) {
    error_->setMessage(message);
    showPart(error_);
    return;
  }
  if (loading_->text() != message) loading_->setText(message);
  showPart(loading_);
}

// The model is rebuilt only on first fill, a new generation, a different rows object (compared by
// pointer) or a new query; otherwise only the visible part is chosen again.
std::size_t TagList::showRows(const tagRows& rows, std::string_view query, std::uint64_t generation) {
  const bool fresh = generation != lastGeneration_;
  if (!filled_ || fresh || rows.get() != lastRows_ || query != lastQuery_) {
    std::vector<std::uint32_t> shown;
    // Null rows, or no filter, give an empty list of shown indices.
    if (rows) shown = keep_ ? keep_(*rows, query) : std::vector<std::uint32_t>();
    // The selected row keeps its place when the list changes under it.
    QString selected;
    // A new generation starts from the top with nothing selected; otherwise the selected row is
    // found again by its path after the rebuild.
    if (!fresh) {
      const QModelIndex at = view_->currentIndex();
      if (at.isValid()) selected = at.data(TagListModel::pathRole).toString();
    }
    model_->setRows(rows, std::move(shown));
    // Each rebuild restarts the 180 ms entrance.
    entered_.start();
    enterTick_.start();
    if (fresh) view_->scrollToTop();
    if (!selected.isEmpty()) {
      for (int i = 0; i < model_->rowCount(); ++i) {
        if (model_->index(i).data(TagListModel::pathRole).toString() == selected) {
          view_->setCurrentIndex(model_->index(i));
          break;
        }
      }
    }
    filled_ = true;
    lastRows_ = rows.get();
    lastQuery_ = std::string(query);
    lastGeneration_ = generation;
  }
  // Zero matching rows shows the empty text instead of an empty list; the return value is the
  // number of rows shown.
  showPart(model_->rowCount() > 0 ? static_cast<QWidget*>(view_) : empty_);
  return static_cast<std::size_t>(model_->rowCount());
}

void TagList::setEmptyText(const QString& empty) {
  if (empty_->text() != empty) empty_->setText(empty);
}

void TagList::setFooter(const QString& footer) {
  if (footer_->text() != footer) footer_->setText(footer);
}

// ---- the source file's list -----------------------------------------------------------------------

SourceTagList::SourceTagList(Workspace& w, syncRequest changed, QWidget* parent) : QWidget(parent), w_(w) {
  // The list filters rows with matchingTagRowIndices against this workspace; the captured
  // reference must outlive the list.
  auto* col = vbox(this, 8);
  list_ = new TagList(
      [&w](const std::vector<TagValue>& rows, std::string_view query) { return matchingTagRowIndices(w, rows, query); },
      this);
  col->addWidget(list_, 1);
  // The file name is the one stored by the last sync, so it names the file whose rows are on
  // screen.
  connect(list_, &TagList::fullValueRequested, this, [this, changed](const TagValue& row) {
    openFullValue(w_, fileName_, row);
    changed();
  });
  // `changed` was copied into the first handler before being moved here; reversing the two
  // connects would leave the first one an empty callable.
  connect(list_, &TagList::copyRequested, this, [this, changed = std::move(changed)](const std::string& value) {
    // With no copy function set, nothing is copied but a sync is still requested.
    if (w_.copyText) w_.copyText(value);
    changed();
  });
}

// The loading and error states are checked before any rows are built, and neither applies in demo
// mode.
void SourceTagList::sync(const Workspace& w, const workspaceFile& file) {
  fileName_ = file.FileName;
  if (!w.demo && w.sourceTags.loading) {
    list_->showMessage(QString::fromUtf8(tagsLoadingText), false);
    return;
  }
  if (!w.demo && !w.sourceTags.err.empty()) {
    // A file the scan could not read has had its reason told as it was chosen: its listing's
    // failure is shown, not told a second time.
    list_->showMessage(text(w.sourceTags.err), true, file.Error.empty());
    return;
  }
  tagRows rows;
  if (w.demo) {
    // The key includes the file's tag count, so the same file with more or fewer tags rebuilds its
    // demo rows.
    const std::string key = sourceTagKey(w, file) + "#" + std::to_string(file.Tags.size());
    if (key != demoKey_ || !demoRows_) {
      demoKey_ = key;
      demoRows_ = sourceTagRows(w, file);
    }
    rows = demoRows_;
  } else {
    // Leaving demo mode drops the demo cache, so returning to it always rebuilds.
    demoRows_.reset();
    demoKey_.clear();
    rows = sourceTagRows(w, file);
  }
  // The full count is taken before the common-view filter, so the footer can report both.
  const std::size_t all = rows ? rows->size() : 0;
  // Outside the viewer's common view the listing's own rows go to the list as they are.
  const bool common = singleViewerCommonView(w);
  if (common && rows) {
    // Common rows are recomputed only when the source rows object changes, so the list's pointer
    // comparison sees the same rows across syncs.
    if (rows != commonFrom_ || !commonRows_) {
      commonFrom_ = rows;
      commonRows_ = std::make_shared<const std::vector<TagValue>>(visibleSourceTagRows(w, *rows));
    }
    rows = commonRows_;
  } else {
    commonFrom_.reset();
    commonRows_.reset();
  }
  const std::size_t shown = list_->showRows(rows, w.tagQuery, w.tagsList.generation);
  list_->setEmptyText(text(tagListEmptyText(w)));
  // The common footer gets the shown, common and full counts; the other footer gets only shown and
  // full.
  list_->setFooter(
      text(common ? commonTagListFooter(shown, rows ? rows->size() : 0, all) : tagListFooter(w, shown, all)));
}

// ---- the full-value dialog ------------------------------------------------------------------------

FullValueDialog::FullValueDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  // 690 px with 26 px of padding: the panel gives 24, the content the rest.
  setFixedWidth(690 - 2 * 24);
  setAccessibleName(QStringLiteral("Tag 值详情"));  // the dialog's name
  // Column spacing of 14 px with a 2 px margin on every side.
  auto* col = vbox(this, 14, {2, 2, 2, 2});

  auto* top = new QHBoxLayout();
  top->addWidget(textLabel(QStringLiteral("Tag 值详情"), strongText(22)), 1);
  auto* close = smallIconButton(QStringLiteral("关闭 Tag 值详情"), iconName::close, this);
  close->setObjectName(QStringLiteral("fullValueClose"));
  top->addWidget(close);
  col->addLayout(top);

  fileName_ = textLabel(QString(), mutedText(13), this);
  fileName_->setObjectName(QStringLiteral("fullValueFileName"));
  fileName_->setTextFormat(Qt::PlainText);
  fileName_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  col->addWidget(fileName_);
  heading_ = selectableLabel(QString(), 13, this);
  heading_->setObjectName(QStringLiteral("fullValueHeading"));
  heading_->setWordWrap(true);
  col->addWidget(heading_);
  truncated_ = textLabel(QString::fromUtf8(fullValueTruncatedText), plainText(12), this);
  truncated_->setObjectName(QStringLiteral("fullValueTruncated"));
  truncated_->setWordWrap(true);
  truncated_->setProperty("tone", QStringLiteral("warning"));
  col->addWidget(truncated_);

  value_ = new QPlainTextEdit(this);
  value_->setReadOnly(true);
  value_->setAccessibleName(QStringLiteral("完整 Tag 值"));
  value_->setPlaceholderText(QStringLiteral("空值"));
  value_->setFixedHeight(300);
  QFont f = value_->font();
  f.setPixelSize(14);
  value_->setFont(f);
  value_->setObjectName(QStringLiteral("fullValueBox"));
  col->addWidget(value_);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(10);
  copied_ = textLabel(QStringLiteral("已复制"), plainText(12), this);
  copied_->setObjectName(QStringLiteral("fullValueCopied"));
  copied_->setProperty("tone", QStringLiteral("success"));
  actions->addWidget(copied_);
  actions->addStretch(1);
  auto* copy = actionButton(QStringLiteral("复制值"), iconName::document, false, this);
  auto* done = actionButton(QStringLiteral("完成"), iconName::check, true, this);
  copy->setObjectName(QStringLiteral("fullValueCopy"));
  done->setObjectName(QStringLiteral("fullValueDone"));
  actions->addWidget(copy);
  actions->addWidget(done);
  col->addLayout(actions);

  // Close and done both run closeFullValue; `changed` is copied into those two before it is moved
  // into the copy action.
  connectOperation(close, &QToolButton::clicked, w, changed, closeFullValue);
  connectOperation(done, &QPushButton::clicked, w, changed, closeFullValue);
  connectOperation(copy, &QPushButton::clicked, w, std::move(changed), copyFullValue);
}

// Every visible part is derived from w.fullTag alone, so calling sync again with the same state
// changes nothing.
void FullValueDialog::sync(const Workspace& w) {
  const auto& t = w.fullTag;
  const QString name = text(t.fileName);
  // The name is elided in the middle to the dialog's width, keeping both ends visible, and the
  // full name stays as the tooltip.
  fileName_->setText(fileName_->fontMetrics().elidedText(name, Qt::ElideMiddle, width()));
  fileName_->setToolTip(name);
  heading_->setText(text(fullValueHeading(t.row)));
  truncated_->setVisible(t.row.Truncated);
  const QString value = text(t.row.Value);
  // Only a changed value is set again, since setPlainText replaces the document and would lose the
  // reader's scroll position and selection.
  if (value_->toPlainText() != value) value_->setPlainText(value);
  copied_->setVisible(t.copied);
}

// The dialog is shown while fullTag.open holds, and closing it from outside runs closeFullValue,
// the same operation as its buttons.
dialogEntry fullValueDialogEntry(Workspace& w, syncRequest changed) {
  return {[](const Workspace& s) { return s.fullTag.open; }, closeFullValue,
          new FullValueDialog(w, std::move(changed))};
}

}  // namespace selvane::ui
