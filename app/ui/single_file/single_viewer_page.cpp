/*
 * Builds the single-file viewer page and fills it from the workspace on each sync. The page has a
 * header with the file name, path and folder button; a left column with the first-frame image and
 * four summary items; and a tag area with a toggle, refresh, search and the tag list. sync asks
 * prepareSingleViewer for the file and records its ID. If there is none, it clears the ID and
 * requests another sync. The click handlers look the file up again through shownFile, so a click
 * that arrives after the viewed file changed does nothing to the wrong file.
 */
#include "ui/single_file/single_viewer_page.h"

#include <optional>
#include <utility>

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "identity.h"
#include "ui/image/dicom_image_view.h"
#include "ui/screen.h"
#include "ui/single_file/single_viewer_metadata.h"
#include "ui/tags/source_tag_list.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/records.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// A card of the page: a frame the theme draws by its name, with a label for screen readers.
QFrame* card(const char* name, const QString& label, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setAccessibleName(label);
  return frame;
}

}  // namespace

// The body splits 95:105 between the left column and the tag area. Both have ignored horizontal
// policies, so these stretch factors decide the widths above the minimums of 360 and 480.
SingleViewerPage::SingleViewerPage(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent), w_(w), changed_(changed) {
  auto* col = vbox(this, 14);

  auto* header = hbox(nullptr, 16);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  name_ = new ElidedLabel(20, false, 600, this);
  name_->setObjectName(QStringLiteral("fileName"));
  path_ = new ElidedLabel(11, true, 400, this);
  path_->setObjectName(QStringLiteral("filePath"));
  titles->addWidget(name_);
  titles->addWidget(path_);
  header->addLayout(titles, 1);
  folder_ = actionButton(QStringLiteral("打开所在位置"), iconName::folder, false, this);
  folder_->setObjectName(QStringLiteral("folderButton"));
  header->addWidget(folder_, 0, Qt::AlignVCenter);
  col->addLayout(header);

  auto* body = hbox(nullptr, 18);
  auto* left = new QWidget(this);
  left->setMinimumWidth(360);
  left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* leftColumn = vbox(left, 14);

  // The image card; its 1 px border lies inside the padding.
  auto* imageCard = card("singleImageCard", QStringLiteral("单文件图像区域"), left);
  auto* imageColumn = vbox(imageCard, 10, {15, 15, 15, 15});
  auto* imageHeader = hbox(nullptr, 10);
  imageHeader->addWidget(textLabel(QStringLiteral("图像预览"), strongText(16), imageCard));
  imageHeader->addStretch(1);
  large_ = actionButton(QStringLiteral("打开大图"), iconName::arrow, false, imageCard);
  large_->setObjectName(QStringLiteral("largeImageButton"));
  imageHeader->addWidget(large_);
  imageColumn->addLayout(imageHeader);
  image_ = new DicomImageView(QStringLiteral("DICOM 首帧图像"), imageCard);
  image_->setObjectName(QStringLiteral("image"));
  image_->setMinimumHeight(0);
  image_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  imageColumn->addWidget(image_, 1);
  imageColumn->addWidget(textLabel(QStringLiteral("首帧 · 仅供快速查看，非诊断用途"), mutedText(10), imageCard));
  leftColumn->addWidget(imageCard, 1);

  auto* summary = card("singleSummaryCard", QStringLiteral("单文件文件摘要"), left);
  auto* summaryColumn = vbox(summary, 12, {14, 14, 14, 14});
  summaryColumn->addWidget(textLabel(QStringLiteral("文件信息"), strongText(14), summary));
  // Places two summary items side by side in one row, each with stretch 1 and aligned to the top.
  // It writes the new widgets into the member pointers it is given.
  const auto items = [summary, summaryColumn](SingleViewerMetadata*& first, const QString& firstLabel,
                                              const QString& firstName, SingleViewerMetadata*& second,
                                              const QString& secondLabel, const QString& secondName) {
    auto* line = hbox(nullptr, 18);
    first = new SingleViewerMetadata(firstLabel, firstName, summary);
    second = new SingleViewerMetadata(secondLabel, secondName, summary);
    line->addWidget(first, 1, Qt::AlignTop);
    line->addWidget(second, 1, Qt::AlignTop);
    summaryColumn->addLayout(line);
  };
  items(modality_, QStringLiteral("影像类型"), QStringLiteral("modality"), size_, QStringLiteral("文件大小"),
        QStringLiteral("fileSize"));
  items(patient_, QStringLiteral("患者编号"), QStringLiteral("patientID"), series_, QStringLiteral("序列描述"),
        QStringLiteral("seriesDescription"));
  leftColumn->addWidget(summary);
  body->addWidget(left, 95);

  auto* tagArea = card("singleTagArea", QStringLiteral("单文件 Tag 区域"), this);
  tagArea->setMinimumWidth(480);
  tagArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* tagColumn = vbox(tagArea, 12, {17, 17, 17, 17});
  auto* tagHeader = hbox(nullptr, 10);
  tagsTitle_ = textLabel(QString(), strongText(16), tagArea);
  tagsTitle_->setObjectName(QStringLiteral("tagsTitle"));
  tagHeader->addWidget(tagsTitle_);
  tagHeader->addStretch(1);
  toggle_ = actionButton(QString(), std::nullopt, false, tagArea);
  toggle_->setObjectName(QStringLiteral("singleTagToggle"));
  toggle_->setFixedHeight(30);
  tagHeader->addWidget(toggle_);
  refresh_ = smallIconButton(QStringLiteral("重新读取 Tag"), iconName::refresh, tagArea);
  refresh_->setObjectName(QStringLiteral("refreshButton"));
  tagHeader->addWidget(refresh_);
  tagColumn->addLayout(tagHeader);
  search_ = new SearchInput(QStringLiteral("搜索 Tag 或值"), QString(), tagArea);
  tagColumn->addWidget(search_);
  tags_ = new SourceTagList(w, changed, tagArea);
  tags_->setObjectName(QStringLiteral("tags"));
  tags_->setMinimumHeight(0);
  tagColumn->addWidget(tags_, 1);
  body->addWidget(tagArea, 105);
  col->addLayout(body, 1);

  // The folder opens only if the file shown at the last sync is still the viewer's file. A sync is
  // requested either way.
  connect(folder_, &QPushButton::clicked, this, [this] {
    if (const workspaceFile* file = shownFile()) openSingleFileFolder(w_, *file);
    changed_();
  });
  // The refresh also checks canRefreshSingleViewerTags at click time, so a click that slips in
  // while tags are loading starts no second read.
  connect(refresh_, &QToolButton::clicked, this, [this] {
    const workspaceFile* file = shownFile();
    if (file && canRefreshSingleViewerTags(w_)) loadSourceTags(w_, *file);
    changed_();
  });
  connectOperation(large_, &QPushButton::clicked, w, changed, openLargeImage);
  connectOperation(toggle_, &QPushButton::clicked, w, changed, toggleSingleViewerTags);
  // The last use may move the parameter, because changed_ was already initialised from its own
  // copy.
  connectOperation(search_, &SearchInput::edited, w, std::move(changed),
                   [](Workspace& s, const QString& t) { s.tagQuery = bytes(t); });
}

