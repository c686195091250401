// The tag list of one source file of the scan, bound to the selected file.
#pragma once

#include <string>

#include <QWidget>

#include "ui/screen.h"
#include "ui/tags/tag_list.h"
#include "workspace/records.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// SourceTagList: the tag list of one source file of the scan.
class SourceTagList : public QWidget {
  Q_OBJECT
 public:
  SourceTagList(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w, const workspaceFile& file);
  int heightFor(int rows) const { return list_->heightFor(rows); }

 private:
  Workspace& w_;
  TagList* list_;
  std::string fileName_;
  // The demonstration's rows, made once per file.
  std::string demoKey_;
  tagRows demoRows_;
  // The viewer's common rows, made once per listing: the list refilters only when its rows move.
  tagRows commonFrom_;
  tagRows commonRows_;
};

}  // namespace selvane::ui
