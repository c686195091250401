/*
 * Paints each field row of the editor's list and turns a left click on a row's edit button into
 * editClicked(row). paint reads the keyword, the Tag · VR line, the value and the editable, staged
 * and selected flags from SingleFieldModel's roles, and asks the model whether edit buttons are
 * enabled. editRect is the one place the button's rectangle is computed, so paint and editorEvent
 * agree on where it is. rowHeight gives the fixed height that sizeHint reports for every row.
 */
#include "ui/single_file/single_field_delegate.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/single_file/pane_parts.h"
#include "ui/single_file/single_field_model.h"
#include "ui/tags/value_lines.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/single_file_editor.h"

namespace selvane::ui {

namespace {

// Field rows: 10 px above and below, 4 px between the lines, the value on two lines.
constexpr int fieldPad = 10, fieldGap = 4, fieldHead = 28, fieldMeta = 13, fieldValueLine = 16, fieldValueLines = 2;

}  // namespace

// Adds up the layout that paint walks: 10 + 28 + 4 + 13 + 4 + 2 × 16 + 10 = 101, plus 1 for the
// divider drawn on the row's bottom pixel, giving 102.
int SingleFieldDelegate::rowHeight() {
  return fieldPad + fieldHead + fieldGap + fieldMeta + fieldGap + fieldValueLine * fieldValueLines + fieldPad + 1;
}

QSize SingleFieldDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight()};
}

// The width is the 12 px caption plus 14 for the icon, 6 between icon and text, and 10 of padding
// on each side. The button is right-aligned 4 px inside the row and fills the first line's height.
QRect SingleFieldDelegate::editRect(const QRect& row, const QString& tag) {
  const int w = QFontMetrics(pixelFont(12)).horizontalAdvance(QStringLiteral("编辑 ") + tag) + 14 + 6 + 20;
  return {row.right() - 4 - w, row.top() + fieldPad, w, fieldHead};
}

void SingleFieldDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  enterRow(p, in_);
  const QRect r = option.rect;
  if (index.data(SingleFieldModel::selectedRole).toBool()) {
    QColor selected = accentColor();
    selected.setAlpha(0x14);
    p->fillRect(r, selected);
  }
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());
  if (option.state & QStyle::State_HasFocus) {
    // The keyboard's row, which Enter chooses.
    p->setPen(accentColor());
    // The half-pixel insets put the 1 px pen on pixel centres. The extra pixel taken at the bottom
    // keeps the frame off the divider filled at r.bottom().
    p->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -1.5));
  }
  const int left = r.left() + 4, right = r.right() - 4;
  int y = r.top() + fieldPad;

  // The right end of the first line: the edit button or "只读", and "待保存" before it.
  int end = right;
  // Draws a label right-aligned against end, then moves end left past it plus a 6 px gap, so each
  // later badge lands to the left of the one before.
  const auto badge = [&](const QString& label, const QFont& f, const QColor& colour) {
    const int w = QFontMetrics(f).horizontalAdvance(label);
    p->setFont(f);
    p->setPen(colour);
    p->drawText(QRect(end - w, y, w, fieldHead), Qt::AlignRight | Qt::AlignVCenter, label);
    end -= w + 6;
  };
  const bool editable = index.data(SingleFieldModel::editableRole).toBool();
  if (editable) {
    const QString tag = index.data(SingleFieldModel::tagRole).toString();
    const QRect button = editRect(r, tag);
    const auto* model = qobject_cast<const SingleFieldModel*>(index.model());
    // A model of another type gives a null cast, and the button is then drawn disabled.
    const bool enabled = model && model->editEnabled();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->fillPath(outline, Qt::white);
    p->setPen(QColor(0xe1, 0xe5, 0xec));
    p->drawPath(outline);
    const QColor ink = enabled ? inkColor() : mutedColor();
    // The pixmap is rendered at the device's pixel ratio so the 14 px icon stays sharp on scaled
    // screens.
    const QPixmap icon = lineIconOf(iconName::sliders).pixmap(14, ink, p->device()->devicePixelRatioF());
    p->drawPixmap(button.left() + 10, button.center().y() - 7, icon);
    p->setFont(pixelFont(12));
    p->setPen(ink);
    // The text inset of 10 + 14 + 6 mirrors the padding, icon and gap that editRect reserves in
    // the button's width.
    p->drawText(button.adjusted(10 + 14 + 6, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("编辑 ") + tag);
    // A staged badge drawn after this goes to the left of the button.
    end = button.left() - 6;
  } else {
    badge(QStringLiteral("只读"), pixelFont(11), mutedColor());
  }
  if (index.data(SingleFieldModel::stagedRole).toBool()) badge(QStringLiteral("待保存"), pixelFont(10), accentColor());
  const QFont keywordFont = pixelFont(12);
  p->setFont(keywordFont);
  p->setPen(inkColor());
  // std::max keeps the width from going negative when the badges leave no room. Elision then cuts
  // the keyword to whatever width remains.
  p->drawText(QRect(left, y, std::max(0, end - left), fieldHead), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(keywordFont)
                  .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, end - left)));
  y += fieldHead + fieldGap;

  p->setFont(pixelFont(10));
  p->setPen(mutedColor());
  p->drawText(QRect(left, y, right - left, fieldMeta), Qt::AlignLeft | Qt::AlignVCenter,
              index.data(SingleFieldModel::metaRole).toString());
  y += fieldMeta + fieldGap;

  const QFont valueFont = pixelFont(12);
  p->setFont(valueFont);
  p->setPen(inkColor());
  // The line limit passed here is fieldValueLines, the count that rowHeight reserves room for.
  for (const QString& line : wrappedValueLines(index.data(SingleFieldModel::valueRole).toString(), valueFont,
                                               right - left, fieldValueLines)) {
    p->drawText(QRect(left, y, right - left, fieldValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fieldValueLine;
  }
  p->restore();
}

bool SingleFieldDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  // Only a release counts, and only on editable rows, which are the rows paint gives a button.
  if (event->type() == QEvent::MouseButtonRelease && index.data(SingleFieldModel::editableRole).toBool()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // This is the same editRect that paint uses, so the hit area is exactly the drawn button.
    const QRect button = editRect(option.rect, index.data(SingleFieldModel::tagRole).toString());
    if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
      emit editClicked(index.row());
      // Returning true consumes the click so the base class does not also handle it. Every other
      // event falls through to the base class.
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace selvane::ui
