/*
 * Walks the user's source paths for DICOM candidates, parses each one into a compact summary
 * inside a new session, and answers a scan tree, then later a table of the tags across that
 * session's valid files. Scan resolves each path and runs a walker over it. The walker interns
 * every display text into the session's textPool and keeps each distinct tag order once in the
 * tagStore. After the walk the pool is sealed and the session replaces every earlier one under a
 * fresh scan id, which CommonTags then looks up. Both methods hold the engine's mutex.
 */
#include "scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "display.h"
#include "document.h"
#include "engine.h"
#include "failure.h"
#include "files.h"
#include "rules.h"
#include "selvane_base/ascii_case.h"
#include "temporary_cleanup.h"

namespace dicomcore {

namespace {

// A folder with this name is skipped both as a child and as a root source.
constexpr const char* backupFolderName = ".selvane-backups";

// Takes the extension from the last dot, dot included, lowered in ASCII: scan.DCM gives .dcm. A
// name with no dot gives an empty string.
std::string lowerExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  return selvane::base::asciiLowered(std::string_view(name).substr(dot));
}

// unreadable means the file could not be opened; only a candidate goes on to be parsed.
enum class probe { unreadable, candidate, other };

// Reads at most the first 132 bytes. Non-blocking, so a FIFO that replaced a file cannot hang us.
probe probeCandidate(const std::string& path, const std::string& name) {
  const fileDescriptor file = openForReading(path, symlinks::follow);
  if (!file) return probe::unreadable;
  const int fd = file.get();
  char head[132];
  std::size_t got = 0;
  struct stat st {};
  // Only a regular file is read. A FIFO or device still passes if its extension matches.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // read may return fewer bytes than asked, so the loop continues. EINTR retries, while end of
    // file or an error stops with what was read.
    while (got < sizeof head) {
      const ssize_t n = ::read(fd, head + got, sizeof head - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  // A Part 10 file has a 128-byte preamble followed by DICM at offset 128. A file shorter than 132
  // bytes fails this and falls back to its extension.
  if (got == sizeof head && std::string_view(head + 128, 4) == "DICM") return probe::candidate;
  const auto ext = lowerExtension(name);
  if (ext == ".dcm" || ext == ".dicom") return probe::candidate;
  return probe::other;
}

// "[VR · n bytes]", written into a buffer that is reused from file to file.
std::string_view binarySummary(std::string_view vr, std::size_t length, std::string& out) {
  // For example, an OB value of 1024 bytes gives "[OB · 1024 bytes]". The returned view points
  // into out and holds only until out is next assigned.
  out.assign("[").append(vr).append(" · ").append(std::to_string(length)).append(" bytes]");
  return out;
}

// Walks one source. Its references point at Scan's state shared by all sources, so taken keeps a
// file named by two sources from being summarised and counted twice.
struct walker {
  session& s;
  std::vector<std::string>& warnings;
  std::set<std::string>& taken;
  std::int64_t& totalBytes;
  bool recursive;
  // The root folder, or a single file's parent folder, that relative paths are taken from.
  std::string base;
  std::string scratch{};
  std::shared_ptr<std::string> buffer{};  // the bytes of one file after the other
  std::vector<tagNumber> order{};         // the tags of one file after the other

  void file(const std::string& path, const struct stat& st) {
    // A path already summarised, from this source or an earlier one, is skipped.
    if (!taken.insert(path).second) return;
    switch (probeCandidate(path, baseName(path))) {
      // Each unreadable file adds the same message again, so warningCount counts occurrences, not
      // kinds.
      case probe::unreadable: warnings.emplace_back("部分文件无法读取"); return;
      case probe::other: return;
      case probe::candidate: break;
    }
    textPool& texts = s.texts;
    summary f;
    // Every candidate gets a random id, valid or not.
    f.id = texts.intern(randomID());
    f.path = texts.intern(path);
    f.relative = texts.intern(relativeTo(base, path));
    f.size = static_cast<std::int64_t>(st.st_size);
    // An invalid candidate's size counts toward totalBytes too.
    totalBytes += f.size;
    auto read = readDocument(path, buffer);
    // An invalid file keeps the reader's message but no tags, and it never enters valid.
    if (!read.doc) {
      f.error = texts.intern(read.doc.error().message);
      s.summaries.push_back(f);
      return;
    }
    // Only display texts stay; the document and its bytes go when this returns.
    const document& doc = *read.doc;
    f.valid = true;
    f.syntax = texts.intern(doc.syntax);
    f.tagCount = static_cast<std::uint32_t>(doc.elements.size());
    // Room for one text id per element, filled by the loop below. The pointer stays good because
    // the store's chunks never move.
    textPool::id* out = s.tags.texts(doc.elements.size());
    f.texts = out;
    order.clear();
    for (const auto& e : doc.elements) {
      textPool::id text = textPool::empty;
      if (textVR(e.vr)) {
        // Shown as the tag lists show it; the named texts stay the stored values.
        const std::string_view shown = inspectTextView(e.value, e.vr, doc.charset, scratch);
        text = texts.intern(shown);
        // A duplicate top-level tag never passes the reader, so the first one is the only one.
        const auto named = std::find(namedTags.begin(), namedTags.end(), e.tag);
        if (named != namedTags.end()) {
          const std::string_view stored = trimTrailingBlanksAndNuls(e.value);
          // When the trimmed stored value equals the shown text, the id is reused and no second
          // pool lookup is made.
          f.named[static_cast<std::size_t>(named - namedTags.begin())] = stored == shown ? text : texts.intern(stored);
        }
      } else if (e.vr == "SQ") {
        f.hasSequence = true;
        text = texts.intern("[Sequence]");
      } else {
        // A binary value is summarised by VR and length rather than by its bytes.
        text = texts.intern(binarySummary(e.vr, e.value.size(), scratch));
      }
      *out++ = text;
      order.push_back(e.tag);
    }
    // Files with the same tag order get the same layout pointer.
    f.tags = s.tags.layout(order);
    // The index is taken before the push, so it is the position this summary will have.
    s.valid.push_back(static_cast<std::uint32_t>(s.summaries.size()));
    s.summaries.push_back(f);
  }

  void folder(const std::string& path, bool isRoot) {
    // Child folders are listed only when recursive; roots always are.
    if (!isRoot && !recursive) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      warnings.emplace_back("部分目录无法读取");
      return;
    }
    std::vector<std::string> names;
    // errno is cleared first, because readdir reports an error only by setting it while returning
    // null, the same as at the end of the listing.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const bool listFailed = errno != 0;
    const int dirFd = ::dirfd(dir);
    // Sorting makes the walk order independent of the filesystem's listing order.
    std::sort(names.begin(), names.end());  // byte-wise
    // A listing that failed partway is dropped whole, with a warning.
    if (listFailed) {
      ::closedir(dir);
      warnings.emplace_back("部分目录无法读取");
      return;
    }
    struct child {
      std::string path;
      struct stat st;
    };
    std::vector<child> children;
    for (const auto& name : names) {
      struct stat st {};
      // fstatat on the open directory with AT_SYMLINK_NOFOLLOW sees a symlink as such, so below it
      // is skipped rather than followed.
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        warnings.emplace_back("部分目录无法读取");  // vanished meanwhile
        continue;
      }
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode) && name == backupFolderName) continue;
      if (S_ISREG(st.st_mode) && engineTemporary(name)) continue;  // left by a crash, never a source
      children.push_back(child{joinPath(path, name), st});
    }
    ::closedir(dir);
    // Folders and files are visited together in sorted name order.
    for (const auto& c : children) {
      if (S_ISDIR(c.st.st_mode)) {
        folder(c.path, false);
      } else if (S_ISREG(c.st.st_mode)) {
        file(c.path, c.st);
      }
    }
  }
};

