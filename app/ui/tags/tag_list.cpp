/*
 * Builds the tag list widget: mutually exclusive parts (a loading line, an announced error, a
 * quiet error, a no-match line, and the list view, which an expanding spacer replaces when hidden)
 * above a footer, with showPart choosing which are visible. The view shows a TagListModel drawn by
 * TagRowDelegate. Copy requests, the context menu, link clicks, activation and a keyboard button
 * over the drawn link all become copyRequested or fullValueRequested, carrying the row's TagValue.
 * showRows compares the rows' pointer, the query and the generation with the last call, and only
 * when one differs does it refilter through keep_, reset the model, restore the selection by path
 * and restart a 180 ms enter animation that a 16 ms timer repaints.
 */
#include "ui/tags/tag_list.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QLayout>
#include <QListView>
#include <QModelIndex>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QTimer>
#include <QWidget>

#include "ui/accessibility/row_button.h"
#include "ui/screen.h"
#include "ui/tags/tag_list_model.h"
#include "ui/tags/tag_row_delegate.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/row_list.h"
#include "ui/widgets/row_menu.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/text_label.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

TagList::TagList(filter keep, QWidget* parent) : QWidget(parent), keep_(std::move(keep)) {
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
  // Adjust lays the rows out again on resize, so their wrapped height follows the new width.
  view_->setResizeMode(QListView::Adjust);
  view_->setContextMenuPolicy(Qt::DefaultContextMenu);
  view_->setMinimumHeight(0);
  model_ = new TagListModel(this);
  view_->setModel(model_);
  copyOnRequest(
      view_,
      [this](const QModelIndex& current) {
        // An invalid current index gives no row, so nothing is copied.
        if (const TagValue* r = model_->row(current.row())) emit copyRequested(r->Value);
      },
      [this](const QModelIndex& at) {
        std::vector<rowAction> offered;
        const TagValue* r = model_->row(at.row());
        if (!at.isValid() || !r) return offered;
        // The row is copied by value, so the menu actions still hold it after the model is reset.
        const TagValue row = *r;
        offered.push_back({QStringLiteral("复制值"), [this, row] { emit copyRequested(row.Value); }});
        // The full-value action is offered only for rows that need it, the same test activation
        // uses.
        if (needsFullValue(row))
          offered.push_back({text(fullValueLinkText(row)), [this, row] { emit fullValueRequested(row); }});
        return offered;
      });
  delegate_ = new TagRowDelegate(view_);
  view_->setItemDelegate(delegate_);
  col->addWidget(view_, 1);
  spacer_ = new QWidget(this);
  // When the view is hidden, the expanding spacer takes its stretch, so the message lines stay at
  // the top and the footer stays at the bottom.
  spacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  col->addWidget(spacer_, 1);
  footer_ = textLabel(QString(), mutedText(10), this);
  footer_->setObjectName(QStringLiteral("tagListFooter"));
  col->addWidget(footer_);

  // Rows enter over 180 ms whenever the list shows other rows.
  enterTick_.setInterval(16);
  connect(&enterTick_, &QTimer::timeout, this, [this] {
    // The timer stops once 180 ms have passed, or when no entry was started; each tick repaints so
    // the delegate's entering() is read again.
    if (!entered_.isValid() || entered_.elapsed() >= 180) enterTick_.stop();
    view_->viewport()->update();
  });
  delegate_->entering = [this] {
    // Progress is elapsed time over 180 ms, capped at 1; for example, 90 ms gives 0.5. With no
    // entry started, the rows are drawn fully in place.
    return entered_.isValid() ? std::min<qreal>(1.0, static_cast<qreal>(entered_.elapsed()) / 180.0) : 1.0;
  };
  connect(delegate_, &TagRowDelegate::linkClicked, this, [this](int row) {
    if (const TagValue* r = model_->row(row)) emit fullValueRequested(*r);
  });
  connect(view_, &QListView::activated, this, [this](const QModelIndex& index) {
    const TagValue* r = model_->row(index.row());
    // Activating a row whose value fits does nothing.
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
  // It starts with only the spacer and footer visible, until a message or rows arrive.
  showPart(spacer_);
}

int TagList::heightFor(int rows) const {
  // The footer counts only while it is visible; for example, heightFor(3) = 3 × rowHeight + both
  // frame widths + spacing + footer height.
  const int footer = footer_->isVisibleTo(this) ? layout()->spacing() + footer_->sizeHint().height() : 0;
  return rows * TagRowDelegate::rowHeight() + 2 * view_->frameWidth() + footer;
}

void TagList::showPart(QWidget* part) {
  loading_->setVisible(part == loading_);
  error_->setVisible(part == error_);
  quietError_->setVisible(part == quietError_);
  empty_->setVisible(part == empty_);
  view_->setVisible(part == view_);
  spacer_->setVisible(part != view_);
  // The footer stays for the empty line and the view, but is hidden behind loading and both
  // errors.
  footer_->setVisible(part != loading_ && part != error_ && part != quietError_);
}

void TagList::showMessage(const QString& message, bool error, bool told) {
  // An error whose cause was told already goes to the selectable quiet label, so it is not
  // announced again.
  if (error && !told) {
    showText(quietError_, message);
    showPart(quietError_);
    return;
  }
  if (error) {
    error_->setMessage(message);
    showPart(error_);
    return;
  }
  showText(loading_, message);
  showPart(loading_);
}

std::size_t TagList::showRows(const tagRows& rows, std::string_view query, std::uint64_t generation) {
  const bool fresh = generation != lastGeneration_;
  // filled_ forces the first fill even when a null row list and generation 0 match the starting
  // values.
  if (!filled_ || fresh || rows.get() != lastRows_ || query != lastQuery_) {
    std::vector<std::uint32_t> shown;
    // With no rows or no filter, no row is kept.
    if (rows) shown = keep_ ? keep_(*rows, query) : std::vector<std::uint32_t>();
    // The selected row keeps its place when the list changes under it.
    QString selected;
    // A new generation drops the selection instead of carrying it over.
    if (!fresh) {
      const QModelIndex at = view_->currentIndex();
      if (at.isValid()) selected = at.data(TagListModel::pathRole).toString();
    }
    model_->setRows(rows, std::move(shown));
    entered_.start();
    enterTick_.start();
    if (fresh) view_->scrollToTop();
    if (!selected.isEmpty()) {
      for (int i = 0; i < model_->rowCount(); ++i) {
        // The first row with the same path becomes current again; if none matches, the view keeps
        // no restored current row.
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
  // This runs even when nothing was refiltered, so a later call brings the list back after a
  // message.
  showPart(model_->rowCount() > 0 ? static_cast<QWidget*>(view_) : empty_);
  return static_cast<std::size_t>(model_->rowCount());
}

void TagList::setEmptyText(const QString& empty) { showText(empty_, empty); }

void TagList::setFooter(const QString& footer) { showText(footer_, footer); }

}  // namespace selvane::ui
