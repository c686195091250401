#include "scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "paths.h"
#include "document.h"
#include "engine.h"
#include "files.h"
#include "rules.h"

namespace dicomcore {

namespace {

constexpr const char* backupFolderName = ".selvane-backups";

std::string lowerExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (auto& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

enum class probe { unreadable, candidate, other };

// Reads at most the first 132 bytes. Non-blocking, so a FIFO that replaced a file cannot hang us.
probe probeCandidate(const std::string& path, const std::string& name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return probe::unreadable;
  char head[132];
  std::size_t got = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < sizeof head) {
      const ssize_t n = ::read(fd, head + got, sizeof head - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (got == sizeof head && std::string_view(head + 128, 4) == "DICM") return probe::candidate;
  const auto ext = lowerExtension(name);
  if (ext == ".dcm" || ext == ".dicom") return probe::candidate;
  return probe::other;
}

std::string displayText(const document& doc, const element& e) {
  if (textVR(e.vr)) return doc.value(e.tag);
  if (e.vr == "SQ") return "[Sequence]";
  return "[" + e.vr + " · " + std::to_string(e.value.size()) + " bytes]";
}

struct walker {
  session& s;
  std::vector<std::string>& warnings;
  std::set<std::string>& taken;
  std::int64_t& totalBytes;
  bool recursive;
  std::string base;

  void file(const std::string& path, const struct stat& st) {
    if (!taken.insert(path).second) return;
    const std::string name = baseName(path);
    switch (probeCandidate(path, name)) {
      case probe::unreadable:
        warnings.emplace_back("部分文件无法读取");
        return;
      case probe::other:
        return;
      case probe::candidate:
        break;
    }
    const std::string relative = relativeTo(base, path);
    const std::string id = randomID();
    const std::int64_t size = static_cast<std::int64_t>(st.st_size);
    totalBytes += size;
    auto summary = std::make_shared<Tree>(Tree::object());
    Tree& t = *summary;
    t["id"] = id;
    t["path"] = path;
    t["name"] = name;
    t["fileName"] = name;
    t["relativePath"] = relative;
    t["size"] = size;
    t["valid"] = false;
    t["status"] = "invalid";
    t["warnings"] = Tree::array();
    t["tags"] = Tree::object();
    t["tagCount"] = 0;
    t["hasSequence"] = false;
    auto read = readDocument(path);
    if (!read.doc) {
      t["error"] = read.doc.error().message;
      s.summaries.push_back(summary);
      return;
    }
    const document& doc = *read.doc;
    t["valid"] = true;
    t["status"] = "valid";
    t["transferSyntax"] = doc.syntax;
    t["tagCount"] = static_cast<std::int64_t>(doc.elements.size());
    Tree tags = Tree::object();
    bool hasSequence = false;
    for (const auto& e : doc.elements) {
      if (e.vr == "SQ") hasSequence = true;
      const std::string key = tagText(e.tag);
      // A duplicate top-level tag never passes the reader, so each key is written once.
      tags[key] = displayText(doc, e);
    }
    t["tags"] = std::move(tags);
    t["hasSequence"] = hasSequence;
    t["patientId"] = doc.value(0x00100020);
    t["patientName"] = doc.value(0x00100010);
    t["studyDescription"] = doc.value(0x00081030);
    t["seriesDescription"] = doc.value(0x0008103E);
    t["modality"] = doc.value(0x00080060);
    t["studyInstanceUid"] = doc.value(0x0020000D);
    t["seriesInstanceUid"] = doc.value(0x0020000E);
    s.summaries.push_back(summary);
    s.files.push_back(scanned{id, path, relative, summary});
  }

  void folder(const std::string& path, bool isRoot) {
    if (!isRoot && !recursive) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      warnings.emplace_back("部分目录无法读取");
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const bool listFailed = errno != 0;
    const int dirFd = ::dirfd(dir);
    std::sort(names.begin(), names.end());  // byte-wise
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
    for (const auto& c : children) {
      if (S_ISDIR(c.st.st_mode)) {
        folder(c.path, false);
      } else if (S_ISREG(c.st.st_mode)) {
        file(c.path, c.st);
      }
    }
  }
};

std::int64_t countDistinct(const session& s, const char* key) {
  std::set<std::string> seen;
  for (const auto& f : s.files) {
    const auto& v = (*f.summary)[key].get_ref<const std::string&>();
    if (!v.empty()) seen.insert(v);
  }
  return static_cast<std::int64_t>(seen.size());
}

}  // namespace

Result<Tree> Engine::Scan(const std::vector<std::string>& paths, bool recursive) {
  std::lock_guard lock(mu);
  approved.reset();
  const auto started = std::chrono::steady_clock::now();
  auto next = std::make_shared<session>();
  std::vector<std::string> warnings;
  std::set<std::string> taken;
  std::int64_t totalBytes = 0;
  for (const auto& given : paths) {
    auto absolute = absolutePath(given);
    if (!absolute) return std::unexpected(Error{"输入路径无效"});
    char* resolvedRaw = ::realpath(absolute->c_str(), nullptr);
    if (resolvedRaw == nullptr) return std::unexpected(Error{"输入路径不可访问"});
    const std::string resolved(resolvedRaw);
    std::free(resolvedRaw);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return std::unexpected(Error{"输入路径不可访问"});
    next->sources.push_back(resolved);
    walker w{*next, warnings, taken, totalBytes, recursive,
             S_ISDIR(st.st_mode) ? resolved : parentFolder(resolved)};
    if (S_ISDIR(st.st_mode)) {
      if (baseName(resolved) != backupFolderName) w.folder(resolved, true);
    } else if (S_ISREG(st.st_mode) && !engineTemporary(baseName(resolved))) {
      w.file(resolved, st);
    }
  }
  if (next->summaries.empty()) return std::unexpected(Error{"未找到 DICOM 文件"});

  const std::int64_t total = static_cast<std::int64_t>(next->summaries.size());
  const std::int64_t valid = static_cast<std::int64_t>(next->files.size());
  Tree modalities = Tree::object();
  {
    std::map<std::string, std::int64_t> counts;  // sorted keys, whatever order files came in
    for (const auto& f : next->files) {
      const auto& m = (*f.summary)["modality"].get_ref<const std::string&>();
      if (!m.empty()) ++counts[m];
    }
    for (const auto& [m, n] : counts) modalities[m] = n;
  }
  const std::string scanId = randomID();
  const std::int64_t studies = countDistinct(*next, "studyInstanceUid");
  const std::int64_t series = countDistinct(*next, "seriesInstanceUid");
  sessions.clear();
  sessions.emplace(scanId, next);

  Tree tree = Tree::object();
  tree["scanId"] = scanId;
  tree["sources"] = next->sources;
  tree["total"] = total;
  tree["valid"] = valid;
  tree["unreadable"] = total - valid;
  tree["warnings"] = warnings;
  tree["warningCount"] = static_cast<std::int64_t>(warnings.size());
  tree["studies"] = studies;
  tree["series"] = series;
  tree["modalities"] = std::move(modalities);
  Tree files = Tree::array();
  for (const auto& s : next->summaries) files.push_back(*s);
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
constexpr tag_t defaultCommonTags[] = {0x00100010, 0x00100020, 0x00100030, 0x00100040,
                                       0x00080050, 0x00080080, 0x00080090, 0x00081030,
                                       0x0008103E, 0x0020000D, 0x0020000E, 0x00200010};

std::string lowerASCII(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}
}  // namespace

Result<Tree> Engine::CommonTags(const std::string& scanId, const std::string& query) {
  std::lock_guard lock(mu);
  const auto found = sessions.find(scanId);
  if (found == sessions.end()) return std::unexpected(Error{"请先选择并扫描 DICOM 文件"});
  const session& s = *found->second;
  std::map<tag_t, std::int64_t> counts;  // ordered by tag: the rows' order
  std::map<tag_t, std::string> samples;
  for (const tag_t t : defaultCommonTags) counts[t] = 0;
  for (const auto& f : s.files) {
    for (const auto& [key, text] : (*f.summary)["tags"].items()) {
      const auto tag = parseTag(key);
      if (!tag) continue;
      ++counts[*tag];
      samples.try_emplace(*tag, text.get<std::string>());
    }
  }
  std::string q = query;
  const auto first = q.find_first_not_of(' ');
  q = first == std::string::npos ? std::string() : q.substr(first, q.find_last_not_of(' ') - first + 1);
  q = lowerASCII(q);
  const std::int64_t total = static_cast<std::int64_t>(s.files.size());
  Tree rows = Tree::array();
  for (const auto& [tag, present] : counts) {
    const auto info = tagInfo(tag);
    const std::string text = tagText(tag);
    const std::string keyword(info.keyword);
    const std::string vr(info.vr);
    const auto sample = samples.find(tag);
    const std::string sampleText = sample == samples.end() ? std::string() : sample->second;
    if (!q.empty() && lowerASCII(text + " " + keyword + " " + sampleText).find(q) == std::string::npos) {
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
    row["occurrence"] = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total);
    row["editable"] = canEdit;
    row["risk"] = canEdit ? "" : "只读结构标签";
    row["sample"] = sampleText;
    row["sensitive"] = tagGroup(tag) == 0x0010;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace dicomcore
