// The inspector of the selected file: its first frame, tag search, error and tag list.
#pragma once

#include <string>

#include <QLabel>
#include <QResizeEvent>
#include <QWidget>

#include "ui/image/dicom_image_view.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/tags/source_tag_list.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/files_page.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

class QVBoxLayout;

namespace selvane::ui {

class FileInspector : public QWidget {
  Q_OBJECT
 public:
  FileInspector(Workspace& w, const syncRequest& changed, QWidget* parent = nullptr);
  // Starts the loads the file needs, then shows it.
  void sync(const Workspace& w, const workspaceFile& file);
  DicomImageView* image() const { return image_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitTagList();

  Workspace& w_;
  std::string fileID_;  // the shown file, found again by a click that comes before the next sync
  QVBoxLayout* col_;
  QLabel* name_;
  SmallIconButton* refresh_;
  SmallIconButton* close_;
  DicomImageView* image_;
  QLabel* caption_;
  SearchInput* tagSearch_;
  AlertLabel* error_;
  SourceTagList* tags_;
  SingleFileEditButton* edit_;
};

}  // namespace selvane::ui
