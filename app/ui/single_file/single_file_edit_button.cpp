#include "ui/single_file/single_file_edit_button.h"

#include <array>
#include <string>
#include <utility>

#include <QPushButton>
#include <QStringLiteral>
#include <QWidget>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

SingleFileEditButton::SingleFileEditButton(Workspace& w, syncRequest changed, QWidget* parent)
    : ActionButton(QStringLiteral("修改此文件"), iconName::sliders, false, parent) {
  // The path is read at the click, not captured at construction: the shown file changes under it.
  connectOperation(this, &QPushButton::clicked, w, std::move(changed),
                   [this](Workspace& s) { beginSingleFileEdit(s, path_); });
}

void SingleFileEditButton::sync(const Workspace& w, const std::string& path) {
  path_ = path;
  setVisible(singleFileEditButtonShown(w));
  setEnabled(canBeginSingleFileEdit(w, path));
}

}  // namespace selvane::ui
