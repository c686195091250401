/*
 * Holds the tag listing of the source file on screen inside the workspace. A key made from scan
 * ID, file ID and path decides whether a load is needed. Each load raises a request counter, and
 * its answer is applied only while scan, key and counter still match. Rows come from the delivered
 * listing, or in the demonstration are built from the file's own tags. The search returns row
 * positions, and the remaining functions build the list's texts and drive the full-value dialog
 * held in w.fullTag.
 */
#include "workspace/source_preview.h"

#include <algorithm>
#include <unordered_map>

#include "workspace/search.h"

namespace selvane {

std::string sourceTagKey(const Workspace& w, const workspaceFile& file) {
  if (!w.scan) return {};
  // Joining the scan ID in makes a new scan give a new key even for the same file ID and path.
  return w.scan->ScanID + ":" + file.ID + ":" + file.Path;
}

void ensureSourceTags(Workspace& w, const workspaceFile& file) {
  // A matching key means this file is already loaded, loading or failed, so nothing is asked
  // again. Without a scan the key is empty; loadSourceTags then returns early anyway.
  if (w.demo || sourceTagKey(w, file) == w.sourceTags.key) return;
  loadSourceTags(w, file);
}

void loadSourceTags(Workspace& w, const workspaceFile& file) {
  if (w.demo || !w.scan || !w.inspectSource) return;
  const std::string key = sourceTagKey(w, file);
  const std::string scanID = w.scan->ScanID;
  // One past the last request, so any callback still pending from an earlier load carries an older
  // number and is dropped.
  const std::uint64_t request = w.sourceTags.request + 1;
  // The whole state is replaced with loading set, so an earlier listing or error stops showing at
  // once.
  w.sourceTags = sourceTagState{key, request, true, {}, {}};
  // Puts the list back at the top for the new listing; the tests see this as a higher generation.
  w.tagsList.reset();
  // w is captured by reference and the three identifiers by value: the callback compares what it
  // was started with against the workspace's state when the answer arrives.
  w.inspectSource(file.Path, [&w, scanID, key, request](std::optional<TagPreview> listing, std::optional<Error> error) {
    // Drops the answer if the demonstration was turned on, the scan went or changed, another file
    // was loaded since, or the same file was loaded again. Example: two loads of b get requests 3
    // and 4; if 3 answers last it is ignored.
    if (w.demo || !w.scan || w.scan->ScanID != scanID || w.sourceTags.key != key || w.sourceTags.request != request) {
      return;
    }
    // Cleared only by the current answer; a dropped answer leaves loading as it is.
    w.sourceTags.loading = false;
    // An error wins over a listing. Neither gives the 'no tags' text rather than an empty list.
    if (error) {
      w.sourceTags.err = tagsLoadFailedPrefix + error->message;
    } else if (listing) {
      // Kept behind a shared const pointer so sourceTagRows can alias its rows without a copy.
      w.sourceTags.preview = std::make_shared<const TagPreview>(std::move(*listing));
    } else {
      w.sourceTags.err = tagsNoneText;
    }
  });
}

std::vector<TagValue> demonstrationTagRows(const Workspace& w, const workspaceFile& file) {
  std::vector<TagValue> rows;
  rows.reserve(file.Tags.size());
  for (const auto& [key, value] : file.Tags) {
    TagValue row;
    // Path and Tag both take the normalized identity. For example, "(0010,0020)" and "0010,0020"
    // both give "00100020".
    row.Path = row.Tag = tagIdentity(key);
    // The raw key stays as keyword when the catalogue has no entry for it; VR then stays empty.
    row.Keyword = key;
    row.Value = value;
    if (const workspaceTag* known = w.tagByID(key)) {
      row.Keyword = known->Keyword;
      row.VR = known->VR;
    }
    rows.push_back(std::move(row));
  }
  // Sorting by path orders the rows by tag. Being stable, equal paths keep the order of file.Tags.
  std::stable_sort(rows.begin(), rows.end(), [](const TagValue& a, const TagValue& b) { return a.Path < b.Path; });
  return rows;
}

tagRows sourceTagRows(const Workspace& w, const workspaceFile& file) {
  // Built anew on every call from the file's tags; no loaded listing is used.
  if (w.demo) return std::make_shared<const std::vector<TagValue>>(demonstrationTagRows(w, file));
  // An empty pointer while loading, after a failure, or before any load.
  if (!w.sourceTags.preview) return {};
  // The listing's own rows, shared with it: nothing is copied.
  return tagRows(w.sourceTags.preview, &w.sourceTags.preview->Rows);
}

std::vector<std::uint32_t> matchingTagRowIndices(const Workspace& w, const std::vector<TagValue>& rows,
                                                 std::string_view query) {
  std::vector<std::uint32_t> kept;
  const textMatcher fields(query);
  // An empty or blank query keeps every row, in order, without looking at the rows.
  if (fields.matchesAll()) {
    kept.resize(rows.size());
    for (std::uint32_t i = 0; i < kept.size(); ++i) kept[i] = i;
    return kept;
  }
  // The catalogue names by tag identity, looked up once per search rather than once per row.
  std::unordered_map<std::string, std::string_view> names;
  // try_emplace keeps the first catalogue name when two entries share an identity.
  for (const auto& t : w.tags) names.try_emplace(tagIdentity(t.Tag), t.Name);
  // The query is also read as a tag identity, so "(0010,0010)" or "0008,103e" finds the row whose
  // tag is 00100010 or 0008103E.
  const textMatcher identity(tagIdentity(query));
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    const TagValue& row = rows[i];
    const std::string id = tagIdentity(row.Tag);
    const auto name = names.find(id);
    // A tag missing from the catalogue adds an empty name to the searched fields.
    const std::string_view catalogue = name == names.end() ? std::string_view() : name->second;
    if (fields({row.Path, row.Tag, row.Keyword, row.VR, row.Value, catalogue}) || identity({id})) kept.push_back(i);
  }
  return kept;
}

