/*
 * Builds one sidebar page button: a row holding an icon that ignores the mouse, a label that takes
 * the spare width and a count label. `show` then restyles the button on each sync.
 */
#include "ui/window/nav_button.h"

#include <array>

#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"

namespace selvane::ui {

NavButton::NavButton(const navigationItem& item, QWidget* parent) : QPushButton(parent) {
  setProperty("kind", "nav");
  setAccessibleName(QStringLiteral("导航：") + item.label);
  setFixedHeight(39);
  setCursor(Qt::PointingHandCursor);
  auto* row = hbox(this, 10, {10, 0, 10, 0});
  auto* glyph = new AnimatedIcon(item.glyph, 16, mutedColor(), this);
  // Clicks pass through the icon, so they reach the button underneath.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(glyph);
  row->addWidget(textLabel(item.label, plainText(14)), 1);
  count_ = textLabel(QString(), mutedText(12));
  count_->setObjectName(QStringLiteral("navCount"));
  row->addWidget(count_);
}

void NavButton::show(bool current, const QString& count) {
  setStyleProperty(this, "current", current);
  markCurrent(this, current);
  count_->setText(count);
  // An empty count hides the label, so a page with no number shows no badge.
  count_->setVisible(!count.isEmpty());
}

}  // namespace selvane::ui
