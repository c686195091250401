#include "execute.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "document.h"
#include "engine.h"
#include "failure.h"
#include "files.h"
#include "folder_walk.h"
#include "temp_file.h"
#include "temporary_cleanup.h"

namespace dicomcore {

namespace {

// A name already taken is the one conflict a user can mend by a name; any other failure of the
// commit is told by the system's reason.
Error commitFailure(int err) {
  if (err == EEXIST) return Error{"无法安全提交输出文件，可能已存在同名文件"};
  return Error{std::string("无法安全提交输出文件：") + std::strerror(err)};
}

Result<void> readBackMatches(const document& doc, const std::vector<Tree>& changes) {
  std::map<std::string, const Tree*> last;  // the last record of a tag wins
  for (const auto& record : changes) last[record["tag"].get<std::string>()] = &record;
  for (const auto& [text, record] : last) {
    const auto tag = parseTag(text);
    const Tree& after = (*record)["after"];
    const element* found = tag ? doc.find(*tag) : nullptr;
    if (after.is_string()) {
      if (found == nullptr || doc.value(*tag) != trimTrailingBlanksAndNuls(after.get_ref<const std::string&>())) {
        return fail("修改值回读验证失败");
      }
    } else if (found != nullptr) {
      return fail("标签删除回读验证失败");
    }
  }
  return {};
}

// A source that could not be read is not a changed source: the user is told what the system said.
Error readFailure(int err) { return Error{std::string("无法读取源文件：") + std::strerror(err)}; }

// The source read again from disk must still hold the bytes that were edited. Those hash to the
// plan's source hash, so comparing bytes answers what a third digest of the file would.
std::optional<Error> sourceStillEqual(const std::string& path, const std::string& original, std::string& buffer) {
  const Error changed{"源文件完整性校验失败"};
  if (!usablePath(path)) return changed;
  const fileDescriptor file = openForReading(path, symlinks::follow);
  if (!file) return goneOrReplaced(errno) ? changed : readFailure(errno);
  const int err = readWhole(file.get(), original.size(), buffer, path);
  if (err == 0) return buffer == original ? std::nullopt : std::optional(changed);
  // Not a file, larger than it was, or a size that moved while it was read: all changes.
  if (err == EINVAL || err == EFBIG || err == ESTALE) return changed;
  return readFailure(err);
}

// The source hashed from disk against the hash the preview read.
std::optional<Error> sourceAsPreviewed(const std::string& path, const std::string& hash) {
  const Error changed{"源文件在预览后已改变，请重新扫描预览"};
  if (!usablePath(path)) return changed;
  // Non-blocking, so that a FIFO put in a file's place cannot hang the check.
  const fileDescriptor file = openForReading(path, symlinks::follow);
  if (!file) return goneOrReplaced(errno) ? changed : readFailure(errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return readFailure(errno);
  if (!S_ISREG(st.st_mode)) return changed;
  const auto digest = hashWhole(file.get(), path);
  if (!digest) return readFailure(digest.error());
  if (*digest != hash) return changed;
  return std::nullopt;
}

}  // namespace

Result<bool> writeOne(const plan& p, const checkedRules& rules, uidMemo& memo, const std::string& root,
                      std::set<std::string>& changedFolders, batchBuffers& buffers) {
  auto read = readDocument(p.source.path, buffers.source);
  if (!read.doc) return std::unexpected(read.doc.error());
  const std::string& original = *read.bytes;
  if (hashBytes(original) != p.sourceHash) return fail("源文件已改变，未导出此文件");
  document& doc = *read.doc;
  const auto pixels = pixelElements(doc);  // views into the source's bytes, whatever the rules do
  auto records = applyRules(doc, rules, memo, p.source.id, baseName(p.source.path), p.source.path);
  if (!records) return std::unexpected(records.error());
  if (!sameRecords(*records, p.changes)) return fail("执行修改与预览不一致");
  auto edited = doc.bytes();
  if (!edited) return std::unexpected(edited.error());

  const std::string folderPath = parentFolder(p.output);
  std::vector<std::string> made;
  auto folder = makeFolders(folderPath, &made);
  for (const auto& m : made) changedFolders.insert(parentFolder(m));
  if (!folder) return fail("无法创建输出目录");
  // The handle was reached without following a link; the path must still lead to it.
  const auto canonical = canonicalOutput(p.output);
  if (!canonical || *canonical != p.output || !within(*canonical, root)) return fail("输出目录安全检查失败");

  auto temp = tempFile::create(*folder, ".selvane-*.partial");
  if (!temp) return fail("无法创建输出文件");
  if (temp->write(*edited) != 0) return fail("输出写入失败");
  if (temp->sync() != 0) return fail("输出同步失败");
  if (temp->close() != 0) return fail("输出关闭失败");
  edited->clear();
  edited->shrink_to_fit();

  {
    auto& written = buffers.written;
    if (!written || written.use_count() != 1) written = std::make_shared<std::string>();
    if (const int err = temp->readBack(maxFileSize, *written)) return std::unexpected(readerError(err));
    const auto back = parseDocument(written);
    if (!back) return std::unexpected(back.error());
    // The source's bytes hash to the plan's source hash, so its pixel elements are the ones the
    // preview fingerprinted: comparing with them is the fingerprint check without the digests.
    if (p.pixels == pixels.empty() || !samePixels(pixelElements(*back), pixels)) {
      return fail("像素完整性校验失败，未保留输出");
    }
    if (auto checked = readBackMatches(*back, *records); !checked) return std::unexpected(checked.error());
  }

  if (auto changed = sourceStillEqual(p.source.path, original, buffers.again)) return std::unexpected(*changed);
  if (const int err = temp->commit(baseName(p.output))) return std::unexpected(commitFailure(err));
  changedFolders.insert(folderPath);
  return p.pixels;
}

Result<bool> writeOne(const plan& p, const std::vector<Rule>& rules, uidMemo& memo, const std::string& root,
                      std::set<std::string>& changedFolders, batchBuffers& buffers) {
  const auto checked = checkRules(rules);
  if (!checked) return std::unexpected(checked.error());
  return writeOne(p, *checked, memo, root, changedFolders, buffers);
}

std::string reportText(const Tree& tree) {
  const std::string plain = nlohmann::json(tree).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(plain.size() + 64);
  // Outside strings JSON has none of these characters, so every one found is inside a string.
  for (const char c : plain) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  out += '\n';
  return out;
}

namespace {

// Every source unchanged and every output path still free and where it was planned, before
// anything is written; the first failure refuses the whole execution.
Result<void> recheckPlans(const approval& approved, const std::string& root) {
  for (const auto& p : approved.plans) {
    if (auto changed = sourceAsPreviewed(p.source.path, p.sourceHash)) return std::unexpected(*changed);
    const auto canonical = canonicalOutput(p.output);
    if (!canonical || *canonical != p.output || !within(*canonical, root)) return fail("输出路径在预览后已改变");
    struct stat st {};
    if (::lstat(p.output.c_str(), &st) == 0 || errno != ENOENT) return fail("输出文件在预览后已存在，请重新预览");
  }
  return {};
}

// What killed batches left in this batch's output folders (the named temporaries of file systems
// without unnamed files) goes before new ones are written there; folders not made yet hold none.
void removeStaleOutputTemporaries(const approval& approved, const std::string& root) {
  std::set<std::string> folders{root};
  for (const auto& p : approved.plans) folders.insert(parentFolder(p.output));
  for (const auto& folderPath : folders) {
    if (const auto folder = openFolder(folderPath)) removeStaleTemporaries(*folder);
  }
}

// One plan's outcome: its failure's reason, or committed (with pixel data or without).
struct fileOutcome {
  std::optional<std::string> reason;
  bool pixels = false;
};

// The plans written one after another; a file that fails fails alone.
std::vector<fileOutcome> writePlans(approval& approved, const std::string& root,
                                    std::set<std::string>& changedFolders) {
  std::vector<fileOutcome> out;
  out.reserve(approved.plans.size());
  batchBuffers buffers;
  for (const auto& p : approved.plans) {
    Result<bool> outcome = fail("输出写入失败");
    try {
      outcome = writeOne(p, approved.rules, approved.uids, root, changedFolders, buffers);
    } catch (const std::exception&) {
      // Allocation failures: this file fails alone; its temporary file went with the guard.
    }
    if (outcome) {
      out.push_back({std::nullopt, *outcome});
    } else {
      out.push_back({outcome.error().message, false});
    }
  }
  return out;
}

// The new names are on the disk only once their folders are synced. A failed sync undoes no
// commit: the files below are complete and verified under their names, so they count as written,
// and the answer warns that a crash may still lose their names.
Tree syncOutputs(const approval& approved, const std::vector<fileOutcome>& outcomes,
                 std::set<std::string>& changedFolders) {
  Tree warnings = Tree::array();
  for (const auto& folderPath : changedFolders) {
    const int err = syncFolder(folderPath);
    if (err == 0) continue;
    bool holdsOutputs = false;
    for (std::size_t i = 0; i < outcomes.size() && !holdsOutputs; ++i) {
      holdsOutputs = !outcomes[i].reason && within(approved.plans[i].output, folderPath);
    }
    const std::string text = std::string("输出文件已写入，但输出目录未能同步到磁盘：") + std::strerror(err);
    if (holdsOutputs && std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
  }
  changedFolders.clear();
  return warnings;
}

struct writtenFiles {
  Tree failures = Tree::array();
  Tree files = Tree::array();
  std::int64_t succeeded = 0;
  std::int64_t pixelVerified = 0;
};

writtenFiles listOutcomes(const approval& approved, const std::vector<fileOutcome>& outcomes) {
  writtenFiles out;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const plan& p = approved.plans[i];
    if (outcomes[i].reason) {
      out.failures.push_back(Tree{{"fileName", baseName(p.source.path)}, {"reason", *outcomes[i].reason}});
      continue;
    }
    const bool pixels = outcomes[i].pixels;
    ++out.succeeded;
    if (pixels) ++out.pixelVerified;
    out.files.push_back(Tree{{"fileId", p.source.id},
                             {"relativePath", p.source.relative},
                             {"outputPath", p.output},
                             {"sourceUnchanged", true},
                             {"pixelDataVerified", pixels},
                             {"changeCount", static_cast<std::int64_t>(p.changes.size())}});
  }
  return out;
}

// A free report name; the report names itself, so its name is fixed before its text is written.
std::optional<std::string> freeReportName(const fileDescriptor& folder) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = patternName("selvane-report-*.json");
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
  }
  return std::nullopt;
}

// The report is written as the outputs are: complete and synced under a temporary, then linked to
// its name, so that a crash or a full disk never leaves a partial report where the user looks.
void writeReport(Tree& tree, const std::string& root) {
  const auto folder = openFolder(root);
  auto temp = folder ? tempFile::create(*folder, ".selvane-report-*.partial")
                     : sysResult<tempFile>(std::unexpected(folder.error()));
  const auto name = temp ? freeReportName(*folder) : std::nullopt;
  if (!name) {
    tree["warnings"].push_back("文件已导出，但无法保存验证报告");
    return;
  }
  tree["reportPath"] = joinPath(root, *name);
  bool complete = false;
  try {
    const std::string text = reportText(tree);
    complete = temp->write(text) == 0 && temp->sync() == 0;
  } catch (const std::exception&) {
  }
  if (temp->close() != 0) complete = false;
  if (!complete) {
    tree["reportPath"] = "";
    tree["warnings"].push_back("文件已导出，但验证报告写入不完整");
    return;
  }
  if (temp->commit(*name) != 0) {
    tree["reportPath"] = "";
    tree["warnings"].push_back("文件已导出，但无法保存验证报告");
    return;
  }
  if (const int err = syncFolder(*folder, root)) {
    tree["warnings"].push_back(std::string("文件已导出，但验证报告未能同步到磁盘：") + std::strerror(err));
  }
}

}  // namespace

