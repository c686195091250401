/*
 * Implements the update button: labelFor builds its text, and sync sets label, visibility and the
 * spinning icon from the offered update.
 */
#include "ui/window/update_button.h"

#include <functional>
#include <string>
#include <utility>

#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {

// The button starts with the bare label and hidden until sync reports an update. With an empty
// askForUpdate no click handler is connected.
UpdateButton::UpdateButton(std::function<void()> askForUpdate, QWidget* parent)
    : SmallIconButton(labelFor({}), ui::iconName::download, parent) {
  if (askForUpdate)
    connect(this, &QToolButton::clicked, this, [askForUpdate = std::move(askForUpdate)] { askForUpdate(); });
  setVisible(false);
}

QString UpdateButton::labelFor(const std::string& version) {
  QString label = QStringLiteral("发现新版本");
  // For example, version "2.1" gives "发现新版本 v2.1". An empty version leaves the bare label.
  if (!version.empty()) label += QStringLiteral(" v") + ui::text(version);
  return label;
}

void UpdateButton::sync(bool available, const std::string& version) {
  setLabel(labelFor(version));
  // Visibility is set only when it would change, that is when the button is hidden and available
  // is true, or shown and available is false.
  if (available == isHidden()) setVisible(available);
  setSpinning(available, QStringLiteral("available-update"));
}

}  // namespace selvane::ui
