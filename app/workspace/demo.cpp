/*
 * Loads a synthetic demonstration into the workspace and computes its preview without the engine.
 * LoadDemo drops any approval and source tags and keeps the real output directory on first entry.
 * It then fills in ten sample tags, a twelve-file CT scan and one rule that sets PatientID.
 * demoPreview applies the enabled rules in order to a copy of each file's tags and records a
 * change for each rule and file. A file counts as changed when any rule altered it.
 */
#include "workspace/demo.h"

#include <cstdio>
#include <map>

#include "selvane_base/rule_vocabulary.h"

namespace selvane {

namespace {

std::vector<workspaceTag> demonstrationTags() {
  return {
      {"0010,0010", "PatientName", "患者姓名", "PN", true, "DEMO^PATIENT"},
      {"0010,0020", "PatientID", "患者编号", "LO", true, "DEMO-001"},
      {"0008,0060", "Modality", "检查类型", "CS", true, "CT"},
      {"0008,1030", "StudyDescription", "检查描述", "LO", true, "Synthetic chest study"},
      {"0008,103E", "SeriesDescription", "序列描述", "LO", true, "Synthetic axial series"},
      {"0008,0080", "InstitutionName", "机构名称", "LO", true, "DEMO HOSPITAL"},
      {"0008,0020", "StudyDate", "检查日期", "DA", true, "20260101"},
      {"0020,000D", "StudyInstanceUID", "检查实例 UID", "UI", true, "2.25.100001"},
      {"0028,0010", "Rows", "图像行数", "US", false, "512"},
      {"0028,0011", "Columns", "图像列数", "US", false, "512"},
  };
}

// Every file shares the same tag samples; IDs run from demo-0 to demo-11.
workspaceScan demonstrationScan(const std::vector<workspaceTag>& tags) {
  workspaceScan scan;
  scan.ScanID = "synthetic-demo";
  scan.Sources = {"合成演示/CT"};
  scan.Total = scan.Valid = 12;
  scan.Studies = scan.Series = 1;
  std::vector<fileTags::entry> samples;
  samples.reserve(tags.size());
  for (const workspaceTag& tag : tags) samples.emplace_back(tag.Tag, tag.Sample);
  const fileTags fileSamples(samples);
  for (int n = 1; n <= 12; ++n) {
    char name[32];
    // %04d pads the number, so n = 7 gives "CT_0007.dcm".
    std::snprintf(name, sizeof name, "CT_%04d.dcm", n);
    workspaceFile file;
    file.ID = "demo-" + std::to_string(n - 1);
    file.FileName = name;
    file.Path = std::string("synthetic/") + name;
    file.Size = 526336;
    file.Valid = true;
    file.Status = "valid";
    file.Modality = "CT";
    file.PatientName = "DEMO^PATIENT";
    file.PatientID = "DEMO-001";
    file.SeriesDescription = "Synthetic axial series";
    file.Tags = fileSamples;
    scan.Files.push_back(std::move(file));
  }
  return scan;
}

Rule demonstrationRule() {
  Rule rule;
  rule.ID = "demo-rule";
  rule.Enabled = true;
  rule.TargetTag = "0010,0020";
  rule.TargetKeyword = "PatientID";
  rule.Action = "set";
  rule.Value = "RESEARCH-001";
  rule.VR = "LO";
  rule.MissingBehavior = "add";
  return rule;
}

std::string replacedAll(const std::string& text, const std::string& search, const std::string& replacement) {
  // An empty search returns the text unchanged, which also keeps the loop from matching the same
  // position forever.
  if (search.empty()) return text;
  std::string out;
  std::size_t from = 0;
  // The scan resumes after each match, so inserted text is never rescanned: replacing "a" with
  // "aa" in "aa" gives "aaaa".
  for (std::size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from);
  return out;
}

}  // namespace

void LoadDemo(Workspace& w) {
  w.invalidate();
  w.resetSourceTags();
  // A reload keeps the directory remembered on the first entry.
  if (!w.demo) w.outputBeforeDemo = w.output;
  w.demo = true;
  // A viewer left open would hide the demonstration behind a file that is not part of it.
  w.leaveSingleViewer();
  w.selectPage(workspacePage::files);
  w.fileIndex = 0;
  w.output = demoOutputText;
  w.err.clear();
  w.query.clear();
  w.tagQuery.clear();
  w.tags = demonstrationTags();
  w.scan = demonstrationScan(w.tags);
  w.rules = {demonstrationRule()};
}

workspacePreview demoPreview(const Workspace& w) {
  workspacePreview preview;
  if (!w.scan) return preview;
  for (const workspaceFile& file : w.scan->Files) {
    // A working copy: the rules change it one after the other.
    std::map<std::string, std::string, std::less<>> tags;
    // The tags are copied into a map so that a rule can find, overwrite or erase values that
    // earlier rules already changed.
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
      // An action parseRuleAction doesn't know leaves after equal to before. On a missing tag it
      // still adds the tag empty and counts as a change.
      if (const auto action = base::parseRuleAction(rule.Action)) {
        switch (*action) {
          case base::ruleAction::set: after = value; break;
          case base::ruleAction::copy: {
            // Copying from an unset or missing source tag yields an empty value.
            const auto source = rule.SourceTag ? tags.find(*rule.SourceTag) : tags.end();
            after = source != tags.end() ? source->second : std::string();
            break;
          }
          case base::ruleAction::clear: after.clear(); break;
          case base::ruleAction::prefix: after = value + before; break;
          case base::ruleAction::suffix: after = before + value; break;
          case base::ruleAction::replace:
            after = replacedAll(before, rule.Search.value_or(""), rule.Replace.value_or(""));
            break;
          case base::ruleAction::remove: stays = false; break;
          // Every file gets this same fixed value.
          case base::ruleAction::generateUID: after = "2.25.900001"; break;
        }
      }

      workspaceChange change;
      // The file ID followed by the rule ID, one per file and rule.
      change.ID = file.ID + rule.ID;
      change.FileID = file.ID;
      change.FileName = file.FileName;
      change.Tag = rule.TargetTag;
      change.Keyword = rule.TargetKeyword;
      // Before stays absent for a missing tag, which changeValueText shows as "不存在".
      if (present) change.Before = before;
      change.Status = "skipped";
      if (stays) {
        change.After = after;
        tags[rule.TargetTag] = after;
      } else {
        tags.erase(rule.TargetTag);
      }
      // A change counts when the value differs or the tag appears or disappears. Removing a
      // missing tag, or setting a tag to its own value, stays skipped.
      if (before != after || stays != present) {
        change.Status = "changed";
        ++preview.ChangeCount;
        changed = true;
      }
      preview.Changes.push_back(std::move(change));
    }
    // Each file counts once, as changed or skipped, so the twelve demonstration files always sum
    // to twelve.
    ++(changed ? preview.ChangedFiles : preview.SkippedFiles);
  }
  return preview;
}

}  // namespace selvane
