/*
 * Builds the preview of a batch edit and keeps an approval that a later execution can use.
 * Engine::Preview looks up the scan session, checks the rules, the output root and the conflict
 * strategy, and then plans every file. For each file it picks an output path, settles name
 * conflicts against the disk and against outputs planned earlier in the batch, applies the rules
 * in memory, re-serialises and reparses the result, and requires the pixel elements to be
 * unchanged. The page receives a JSON tree of changes and counts. approved_ is cleared on entry
 * and replaced only when every file succeeds, so any failure leaves no approval.
 */
#include "preview.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "document.h"
#include "failure.h"
#include "files.h"
#include "folder_walk.h"
#include "rules.h"
#include "selvane_base/text_trim.h"

namespace dicomcore {

namespace {

enum class presence { missing, present, unreadable };

// lstat does not follow links, so a dangling link counts as present; any error other than ENOENT
// is reported as unreadable.
presence probePath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return presence::present;
  return errno == ENOENT ? presence::missing : presence::unreadable;
}

// The first symbolic link among the existing folders between the root and the output's folder.
// Execution walks those folders without following links and would refuse every such file, so the
// preview names the link instead. `real` remembers the folders already proven real.
std::optional<std::string> linkOnTheWay(const std::string& root, const std::string& output,
                                        std::set<std::string>& real) {
  const std::string folder = parentFolder(output);
  const std::string below = relativeTo(root, folder);
  // When the output's folder is the root, or relativeTo returns the folder unchanged, there is
  // nothing between them to check.
  if (below == "." || below == folder) return std::nullopt;
  std::string reached = root;
  std::size_t at = 0;
  while (at < below.size()) {
    const std::size_t slash = below.find('/', at);
    const std::size_t end = slash == std::string::npos ? below.size() : slash;
    reached = joinPath(reached, below.substr(at, end - at));
    at = end + 1;
    // The cache is shared by every file of one preview, so each folder is lstat'd at most once per
    // batch.
    if (real.contains(reached)) continue;
    struct stat st {};
    if (::lstat(reached.c_str(), &st) != 0) return std::nullopt;  // missing: made at execution
    if (S_ISLNK(st.st_mode)) return reached;
    real.insert(reached);
  }
  return std::nullopt;
}

}  // namespace

// Both paths must be absolute. Equal paths, or a base of "/", count as within; otherwise the base
// must be followed by a '/', so "/data/ab" is not within "/data/a".
bool within(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty() || path.front() != '/' || base.front() != '/') return false;
  const auto p = cleanAbsolute(path);
  const auto b = cleanAbsolute(base);
  if (!p || !b) return false;
  if (*p == *b || *b == "/") return true;
  return p->size() > b->size() && p->compare(0, b->size(), *b) == 0 && (*p)[b->size()] == '/';
}

// Climbs to the nearest existing ancestor, resolves it with realpath (which follows links), and
// then re-appends the missing elements in their original order. Example: "/out/new/sub", where
// only "/out" exists and resolves to "/mnt/o", gives "/mnt/o/new/sub".
Result<std::string> canonicalOutput(const std::string& path) {
  if (selvane::base::trimAsciiWhitespace(path).empty()) return fail("请选择输出目录");
  const auto absolute = cleanAbsolute(path);
  if (!absolute) return fail("输出路径无效");
  std::string current = *absolute;
  std::vector<std::string> missing;  // innermost first
  for (;;) {
    switch (probePath(current)) {
      case presence::present: {
        char* resolved = ::realpath(current.c_str(), nullptr);
        if (resolved == nullptr) return fail("输出路径不可访问");
        std::string out(resolved);
        std::free(resolved);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = joinPath(out, *it);
        return out;
      }
      case presence::missing: {
        const std::string parent = parentFolder(current);
        // Only the root is its own parent; if even the root is missing, the path cannot be
        // resolved.
        if (parent == current) return fail("输出路径无效");
        missing.push_back(baseName(current));
        current = parent;
        break;
      }
      case presence::unreadable: return fail("输出路径不可访问");
    }
  }
}

// stat follows links, and a file source is represented by its folder. An output root inside any
// source folder is refused, so files cannot be written among the sources.
Result<std::string> outputRoot(const session& s, const std::string& requested) {
  auto root = canonicalOutput(requested);
  if (!root) return root;
  for (const auto& source : s.sources) {
    struct stat st {};
    if (!usablePath(source) || ::stat(source.c_str(), &st) != 0) return fail("源目录状态已改变，请重新扫描");
    const std::string folder = S_ISDIR(st.st_mode) ? source : parentFolder(source);
    if (within(*root, folder)) return fail("输出目录必须位于源文件夹之外，避免覆盖或混入源文件");
  }
  return root;
}

// The counter goes before the extension of the last element only: ("a/b.dcm", 2) gives
// "a/b_2.dcm", and a dot in a folder name is ignored, so ("a.d/b", 1) gives "a.d/b_1".
std::string renamedCandidate(const std::string& name, int counter) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  return name.substr(0, name.size() - extension.size()) + "_" + std::to_string(counter) + extension;
}

// Records are compared pairwise in order, so the same records in a different order do not match.
bool sameRecords(const std::vector<Tree>& a, const std::vector<Tree>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The plain json type keeps object keys sorted: records that differ only in key order agree.
    if (nlohmann::json(a[i]) != nlohmann::json(b[i])) return false;
  }
  return true;
}

