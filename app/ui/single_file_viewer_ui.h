// The single-file viewer: its top bar (in place of the batch top bar and tabs) and its page (the
// file's name and folder, the first frame with a short summary, and its common or all tags).
#pragma once

#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/image_preview_ui.h"
#include "ui/screen.h"
#include "ui/source_preview_ui.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {

class SingleFileEditButton;

// singleViewerTopbar.
class SingleViewerTopbar final : public QFrame {
  Q_OBJECT
 public:
  SingleViewerTopbar(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w);

 private:
  SingleFileEditButton* edit_;
  ActionButton* batch_;
};

// singleViewerMetadata: a label over its value, which can be selected. The item takes the object
// name given, its value that name with "Value" after it.
class SingleViewerMetadata final : public QWidget {
  Q_OBJECT
 public:
  SingleViewerMetadata(const QString& label, const QString& name, QWidget* parent = nullptr);
  void setValue(const QString& value);

 private:
  QLabel* value_;
};

// singleViewerPage.
class SingleViewerPage final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleViewerPage(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 private:
  // The file shown, found again by a click that comes before the next sync.
  const workspaceFile* shownFile() const;
  Workspace& w_;
  syncRequest changed_;
  std::string fileID_;
  ElidedLabel* name_;
  ElidedLabel* path_;
  ActionButton* folder_;
  ActionButton* large_;
  DicomImageView* image_;
  SingleViewerMetadata* modality_;
  SingleViewerMetadata* size_;
  SingleViewerMetadata* patient_;
  SingleViewerMetadata* series_;
  QLabel* tagsTitle_;
  ActionButton* toggle_;
  SmallIconButton* refresh_;
  SearchInput* search_;
  SourceTagList* tags_;
};

}  // namespace selvane::ui