std::int64_t countDistinct(const session& s, namedText which) {
  // Equal texts share one pool entry, so distinct entries are distinct texts.
  std::vector<textPool::id> seen;
  seen.reserve(s.valid.size());
  for (const auto at : s.valid) {
    const textPool::id v = s.summaries[at].named[which];
    if (v != textPool::empty) seen.push_back(v);
  }
  // For example, ids 5, 3, 5 sort to 3, 5, 5, and unique leaves two distinct ones.
  std::sort(seen.begin(), seen.end());
  return static_cast<std::int64_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// The object's keys are written in order and are distinct, so they are appended without the
// search that keyed insertion makes for every key.
class objectWriter {
 public:
  // t must already hold an object. The reserve matches the number of keys the caller will put.
  objectWriter(Tree& t, std::size_t keys) : o_(t.get_ref<Tree::object_t&>()) { o_.reserve(keys); }
  void put(std::string key, Tree value) { o_.emplace_back(std::move(key), std::move(value)); }

 private:
  Tree::object_t& o_;
};

Tree text(const session& s, textPool::id i) { return Tree(std::string(s.text(i))); }

Tree summaryTree(const session& s, const summary& f) {
  Tree t = Tree::object();
  // 20 keys for a valid file and 13 for an invalid one, matching the puts below.
  objectWriter out(t, f.valid ? 20 : 13);
  const std::string_view path = s.text(f.path);
  const std::string name = baseName(path);
  out.put("id", text(s, f.id));
  out.put("path", text(s, f.path));
  out.put("name", name);
  out.put("fileName", name);
  out.put("relativePath", text(s, f.relative));
  out.put("size", f.size);
  out.put("valid", f.valid);
  out.put("status", f.valid ? "valid" : "invalid");
  // A file's own warnings list is always empty here; warnings go into the scan's list.
  out.put("warnings", Tree::array());
  Tree tags = Tree::object();
  {
    const auto list = s.tagsOf(f);
    objectWriter tagsOut(tags, list.size());
    // Keys follow the file's element order. The reader passes no duplicate top-level tag, so the
    // keys are distinct.
    for (const summaryTag e : list) tagsOut.put(tagText(e.tag), text(s, e.text));
  }
  out.put("tags", std::move(tags));
  out.put("tagCount", static_cast<std::int64_t>(f.tagCount));
  out.put("hasSequence", f.hasSequence);
  if (!f.valid) {
    out.put("error", text(s, f.error));
    return t;
  }
  out.put("transferSyntax", text(s, f.syntax));
  static constexpr const char* namedKeys[] = {"patientId", "patientName",      "studyDescription", "seriesDescription",
                                              "modality",  "studyInstanceUid", "seriesInstanceUid"};
  // namedKeys follows namedTags' order, so index i names the same field in both.
  for (std::size_t i = 0; i < namedTags.size(); ++i) out.put(namedKeys[i], text(s, f.named[i]));
  return t;
}

}  // namespace