std::vector<TagValue> matchingTagRows(const Workspace& w, const std::vector<TagValue>& rows, std::string_view query) {
  std::vector<TagValue> kept;
  // Copies each kept row in the order of the indices.
  for (const std::uint32_t i : matchingTagRowIndices(w, rows, query)) kept.push_back(rows[i]);
  return kept;
}

// Depth is clamped to 0..5, so 7 gives 40 and -1 gives 0.
int tagIndent(int depth) { return 8 * std::clamp(depth, 0, 5); }

std::string tagListFooter(const Workspace& w, std::size_t shown, std::size_t all) {
  return std::to_string(shown) + " / " + std::to_string(all) + " 个 Tag · " +
         (w.demo ? "合成演示字段，非实际文件" : "实际文件 · 含数值与 Sequence");
}

std::string commonTagListFooter(std::size_t shown, std::size_t common, std::size_t all) {
  return "常用标签 " + std::to_string(shown) + " / " + std::to_string(common) + " · 全部 " + std::to_string(all) +
         " 个 Tag";
}

std::string tagListEmptyText(const Workspace& w) {
  // The common-tags text appears only in the single viewer while it hides the full list.
  return (w.singleViewer && !w.singleViewerAllTags) ? tagsCommonNoMatchText : tagsNoMatchText;
}

bool needsFullValue(const TagValue& row) {
  // A cut value always gets the link, even when what was read is short.
  if (row.Truncated) return true;
  std::size_t codePoints = 0;
  for (const char c : row.Value) {
    // A line break anywhere gets the link, whatever the length.
    if (c == '\r' || c == '\n') return true;
    // Every byte but a continuation byte starts a code point (an invalid byte counts as one).
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++codePoints;
  }
  // Example: 64 three-byte CJK characters are 192 bytes but 64 code points, so no link; one more
  // character adds it.
  return codePoints > 64;
}

std::string fullValueLinkText(const TagValue& row) {
  return row.Truncated ? "查看已读取值（超长值已截断）" : "查看完整值";
}

std::string fullValueLinkLabel(const TagValue& row) { return fullValueLinkText(row) + " " + row.Path; }

void openFullValue(Workspace& w, std::string fileName, const TagValue& row) {
  // The row is copied, so later changes to the caller's row leave the dialog alone. Each opening
  // resets copied to false.
  w.fullTag = fullTagState{true, false, std::move(fileName), row};
}

void copyFullValue(Workspace& w) {
  if (!w.copyText) return;
  // Copies the value as read; for a cut row that is only the part that was read.
  w.copyText(w.fullTag.row.Value);
  w.fullTag.copied = true;
}

// Only hides the dialog; the file name and row stay until the next opening.
void closeFullValue(Workspace& w) { w.fullTag.open = false; }

std::string fullValueHeading(const TagValue& row) { return row.Path + "  ·  " + row.Keyword + "  ·  " + row.VR; }

}  // namespace selvane
