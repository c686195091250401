/*
 * Binds one source file's tag listing to a TagList. The constructor gives the list a filter that
 * asks the workspace for the matching row positions, and turns the list's two requests into
 * workspace actions followed by changed(): opening the full-value dialog for the current file, and
 * copying through the workspace's copyText hook. sync records the file name, shows a loading or
 * error message when the real listing has one, and otherwise picks the rows. It caches
 * demonstration rows per key and the common view's visible rows per listing, so TagList, which
 * compares row pointers, refilters only when the rows truly change.
 */
#include "ui/tags/source_tag_list.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "ui/screen.h"
#include "ui/tags/tag_list.h"
#include "ui/widgets/display_text.h"
#include "workspace/engine_types.h"
#include "workspace/records.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

SourceTagList::SourceTagList(Workspace& w, syncRequest changed, QWidget* parent) : QWidget(parent), w_(w) {
  auto* col = vbox(this, 8);
  list_ = new TagList(
      [&w](const std::vector<TagValue>& rows, std::string_view query) { return matchingTagRowIndices(w, rows, query); },
      this);
  col->addWidget(list_, 1);
  connect(list_, &TagList::fullValueRequested, this, [this, changed](const TagValue& row) {
    // fileName_ is whatever the last sync recorded, so the dialog names the file last shown.
    openFullValue(w_, fileName_, row);
    changed();
  });
  connect(list_, &TagList::copyRequested, this, [this, changed = std::move(changed)](const std::string& value) {
    // With no copyText hook nothing is copied, but changed still runs.
    if (w_.copyText) w_.copyText(value);
    changed();
  });
}

void SourceTagList::sync(const Workspace& w, const workspaceFile& file) {
  fileName_ = file.FileName;
  // The demonstration never shows the loading or error states.
  if (!w.demo && w.sourceTags.loading) {
    list_->showMessage(QString::fromUtf8(tagsLoadingText), false);
    return;
  }
  if (!w.demo && !w.sourceTags.err.empty()) {
    // A file the scan could not read has had its reason told as it was chosen: its listing's
    // failure is shown, not told a second time.
    list_->showMessage(text(w.sourceTags.err), true, file.Error.empty());
    return;
  }
  tagRows rows;
  if (w.demo) {
    // The tag count is part of the key, so the same file with a different number of tags builds
    // its rows again.
    const std::string key = sourceTagKey(w, file) + "#" + std::to_string(file.Tags.size());
    if (key != demoKey_ || !demoRows_) {
      demoKey_ = key;
      demoRows_ = sourceTagRows(w, file);
    }
    rows = demoRows_;
  } else {
    // Leaving the demonstration drops its cache, so coming back rebuilds the rows.
    demoRows_.reset();
    demoKey_.clear();
    rows = sourceTagRows(w, file);
  }
  // all counts the listing's rows before the common view narrows them, for the footer's total.
  const std::size_t all = rows ? rows->size() : 0;
  // Outside the viewer's common view the listing's own rows go to the list as they are.
  const bool common = singleViewerCommonView(w);
  if (common && rows) {
    // Compared by pointer: the same listing keeps the same commonRows_ pointer, which lets TagList
    // skip refiltering.
    if (rows != commonFrom_ || !commonRows_) {
      commonFrom_ = rows;
      commonRows_ = std::make_shared<const std::vector<TagValue>>(visibleSourceTagRows(w, *rows));
    }
    rows = commonRows_;
  } else {
    commonFrom_.reset();
    commonRows_.reset();
  }
  // shown is the number of rows the search kept, which feeds the footer below.
  const std::size_t shown = list_->showRows(rows, w.tagQuery, w.tagsList.generation);
  list_->setEmptyText(text(tagListEmptyText(w)));
  list_->setFooter(
      text(common ? commonTagListFooter(shown, rows ? rows->size() : 0, all) : tagListFooter(w, shown, all)));
}

}  // namespace selvane::ui
