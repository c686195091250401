// The single-file viewer's metadata card: the common tags of the file.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/screen.h"

namespace selvane::ui {

// SingleViewerMetadata: a label over its value, which can be selected. The item takes the object
// name given, its value that name with "Value" after it.
class SingleViewerMetadata final : public QWidget {
  Q_OBJECT
 public:
  SingleViewerMetadata(const QString& label, const QString& name, QWidget* parent = nullptr);
  void setValue(const QString& value);

 private:
  QLabel* value_;
};

}  // namespace selvane::ui
