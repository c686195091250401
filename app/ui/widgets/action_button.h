// The action button: 40 px high, its line icon before the label, primary or default.
#pragma once

#include <optional>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/spinner.h"

namespace selvane::ui {

// ActionButton, made by actionButton(): 40 px high, the icon at 17 px before the label.
class ActionButton : public QPushButton {
  Q_OBJECT
 public:
  ActionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent = nullptr);
  void setSpinning(bool spinning, const QString& key);
  // Buttons of a pair of views show the current one in the primary style.
  void setPrimary(bool primary);

 private:
  void redraw();
  std::optional<iconName> glyph_;
  bool primary_;
  spinner spin_;
};

ActionButton* actionButton(const QString& label, std::optional<iconName> glyph, bool primary,
                           QWidget* parent = nullptr);

}  // namespace selvane::ui