Result<Tree> Engine::Execute(const JobRequest& request) {
  std::lock_guard lock(mu_);
  const std::shared_ptr<approval> taken = std::move(approved_);
  approved_.reset();
  try {
    if (!taken || taken->fingerprint != fingerprint(request.ScanID, request.Sources, request.Rules, request.OutputDir,
                                                    request.PreserveStructure, request.ConflictStrategy)) {
      return fail("请先预览，并保持规则及输出设置与预览一致");
    }
    const auto found = sessions_.find(request.ScanID);
    if (found == sessions_.end()) return fail("扫描已失效，请重新扫描");
    const session& s = *found->second;
    const auto root = outputRoot(s, request.OutputDir);
    if (!root) return std::unexpected(root.error());
    if (auto checked = recheckPlans(*taken, *root); !checked) return std::unexpected(checked.error());
    removeStaleOutputTemporaries(*taken, *root);

    const auto started = std::chrono::steady_clock::now();
    std::set<std::string> changedFolders;
    auto outcomes = writePlans(*taken, *root, changedFolders);
    Tree warnings = syncOutputs(*taken, outcomes, changedFolders);
    writtenFiles written = listOutcomes(*taken, outcomes);
    const std::int64_t processed = static_cast<std::int64_t>(taken->plans.size());
    const std::int64_t failed = processed - written.succeeded;

    Tree tree = Tree::object();
    tree["jobId"] = randomID();
    tree["outputDir"] = *root;
    tree["processed"] = processed;
    tree["succeeded"] = written.succeeded;
    tree["skipped"] = static_cast<std::int64_t>(s.files.size()) - processed;
    tree["failed"] = failed;
    tree["cancelled"] = false;
    tree["elapsedMs"] = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    tree["pixelDataVerified"] = written.pixelVerified;
    tree["sourceIntegrityVerified"] = failed == 0;
    tree["failures"] = std::move(written.failures);
    tree["files"] = std::move(written.files);
    tree["reportPath"] = "";
    tree["warnings"] = std::move(warnings);  // the report carries them too

    if (written.succeeded > 0) writeReport(tree, *root);
    return tree;
  } catch (const std::exception&) {
    return fail("执行失败，请重新预览");
  }
}

}  // namespace dicomcore
