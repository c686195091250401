// The single-file viewer: one file's image, common tags and all tags.
#pragma once

#include <string>

#include <QLabel>
#include <QWidget>

#include "ui/image/dicom_image_view.h"
#include "ui/screen.h"
#include "ui/single_file/single_viewer_metadata.h"
#include "ui/tags/source_tag_list.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

namespace selvane::ui {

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
