#include "platform/panels.h"

#include <QFile>
#include <QFileDialog>
#include <QThread>
#include <future>

#include "ui/image_preview_ui.h"

namespace selvane {

qtWorkspaceWindow::qtWorkspaceWindow(QObject* context, std::function<QWidget*()> parent,
                                     std::function<void()> afterStep)
    : context_(context), parent_(std::move(parent)), afterStep_(std::move(afterStep)) {}

void qtWorkspaceWindow::post(step fn) {
  QMetaObject::invokeMethod(
      context_,
      [fn = std::move(fn), after = afterStep_] {
        if (fn) fn();
        if (after) after();
      },
      Qt::QueuedConnection);
}

bitmap qtWorkspaceWindow::toBitmap(PreviewRaster raster) const { return ui::toolkitBitmap(std::move(raster)); }

namespace {

// Shows a panel on the context's thread and waits there for its answer when called from a task.
template <class Answer, class Show>
Answer shownOnUIThread(QObject* context, const std::function<QWidget*()>& parent, Show show) {
  if (QThread::currentThread() == context->thread()) return show(parent ? parent() : nullptr);
  auto answer = std::make_shared<std::promise<Answer>>();
  auto chosen = answer->get_future();
  QMetaObject::invokeMethod(
      context, [answer, show, parent] { answer->set_value(show(parent ? parent() : nullptr)); }, Qt::QueuedConnection);
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    // The application quit before the panel could be shown.
    return Answer{};
  }
}

}  // namespace

Result<std::vector<std::string>> qtWorkspaceWindow::openPanel(const openPanelSettings& settings) {
  return shownOnUIThread<std::vector<std::string>>(
      context_, parent_, [settings](QWidget* parent) { return showOpenPanel(parent, settings); });
}

Result<std::string> qtWorkspaceWindow::savePanel(const savePanelSettings& settings) {
  return shownOnUIThread<std::string>(context_, parent_,
                                      [settings](QWidget* parent) { return showSavePanel(parent, settings); });
}

std::string showSavePanel(QWidget* parent, const savePanelSettings& s) {
  QFileDialog dialog(parent, QString::fromStdString(s.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The engine refuses an existing file with its own message; the panel does not ask first.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(s.buttonLabel));
  if (!s.message.empty()) dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(s.message));
  if (!s.createFolders) dialog.setOption(QFileDialog::ReadOnly);
  if (s.showHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden);
  dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(s.defaultPath)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QByteArray encoded = QFile::encodeName(dialog.selectedFiles().front());
  return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

std::vector<std::string> showOpenPanel(QWidget* parent, const openPanelSettings& s) {
  QFileDialog dialog(parent, QString::fromStdString(s.title));
  // Our own dialog, so that the button label and the message can be set.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(s.buttonLabel));
  if (!s.message.empty()) dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(s.message));
  if (s.chooseFolders) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(s.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!s.createFolders) dialog.setOption(QFileDialog::ReadOnly);
  if (s.showHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden);
  std::vector<std::string> paths;
  if (dialog.exec() != QDialog::Accepted) return paths;
  for (const QString& file : dialog.selectedFiles()) {
    const QByteArray encoded = QFile::encodeName(file);
    paths.emplace_back(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (!s.multipleSelection) break;
  }
  return paths;
}

void qtWorkspaceWindow::showAndFocus() {
  if (QWidget* window = parent_ ? parent_() : nullptr) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

}  // namespace selvane