Result<Tree> Engine::Preview(const JobRequest& request) {
  // approved_ is cleared first, so a preview that fails part way leaves no earlier approval
  // behind.
  std::lock_guard lock(mu_);
  approved_.reset();
  try {
    const auto found = sessions_.find(request.ScanID);
    if (found == sessions_.end()) return fail("扫描已失效，请重新扫描");
    const session& s = *found->second;
    if (s.files.size() < s.summaries.size()) return fail("存在无法解析或不支持的文件，请移除后重新扫描");
    // Checked once for the batch; the approval keeps the checked form for the execution.
    auto rules = checkRules(request.Rules);
    if (!rules) return std::unexpected(rules.error());
    if (rules->empty()) return fail("请至少添加并启用一条修改规则");
    const auto root = outputRoot(s, request.OutputDir);
    if (!root) return std::unexpected(root.error());
    const auto strategy = parseConflictStrategy(request.ConflictStrategy);
    if (!strategy) return fail("输出冲突策略无效");

    auto next = std::make_shared<approval>();
    next->rules = std::move(*rules);
    next->fingerprint = fingerprint(request.ScanID, request.Sources, request.Rules, request.OutputDir,
                                    request.PreserveStructure, request.ConflictStrategy);
    std::set<std::string> reserved;
    std::set<std::string> realFolders;
    Tree changes = Tree::array();
    std::int64_t changedFiles = 0;
    std::int64_t skippedFiles = 0;
    batchBuffers buffers;
    for (const auto& file : s.files) {
      auto read = readDocument(file.path, buffers.source);
      if (!read.doc) return std::unexpected(read.doc.error());
      document& doc = *read.doc;
      const auto pixels = pixelElements(doc);  // views into the source's bytes, whatever the rules do

      const std::string name = request.PreserveStructure ? file.relative : baseName(file.path);
      const auto planned = cleanAbsolute(joinPath(*root, name));
      // The cleaned path must stay inside the root, so a ".." in a relative name cannot escape it.
      if (!planned || !within(*planned, *root)) return fail("输出文件路径越界");
      if (auto link = linkOnTheWay(*root, *planned, realFolders))
        return fail("输出目录包含符号链接，请删除后重试：" + *link);
      std::string candidate = *planned;
      bool skip = false;
      // A candidate is taken when it is missing on disk and not reserved by an earlier file of
      // this batch. skip gives up at the first conflict; autoRename tries name_1, name_2 and so
      // on; any other strategy fails. Example: if "out/a.dcm" exists, autoRename plans
      // "out/a_1.dcm".
      for (int counter = 1;; ++counter) {
        const presence state = probePath(candidate);
        if (state == presence::unreadable) return fail("输出路径不可访问");
        if (state == presence::missing && !reserved.contains(candidate)) break;
        if (*strategy == conflictStrategy::skip) {
          skip = true;
          break;
        }
        if (*strategy != conflictStrategy::autoRename) return fail("输出文件已存在，请选择空目录或其他冲突策略");
        candidate = joinPath(*root, renamedCandidate(name, counter));
      }
      if (skip) {
        ++skippedFiles;
        continue;
      }
      reserved.insert(candidate);

      std::vector<changeDisplay> shown;
      auto records = applyRules(doc, next->rules, next->uids, file.id, baseName(file.path), file.path, &shown);
      if (!records) return std::unexpected(records.error());
      // The edited document is serialised and parsed again, and its pixel elements are compared
      // with views taken from the source before the rules ran.
      auto edited = doc.bytes();
      if (!edited) return std::unexpected(edited.error());
      const auto reparsed = parseDocument(std::make_shared<const std::string>(std::move(*edited)));
      if (!reparsed) return std::unexpected(reparsed.error());
      if (!samePixels(pixelElements(*reparsed), pixels)) return fail("预览像素校验失败");

      if (!records->empty()) ++changedFiles;
      for (std::size_t i = 0; i < records->size(); ++i) {
        // The stored values stay for the approval; the page shows them as the tag lists do.
        Tree change = (*records)[i];
        change["beforeDisplay"] = shown[i].before ? Tree(*shown[i].before) : Tree(nullptr);
        change["afterDisplay"] = shown[i].after ? Tree(*shown[i].after) : Tree(nullptr);
        changes.push_back(std::move(change));
      }
      // The plan keeps the final path and a hash of the bytes read during this preview.
      next->plans.push_back(plan{file, candidate, hashBytes(*read.bytes), !pixels.empty(), std::move(*records)});
    }

    Tree tree = Tree::object();
    tree["previewId"] = randomID();
    tree["scanId"] = request.ScanID;
    tree["changedFiles"] = changedFiles;
    tree["skippedFiles"] = skippedFiles;
    // failedFiles is always 0 because any failing file returns an error instead of being counted.
    tree["failedFiles"] = 0;
    tree["changeCount"] = static_cast<std::int64_t>(changes.size());
    tree["changes"] = std::move(changes);
    tree["warnings"] = Tree::array();
    tree["stats"] = Tree{{"total", static_cast<std::int64_t>(s.files.size())},
                         {"changed", changedFiles},
                         {"skipped", skippedFiles},
                         {"failed", 0}};
    // The approval is installed only after every file has been planned.
    approved_ = std::move(next);
    handBackMemory();  // the files' buffers and documents
    return tree;
  } catch (const std::exception&) {
    // Allocation failures and the like: no approval, and nothing was written.
    return fail("预览失败，请重试");
  }
}

}  // namespace dicomcore
