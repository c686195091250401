/*
 * Builds a small card that pairs a muted caption with a selectable one-line value. setValue writes
 * the value and its tooltip only when the text differs, so repeated syncs with the same value
 * leave the label untouched.
 */
#include "ui/single_file/single_viewer_metadata.h"

#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/widgets/text_label.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

SingleViewerMetadata::SingleViewerMetadata(const QString& label, const QString& name, QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  setMinimumWidth(0);
  // An ignored horizontal policy with a zero minimum width keeps a long value from widening the
  // summary row.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = vbox(this, 4);
  col->addWidget(textLabel(label, mutedText(10), this));
  // One line, cut at the item's edge; a selection copies the whole value.
  value_ = selectableLabel(QString(), 13, this);
  value_->setObjectName(name + QStringLiteral("Value"));
  value_->setMinimumWidth(0);
  value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The caption also becomes the value's accessible description.
  value_->setAccessibleDescription(label);
  col->addWidget(value_);
}

void SingleViewerMetadata::setValue(const QString& value) {
  if (value_->text() == value) return;
  value_->setText(value);
  value_->setToolTip(value);
}

}  // namespace selvane::ui