// Returns the viewer's current file only when its ID equals the one recorded by the last sync.
// Otherwise it returns null, so click handlers act on nothing.
const workspaceFile* SingleViewerPage::shownFile() const {
  const workspaceFile* file = singleViewerFile(w_);
  return file && file->ID == fileID_ ? file : nullptr;
}

void SingleViewerPage::sync(const Workspace& w) {
  const workspaceFile* file = prepareSingleViewer(w_);
  // When prepareSingleViewer finds no file, the page fills nothing. changed_ is tested before the
  // call, since it may be empty.
  if (!file) {
    // The viewer has just been left: the next sync shows the files page.
    fileID_.clear();
    if (changed_) changed_();
    return;
  }
  // The ID is recorded before any widget is filled, so a click handled after this sync finds this
  // file.
  fileID_ = file->ID;

  name_->setFullText(text(file->FileName));
  path_->setFullText(text(file->Path));
  folder_->setEnabled(canOpenSingleFileFolder(w));

  large_->setEnabled(canOpenLargeImage(w));
  image_->sync(w.sourceImage);
  modality_->setValue(text(shortValue(file->Modality)));
  size_->setValue(text(readableBytes(file->Size)));
  patient_->setValue(text(shortValue(file->PatientID)));
  series_->setValue(text(shortValue(file->SeriesDescription)));

  tagsTitle_->setText(QString::fromUtf8(singleViewerTagsTitle(w)));
  const QString toggle = QString::fromUtf8(singleViewerToggleText(w));
  // Text and accessible name are written only when the text changes. This avoids re-announcing the
  // toggle on every sync.
  if (toggle_->text() != toggle) {
    toggle_->setText(toggle);
    toggle_->setAccessibleName(toggle);
  }
  refresh_->setVisible(singleViewerRefreshShown(w));
  refresh_->setEnabled(canRefreshSingleViewerTags(w));
  // The refresh icon spins for as long as the source tags are loading.
  refresh_->setSpinning(w.sourceTags.loading, QStringLiteral("single-viewer-refresh"));
  search_->input()->setPlaceholderText(QString::fromUtf8(singleViewerSearchPlaceholder(w)));
  search_->sync(text(w.tagQuery));
  tags_->sync(w, *file);
}

}  // namespace selvane::ui
