#include "ui/files/file_inspector.h"

#include <QFont>
#include <QMainWindow>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/image/dicom_image_view.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/tags/source_tag_list.h"
#include "ui/theme.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/records.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// The inspector's box follows the window's content height (the area under any menu bar).
int contentHeight(const QWidget* inside) {
  const QWidget* top = inside->window();
  if (const auto* main = qobject_cast<const QMainWindow*>(top); main && main->centralWidget()) {
    return main->centralWidget()->height();
  }
  return top->height();
}

}  // namespace

FileInspector::FileInspector(Workspace& w, const syncRequest& changed, QWidget* parent) : QWidget(parent), w_(w) {
  setObjectName(QStringLiteral("fileInspector"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(340);
  // The column takes the row's height whatever its parts ask; its one scroller is the tag list,
  // which has the height left.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  col_ = new QVBoxLayout(this);
  col_->setContentsMargins(1 + 22, 0, 0, 0);  // the 1 px border and the 22 px padding
  col_->setSpacing(12);

  auto* header = hbox(nullptr, 8);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* eyebrow = textLabel(QStringLiteral("DICOM TAG"), mutedText(10));
  QFont f = eyebrow->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  eyebrow->setFont(f);
  titles->addWidget(eyebrow);
  name_ = textLabel(QString(), strongText(15));
  name_->setObjectName(QStringLiteral("inspectedFileName"));
  name_->setTextFormat(Qt::PlainText);
  name_->setMinimumWidth(0);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titles->addWidget(name_);
  header->addLayout(titles, 1);
  refresh_ = smallIconButton(QStringLiteral("重新读取源文件 Tag"), iconName::refresh, this);
  refresh_->setObjectName(QStringLiteral("refreshTagsButton"));
  close_ = smallIconButton(QStringLiteral("关闭 Tag 预览"), iconName::close, this);
  close_->setObjectName(QStringLiteral("closeInspectorButton"));
  header->addWidget(refresh_, 0, Qt::AlignTop);
  header->addWidget(close_, 0, Qt::AlignTop);
  col_->addLayout(header);

  image_ = new DicomImageView(QStringLiteral("DICOM 首帧快速预览"), this);
  image_->setObjectName(QStringLiteral("firstFrame"));
  col_->addWidget(image_);
  caption_ = textLabel(QStringLiteral("首帧 · 仅供快速查看，非诊断用途"), mutedText(10));
  col_->addWidget(caption_);
  // The edit button shares the search's row, so the list keeps that row's height.
  auto* tools = hbox(nullptr, 8);
  tagSearch_ = new SearchInput(QStringLiteral("搜索 Tag 或值"), QStringLiteral("搜索 Tag 或值"), this);
  tagSearch_->setMinimumWidth(0);
  tools->addWidget(tagSearch_, 1);
  edit_ = new SingleFileEditButton(w, changed, this);
  edit_->setObjectName(QStringLiteral("editFileButton"));
  tools->addWidget(edit_);
  col_->addLayout(tools);
  // Why a file cannot be read is heard when the file is chosen, and Tab reaches it.
  error_ = new AlertLabel(12);
  setTone(error_, "danger");
  error_->setObjectName(QStringLiteral("fileError"));
  error_->setWordWrap(true);
  col_->addWidget(error_);
  tags_ = new SourceTagList(w, changed, this);
  tags_->setObjectName(QStringLiteral("tagList"));
  col_->addWidget(tags_, 1);

  connect(refresh_, &QToolButton::clicked, this, [this, changed] {
    if (w_.scan) {
      for (const auto& shownFile : w_.scan->Files) {
        if (shownFile.ID == fileID_) {
          loadSourceTags(w_, shownFile);
          break;
        }
      }
    }
    changed();
  });
  connectOperation(close_, &QToolButton::clicked, w, changed, [](Workspace& s) { selectFile(s, -1); });
  connectOperation(tagSearch_, &SearchInput::edited, w, changed,
                   [](Workspace& s, const QString& t) { s.tagQuery = bytes(t); });
}

void FileInspector::sync(const Workspace& w, const workspaceFile& file) {
  // What the shown file needs: its listing first, whose counter is part of the image's key.
  ensureSourceTags(w_, file);
  loadFileImage(w_, file);
  fileID_ = file.ID;

  const QString name = text(file.FileName);
  name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, name_->width())));
  name_->setToolTip(name);
  const bool editing = w.singleEdit.active();
  refresh_->setVisible(!w.demo);
  refresh_->setEnabled(!w.sourceTags.loading && !editing);
  refresh_->setSpinning(w.sourceTags.loading, QStringLiteral("source-tags-refresh"));
  close_->setEnabled(!editing);
  if (!w.demo) image_->sync(w.sourceImage);
  tagSearch_->sync(text(w.tagQuery));
  edit_->sync(w, file.Path);
  error_->setVisible(!file.Error.empty());
  error_->setMessage(text(file.Error));
  tags_->sync(w, file);
  fitTagList();
}

void FileInspector::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTagList();
}

// The tag list keeps three rows in view: in a column too low for them beside the parts above, the
// caption and then the first frame give their room to it. Only a long file error can take more.
void FileInspector::fitTagList() {
  image_->setBoxHeight(inspectorImageHeight(contentHeight(this)));
  col_->activate();
  const int gap = col_->spacing();
  const int imageRoom = image_->maximumHeight() + gap, captionRoom = caption_->sizeHint().height() + gap;
  // What the list would have beyond three rows with neither shown.
  int spare = tags_->height() - tags_->heightFor(3);
  if (image_->isVisibleTo(this)) spare += imageRoom;
  if (caption_->isVisibleTo(this)) spare += captionRoom;
  const bool image = !w_.demo && spare >= imageRoom;
  const bool caption = image && spare >= imageRoom + captionRoom;
  if (image_->isVisibleTo(this) != image) image_->setVisible(image);
  if (caption_->isVisibleTo(this) != caption) caption_->setVisible(caption);
}

}  // namespace selvane::ui
