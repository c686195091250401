#include "workspace/demo.h"

#include <map>

namespace selvane {

namespace {

std::string replacedAll(const std::string& text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from);
  return out;
}

}  // namespace

workspacePreview demoPreview(const Workspace& w) {
  workspacePreview preview;
  if (!w.scan) return preview;
  for (const workspaceFile& file : w.scan->Files) {
    // A working copy: the rules change it one after the other.
    std::map<std::string, std::string, std::less<>> tags;
    for (const auto& [tag, value] : file.Tags) tags.emplace(tag, value);
    bool changed = false;
    for (const Rule& rule : w.rules) {
      if (!rule.Enabled) continue;
      const auto found = tags.find(rule.TargetTag);
      const bool present = found != tags.end();
      const std::string before = present ? found->second : std::string();
      std::string after = before;
      bool stays = true;
      const std::string value = rule.Value.value_or("");
      if (rule.Action == "set") {
        after = value;
      } else if (rule.Action == "copy") {
        const auto source = rule.SourceTag ? tags.find(*rule.SourceTag) : tags.end();
        after = source != tags.end() ? source->second : std::string();
      } else if (rule.Action == "clear") {
        after.clear();
      } else if (rule.Action == "prefix") {
        after = value + before;
      } else if (rule.Action == "suffix") {
        after = before + value;
      } else if (rule.Action == "replace") {
        after = replacedAll(before, rule.Search.value_or(""), rule.Replace.value_or(""));
      } else if (rule.Action == "remove") {
        stays = false;
      } else if (rule.Action == "generate_uid") {
        after = "2.25.900001";
      }

      workspaceChange change;
      change.ID = file.ID + rule.ID;
      change.FileID = file.ID;
      change.FileName = file.FileName;
      change.Tag = rule.TargetTag;
      change.Keyword = rule.TargetKeyword;
      if (present) change.Before = before;
      change.Status = "skipped";
      if (stays) {
        change.After = after;
        tags[rule.TargetTag] = after;
      } else {
        tags.erase(rule.TargetTag);
      }
      if (before != after || stays != present) {
        change.Status = "changed";
        ++preview.ChangeCount;
        changed = true;
      }
      preview.Changes.push_back(std::move(change));
    }
    ++(changed ? preview.ChangedFiles : preview.SkippedFiles);
  }
  return preview;
}

}  // namespace selvane