// Looks the order up by its raw bytes. A new order is copied into the chunk store and keyed by the
// copy's bytes, because the caller's vector is reused for the next file.
const tagNumber* tagStore::layout(std::span<const tagNumber> tags) {
  const std::string_view bytes(reinterpret_cast<const char*>(tags.data()), tags.size_bytes());
  if (const auto found = known_.find(bytes); found != known_.end()) return found->second;
  tagNumber* kept = layouts_.take(tags.size());
  std::copy(tags.begin(), tags.end(), kept);
  known_.emplace(std::string_view(reinterpret_cast<const char*>(kept), tags.size_bytes()), kept);
  return kept;
}

// Entry 0 is the empty text, so id 0 means empty and no stored text ever gets it.
textPool::textPool() { texts_.emplace_back(); }

// Rebuilds the probe table at a power of two of at least twice the text count. For example, 512
// texts in 1024 slots trigger a rebuild to 2048 slots. The first call, with no slots yet, makes
// 1024.
void textPool::grow() {
  std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
  while (size < texts_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  const std::size_t mask = size - 1;
  // Starts at 1, because the empty text never has a slot.
  for (std::size_t i = 1; i < texts_.size(); ++i) {
    std::size_t at = std::hash<std::string_view>{}(texts_[i]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<id>(i);
  }
}

textPool::id textPool::intern(std::string_view text) {
  if (text.empty()) return empty;
  // Keeps the table at most half full, so the probe stays short and always finds a free slot.
  if (texts_.size() * 2 >= slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(text)&mask;
  // Linear probing until a free slot; an equal text found on the way returns its existing id.
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    if (texts_[slots_[at]] == text) return slots_[at];
  }
  if (texts_.size() >= std::numeric_limits<id>::max()) throw std::length_error("text pool full");
  // Small texts fill shared blocks; a large one gets a block of its own, so no block wastes much.
  constexpr std::size_t blockSize = 256 * 1024;
  char* where = nullptr;
  // A text over 32 KiB gets its own block, inserted before the last so that the shared block being
  // filled stays at the back.
  if (text.size() > blockSize / 8) {
    auto own = std::make_unique_for_overwrite<char[]>(text.size());
    where = own.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
  } else {
    // When a text does not fit, the rest of the current block is left unused and a new block is
    // started.
    if (text.size() > blockFree_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
      blockFree_ = blockSize;
    }
    where = blocks_.back().get() + (blockSize - blockFree_);
    blockFree_ -= text.size();
  }
  std::copy(text.begin(), text.end(), where);
  texts_.emplace_back(where, text.size());
  // at is still the free slot the probe found, since nothing has been inserted since.
  slots_[at] = static_cast<id>(texts_.size() - 1);
  return slots_[at];
}

void textPool::seal() {
  // Swapping with an empty vector frees the table's memory, which clear alone would keep.
  std::vector<id>().swap(slots_);
  texts_.shrink_to_fit();
}

scanned validFiles::iterator::operator*() const {
  // Built on each dereference: the three texts are copied out of the pool, while record points
  // into the session.
  const summary& f = s_->summaries[s_->valid[at_]];
  return {std::string(s_->text(f.id)), std::string(s_->text(f.path)), std::string(s_->text(f.relative)), &f};
}

validFiles::iterator validFiles::end() const { return {s_, s_->valid.size()}; }

std::size_t validFiles::size() const { return s_->valid.size(); }

Result<Tree> Engine::Scan(const std::vector<std::string>& paths, bool recursive) {
  std::lock_guard lock(mu_);
  approved_.reset();
  const auto started = std::chrono::steady_clock::now();
  // Everything the scan builds lives in this session, so that a failure at a later path frees it.
  auto next = std::make_shared<session>();
  std::vector<std::string> warnings;
  std::set<std::string> taken;
  std::int64_t totalBytes = 0;
  for (const auto& given : paths) {
    auto absolute = absolutePath(given);
    // Any bad path ends the whole scan, and the half-built session is dropped along with next.
    if (!absolute) return fail("输入路径无效");
    // realpath resolves symlinks and "..", so one file reached by two spellings gives one key in
    // taken.
    char* resolvedRaw = ::realpath(absolute->c_str(), nullptr);
    if (resolvedRaw == nullptr) return fail("输入路径不可访问");
    const std::string resolved(resolvedRaw);
    std::free(resolvedRaw);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return fail("输入路径不可访问");
    next->sources.push_back(resolved);
    walker w{*next, warnings, taken, totalBytes, recursive, S_ISDIR(st.st_mode) ? resolved : parentFolder(resolved)};
    if (S_ISDIR(st.st_mode)) {
      // A backup folder given as a root is skipped like one met as a child, and so is an engine
      // temporary file given directly.
      if (baseName(resolved) != backupFolderName) w.folder(resolved, true);
    } else if (S_ISREG(st.st_mode) && !engineTemporary(baseName(resolved))) {
      w.file(resolved, st);
    }
  }
  // Fails when no candidate was found at all. An unreadable file warns but does not count here.
  if (next->summaries.empty()) return fail("未找到 DICOM 文件");
  // Frees the path set now that the walk is over and it is no longer needed.
  std::set<std::string>().swap(taken);
  next->texts.seal();
  next->summaries.shrink_to_fit();
  next->valid.shrink_to_fit();
  const session& s = *next;

  const std::int64_t total = static_cast<std::int64_t>(s.summaries.size());
  const std::int64_t valid = static_cast<std::int64_t>(s.valid.size());
  Tree modalities = Tree::object();
  {
    std::map<std::string_view, std::int64_t> counts;  // sorted keys, whatever order files came in
    for (const auto at : s.valid) {
      const textPool::id m = s.summaries[at].named[modality];
      if (m != textPool::empty) ++counts[s.text(m)];
    }
    for (const auto& [m, n] : counts) modalities[std::string(m)] = n;
  }
  const std::string scanID = randomID();
  const std::int64_t studies = countDistinct(s, studyUID);
  const std::int64_t series = countDistinct(s, seriesUID);
  // Only one session is kept: the new one replaces every earlier scan id.
  sessions_.clear();
  sessions_.emplace(scanID, next);
  handBackMemory();  // the earlier session and what the walk left

  const answerMemory answer;  // the caller drops the answer when it is done with it
  Tree tree = Tree::object();
  tree["scanId"] = scanID;
  tree["sources"] = s.sources;
  tree["total"] = total;
  tree["valid"] = valid;
  tree["unreadable"] = total - valid;
  tree["warnings"] = warnings;
  tree["warningCount"] = static_cast<std::int64_t>(warnings.size());
  tree["studies"] = studies;
  tree["series"] = series;
  tree["modalities"] = std::move(modalities);
  Tree files = Tree::array();
  files.get_ref<Tree::array_t&>().reserve(s.summaries.size());
  for (const auto& f : s.summaries) files.push_back(summaryTree(s, f));
  tree["files"] = std::move(files);
  tree["elapsedMs"] = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  tree["stats"] = Tree{{"total", total},
                       {"valid", valid},
                       {"warnings", static_cast<std::int64_t>(warnings.size())},
                       {"errors", total - valid},
                       {"totalBytes", totalBytes}};
  tree["messages"] = Tree::array({"源文件只读；导出保留原传输语法和像素数据"});
  return tree;
}

namespace {
constexpr tagNumber defaultCommonTags[] = {0x00100010, 0x00100020, 0x00100030, 0x00100040, 0x00080050, 0x00080080,
                                           0x00080090, 0x00081030, 0x0008103E, 0x0020000D, 0x0020000E, 0x00200010};

struct tally {
  std::int64_t present = 0;
  textPool::id sample = textPool::empty;  // of the first valid file, in scan order, with the tag
};
}  // namespace

Result<Tree> Engine::CommonTags(const std::string& scanID, const std::string& query) {
  std::lock_guard lock(mu_);
  handBackMemory();  // the caller has most likely just dropped the scan's answer
  const auto found = sessions_.find(scanID);
  if (found == sessions_.end()) return fail("请先选择并扫描 DICOM 文件");
  const session& s = *found->second;
  std::unordered_map<tagNumber, tally> counts;
  // The default tags get zero counts up front, so they appear as rows even when no file carries
  // them; their sample stays the empty text.
  for (const tagNumber t : defaultCommonTags) counts[t];
  for (const auto at : s.valid) {
    for (const summaryTag e : s.tagsOf(s.summaries[at])) {
      tally& c = counts[e.tag];
      // Post-increment: the sample is set only on the first occurrence, which is the first valid
      // file in walk order.
      if (c.present++ == 0) c.sample = e.text;
    }
  }
  std::vector<std::pair<tagNumber, tally>> ordered(counts.begin(), counts.end());
  // Rows come out in ascending tag number, whatever order the hash map iterates in.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string q = query;
  const auto first = q.find_first_not_of(' ');
  // Trims spaces at both ends, so "  ct " becomes "ct". A query of only spaces becomes empty, and
  // an empty query keeps every row.
  q = first == std::string::npos ? std::string() : q.substr(first, q.find_last_not_of(' ') - first + 1);
  q = selvane::base::asciiLowered(q);
  const std::int64_t total = static_cast<std::int64_t>(s.valid.size());
  Tree rows = Tree::array();
  for (const auto& [tag, count] : ordered) {
    const auto info = tagInfo(tag);
    const std::string text = tagText(tag);
    const std::string keyword(info.keyword);
    const std::string vr(info.vr);
    const std::string sampleText(s.text(count.sample));
    const std::int64_t present = count.present;
    // Matches the query as a substring of tag text, keyword and sample together, ignoring ASCII
    // case.
    if (!q.empty() &&
        selvane::base::asciiLowered(text + " " + keyword + " " + sampleText).find(q) == std::string::npos) {
      continue;
    }
    const bool canEdit = editable(tag, vr);
    Tree row = Tree::object();
    row["tag"] = text;
    row["keyword"] = keyword;
    row["name"] = keyword;
    row["vr"] = vr;
    row["vm"] = std::string(tagVM(tag));
    row["present"] = present;
    row["total"] = total;
    // The share of valid files with the tag: 3 of 4 gives 0.75. The guard covers a session with no
    // valid files.
    row["occurrence"] = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total);
    row["editable"] = canEdit;
    row["risk"] = canEdit ? "" : "只读结构标签";
    row["sample"] = sampleText;
    // Every tag in group 0010 is flagged sensitive.
    row["sensitive"] = tagGroup(tag) == 0x0010;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace dicomcore
