// The single-file viewer: its top bar (in place of the batch top bar and tabs) and its page (the
// file's name and folder, the first frame with a short summary, and its common or all tags).
#pragma once

#include <QFrame>
#include <QLabel>
#include <string>

#include "ui/image_preview_ui.h"
#include "ui/screen.h"
#include "ui/source_preview_ui.h"
#include "ui/ui_components.h"

namespace selvane::ui {

class SingleFileEditButton;

// singleViewerTopbar.
class SingleViewerTopbar final : public QFrame {
  Q_OBJECT
 public:
  SingleViewerTopbar(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w);
  QLabel* icon() const { return icon_; }
  SingleFileEditButton* editButton() const { return edit_; }
  ActionButton* batchButton() const { return batch_; }

 private:
  QLabel* icon_;
  SingleFileEditButton* edit_;
  ActionButton* batch_;
};

// singleViewerMetadata: a label over its value, which can be selected.
class SingleViewerMetadata final : public QWidget {
  Q_OBJECT
 public:
  SingleViewerMetadata(const QString& label, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QLabel* value() const { return value_; }

 private:
  QLabel* value_;
};

// singleViewerPage.
class SingleViewerPage final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleViewerPage(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

  ElidedLabel* fileName() const { return name_; }
  ElidedLabel* filePath() const { return path_; }
  ActionButton* folderButton() const { return folder_; }
  QFrame* imageCard() const { return imageCard_; }
  ActionButton* largeImageButton() const { return large_; }
  DicomImageView* image() const { return image_; }
  QFrame* summaryCard() const { return summary_; }
  SingleViewerMetadata* modality() const { return modality_; }
  SingleViewerMetadata* size() const { return size_; }
  SingleViewerMetadata* patientID() const { return patient_; }
  SingleViewerMetadata* seriesDescription() const { return series_; }
  QFrame* tagArea() const { return tagArea_; }
  QLabel* tagsTitle() const { return tagsTitle_; }
  ActionButton* toggleButton() const { return toggle_; }
  SmallIconButton* refreshButton() const { return refresh_; }
  SearchInput* tagSearch() const { return search_; }
  SourceTagList* tags() const { return tags_; }

 private:
  // The file shown, found again by a click that comes before the next sync.
  const workspaceFile* shownFile() const;
  Workspace& w_;
  syncRequest changed_;
  std::string fileID_;
  ElidedLabel* name_;
  ElidedLabel* path_;
  ActionButton* folder_;
  QFrame* imageCard_;
  ActionButton* large_;
  DicomImageView* image_;
  QFrame* summary_;
  SingleViewerMetadata* modality_;
  SingleViewerMetadata* size_;
  SingleViewerMetadata* patient_;
  SingleViewerMetadata* series_;
  QFrame* tagArea_;
  QLabel* tagsTitle_;
  ActionButton* toggle_;
  SmallIconButton* refresh_;
  SearchInput* search_;
  SourceTagList* tags_;
};

}  // namespace selvane::ui
