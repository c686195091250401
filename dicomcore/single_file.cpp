#include "single_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "apply.h"
#include "display.h"
#include "engine.h"
#include "failure.h"
#include "folder_walk.h"
#include "inspect.h"
#include "kept_attributes.h"
#include "rules.h"
#include "selvane_base/text_trim.h"
#include "temporary_cleanup.h"

namespace dicomcore {

std::mutex singleFileSaveMutex;

namespace {

constexpr const char* structuralReason = "只读：仅支持已有的顶层标准文本标签；序列、数值、像素和结构标签不可修改";
constexpr const char* partialReason = "只读：原值过长或无法完整解码，请勿用截断的预览值覆盖文件";
constexpr const char* movedMessage = "原文件已移动、替换或变成链接，请重新打开后编辑；未保存";
constexpr const char* changedMessage = "原文件已改变，请重新打开 Tag 预览后再编辑；未保存";
constexpr const char* integrityMessage =
    "文件已保存，但保存后的完整性回读未通过；请检查保存位置，直接保存的原件备份已保留";
constexpr const char* listingMessage =
    "文件已保存，但保存后的 Tag 预览无法读取；请检查保存位置，直接保存的原件备份已保留";
constexpr const char* backupFolderName = ".selvane-backups";
constexpr const char* busyMessage = "另一个程序正在保存此文件，请稍后重试；未保存";
// Long enough for another saver's change check and commit of a file at the size limit.
constexpr auto lockWait = std::chrono::seconds(20);

Error readFailure(int err) { return Error{std::string("无法读取原文件：") + std::strerror(err) + "；未保存"}; }
// A look at the file that failed tells nothing about the file: the system's reason is told instead.
Error statFailure(int err) { return Error{std::string("无法检查原文件：") + std::strerror(err) + "；未保存"}; }

// The file's status without following a final link; 0 or the errno.
int statusOf(const std::string& path, struct stat& st) {
  if (const int err = injected(fileStep::status, path)) return err;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

// Only a busy file asks the user to close another program; any other failure of the replacing
// rename is told by the system's reason.
Error replaceFailure(int err) {
  if (err == EBUSY || err == ETXTBSY) return Error{"无法安全替换原文件，请关闭占用此文件的程序后重试"};
  // The staged copy's name no longer led to the file we wrote: the system has no words for that.
  if (err == ESTALE) return Error{"无法安全替换原文件：暂存的新文件已被其他程序改动；未覆盖文件"};
  return Error{std::string("无法安全替换原文件：") + std::strerror(err) + "；未覆盖文件"};
}

// Only an existing name is a conflict; any other failure of the link is told by the system's reason.
Error saveAsFailure(int err) {
  if (err == EEXIST) return Error{"无法安全另存为：目标可能已存在，或文件系统不支持安全写入"};
  if (err == ESTALE) return Error{"无法安全另存为：暂存的新文件已被其他程序改动；未保存"};
  return Error{std::string("无法安全另存为：") + std::strerror(err) + "；未保存"};
}

// The new file is in place, but what it displaced could not be put back: the answer tells where
// each version is.
Error strandedFailure(int err, const std::string& displaced, const std::string& backup) {
  return Error{std::string("文件已保存，但被替换出的文件不能确认是打开时的版本，且未能放回原处（") +
               std::strerror(err) + "）：此路径现为新保存的内容，被替换出的文件保留为 " + displaced +
               "，原件备份保留为 " + backup};
}

// The new file is in place and checked, but the copy of the original that the exchange brought out
// could not be removed: the answer names it, so that no one takes it for another version.
Error leftCopyFailure(int err, const std::string& copy, const std::string& backup) {
  return Error{std::string("文件已保存并校验，但被替换出的原文件副本未能删除（") + std::strerror(err) +
               "）：副本保留为 " + copy + "，原件备份保留为 " + backup};
}

Result<std::string> resolved(const std::string& path) {
  char* raw = ::realpath(path.c_str(), nullptr);
  if (raw == nullptr) return fail("");
  std::string out(raw);
  std::free(raw);
  return out;
}

SingleFileSaveOutcome refused(Error error) { return {std::nullopt, std::move(error)}; }
SingleFileSaveOutcome refused(const char* message) { return {std::nullopt, Error{message}}; }

// The backup folder beside the edited file, reached without following links and proven to be a
// real folder; the backup is written through this handle only.
Result<fileDescriptor> backupFolder(const fileDescriptor& parent, const std::string& parentPath, bool& made) {
  std::vector<std::string> madeNow;
  const std::string path = joinPath(parentPath, backupFolderName);
  auto folder = makeFolders(path, &madeNow);
  made = !madeNow.empty();
  struct stat named {};
  int err = injected(fileStep::status, path);
  if (err == 0 && ::fstatat(parent.get(), backupFolderName, &named, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  const auto unseen = [](int e) {
    return Error{std::string("无法检查原件备份目录：") + std::strerror(e) + "；未覆盖文件"};
  };
  if (err != 0 && err != ENOENT && err != ENOTDIR) return std::unexpected(unseen(err));
  if (!folder && err != 0) return fail("无法创建原件备份目录，未覆盖文件");
  if (!folder && folder.error() != ENOTDIR && folder.error() != ELOOP && S_ISDIR(named.st_mode)) {
    return std::unexpected(unseen(folder.error()));
  }
  struct stat opened {};
  if (folder) {
    if (const int look = lookAtFile(folder->get(), path, opened)) return std::unexpected(unseen(look));
  }
  if (!folder || err != 0 || !S_ISDIR(named.st_mode) || !sameFile(named, opened)) {
    return fail("原件备份目录不可用或为符号链接，未覆盖文件");
  }
  return std::move(*folder);
}

// A name given to a complete file; removed again when the guard goes unless kept.
class namedFile {
 public:
  namedFile(fileDescriptor folder, std::string folderPath, std::string name)
      : folder_(std::move(folder)), folderPath_(std::move(folderPath)), name_(std::move(name)) {}
  namedFile(namedFile&&) noexcept = default;
  namedFile& operator=(namedFile&&) = delete;
  ~namedFile() {
    if (!kept_ && folder_) ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  const std::string& name() const { return name_; }
  std::string path() const { return joinPath(folderPath_, name_); }
  void keep() { kept_ = true; }

 private:
  fileDescriptor folder_;  // our own duplicate, so the guard never outlives its folder
  std::string folderPath_;
  std::string name_;
  bool kept_ = false;
};

// The backup gets its name only once it is complete: written to a temporary in the backup folder,
// flushed, then linked to a new "original-*.dcm.bak" that never replaces one. A kill or a full disk
// therefore leaves no truncated backup that a user restoring by hand could take for a good one.
// Answers the backup under its name, removed again unless kept.
Result<namedFile> writeBackup(const fileDescriptor& backups, const std::string& backupsPath, std::string_view bytes) {
  const auto refusal = [] { return fail("无法创建原件备份，未覆盖文件"); };
  fileDescriptor own = duplicateDescriptor(backups.get());
  if (!own) return refusal();
  auto temp = tempFile::create(own, ".selvane-backup-*.partial");
  if (!temp || injected(fileStep::stageMode, joinPath(backupsPath, temp->name())) != 0 || temp->setMode(0600) != 0 ||
      temp->write(bytes) != 0 || temp->sync() != 0 || temp->close() != 0) {
    return refusal();
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = patternName("original-*.dcm.bak");
    const int err = temp->commit(name);
    if (err == 0) return namedFile(std::move(own), backupsPath, std::move(name));
    // A call that failed is told by its reason; a name that no longer led to the backup has none.
    if (err != EEXIST && err != ESTALE) {
      return fail(std::string("无法创建原件备份：") + std::strerror(err) + "；未覆盖文件");
    }
    if (err != EEXIST) break;
    // The random name was taken by a stray file: draw another.
  }
  return refusal();
}

// Every saver of a file holds this lock from its last change check to its commit, so that of two
// saves of one file at the same moment the later one finds the earlier one's commit and is
// refused. It is taken on the opened file itself; a file put in its place meanwhile is another
// file, which the change check then tells. A file system without locks is saved as before.
Result<fileDescriptor> lockSource(const singleFileOrigin& source) {
  fileDescriptor file = openForReading(source.path, symlinks::refuse);
  if (!file) {
    if (goneOrReplaced(errno)) return fail(movedMessage);
    return std::unexpected(readFailure(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return file;  // no locks here
    if (std::chrono::steady_clock::now() >= deadline) return fail(busyMessage);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return file;
}

// Writes the verified copy or replaces the opened file; the result's Path is already the target.
// `unsynced` tells why the new name may not be on the disk yet, when the folder's sync failed;
// `leftover` where a file the commit displaced is, when it could not be put back or removed.
SingleFileSaveOutcome commitStaged(const SingleFileSaveRequest& request, const singleFileOrigin& source,
                                   const std::string& original, const fileDescriptor& folder,
                                   const std::string& folderPath, stagedFile& staged, SingleFileSaveResult& result,
                                   std::optional<Error>& unsynced, std::optional<Error>& leftover) {
  const std::string& target = result.Path;
  const auto syncNames = [&] {
    if (const int err = syncFolder(folder, folderPath)) {
      unsynced = Error{std::string("文件已保存，但保存目录未能同步到磁盘：") + std::strerror(err) +
                       "；请检查保存位置，直接保存的原件备份已保留"};
    }
  };
  if (!request.OverwriteSource) {
    injected(fileStep::verified, target);
    const auto lock = lockSource(source);
    if (!lock) return refused(lock.error());
    if (auto changed = singleFileUnchanged(source.path, source.status, request.SourceHash, &*lock)) {
      return refused(*changed);
    }
    int err = injected(fileStep::commit, target);
    if (err == 0) err = staged.link(baseName(target));
    if (err != 0) return refused(saveAsFailure(err));
    syncNames();
    return {};
  }

  bool made = false;
  auto backups = backupFolder(folder, folderPath, made);
  if (!backups) return refused(backups.error());
  removeStaleTemporaries(*backups);
  const std::string backupsPath = joinPath(folderPath, backupFolderName);
  auto backup = writeBackup(*backups, backupsPath, original);
  if (!backup) return refused(backup.error());
  // The backup must survive a crash before the original can be replaced.
  if (injected(fileStep::backupSync, backupsPath) != 0 || ::fsync(backups->get()) != 0 ||
      (made && ::fsync(folder.get()) != 0)) {
    return refused("无法创建原件备份，未覆盖文件");
  }
  if (injected(fileStep::backupReadBack, backup->path()) != 0) return refused("原件备份校验失败，未覆盖文件");
  const auto copy = readFileAt(*backups, backup->name(), maxFileSize);
  if (!copy) return refused(Error{std::string("无法读取原件备份：") + std::strerror(copy.error()) + "；未覆盖文件"});
  if (*copy != original) return refused("原件备份校验失败，未覆盖文件");
  if (auto lost = keepAttributes(source.path, source.status, staged.descriptor(), staged.path())) {
    return refused(*lost);
  }
  std::string backupPath = backup->path();  // made before the rename, which nothing may follow that can fail
  injected(fileStep::verified, target);
  const auto lock = lockSource(source);
  if (!lock) return refused(lock.error());
  // The file as it was before its content was hashed: the commit replaces only this very file.
  struct stat checked {};
  if (const int look = lookAtFile(lock->get(), target, checked)) return refused(statFailure(look));
  if (auto changed = singleFileUnchanged(source.path, source.status, request.SourceHash, &*lock)) {
    return refused(*changed);
  }
  using kind = replaceOutcome::kind;
  const int refusedCommit = injected(fileStep::commit, target);
  const auto replaced = refusedCommit != 0 ? replaceOutcome{kind::failed, refusedCommit, {}}
                                           : staged.replace(baseName(target), checked, *backups);
  if (replaced.outcome == kind::replaced || replaced.outcome == kind::stranded) {
    backup->keep();
    result.BackupPath = std::move(backupPath);
    syncNames();
    const std::string displaced = joinPath(backupsPath, replaced.displaced);
    if (replaced.outcome == kind::stranded) {
      leftover = strandedFailure(replaced.err, displaced, result.BackupPath);
    } else if (!replaced.displaced.empty()) {
      leftover = leftCopyFailure(replaced.err, displaced, result.BackupPath);
    }
    return {};
  }
  // Nothing replaced. Whenever the path no longer holds the checked original, another program
  // replaced or rewrote it in the moment of the commit: the backup is the only copy of the version
  // the user opened, and stays.
  struct stat now {};
  const int seen = statusOf(target, now);
  if (seen != 0 || !sameFile(now, checked) || now.st_size != checked.st_size ||
      now.st_mtim.tv_sec != checked.st_mtim.tv_sec || now.st_mtim.tv_nsec != checked.st_mtim.tv_nsec) {
    backup->keep();
  }
  if (replaced.outcome == kind::failed) return refused(replaceFailure(replaced.err));
  if (seen != 0 && !goneOrReplaced(seen)) return refused(statFailure(seen));
  // Another program saved the file after it was checked; its version stays.
  return refused(seen == 0 && sameFile(now, checked) ? changedMessage : movedMessage);
}

// The committed file read once more; from here on the result is answered whatever happens.
SingleFileSaveOutcome checkCommitted(SingleFileSaveResult result, const std::string& written, const std::string& syntax,
                                     const std::string& pixels) {
  result.Preview.reset();
  try {
    injected(fileStep::committed, result.Path);
    const auto back = readDocument(result.Path);
    if (!back.doc || *back.bytes != written || back.doc->syntax != syntax || pixelHash(*back.doc) != pixels) {
      return {std::move(result), Error{integrityMessage}};
    }
    auto listing = InspectFile(result.Path);
    if (!listing) return {std::move(result), Error{listingMessage}};
    result.Preview = std::move(*listing);
    return {std::move(result), std::nullopt};
  } catch (const std::exception&) {
    return {std::move(result), Error{integrityMessage}};
  }
}

SingleFileSaveOutcome save(const SingleFileSaveRequest& request) {
  const auto source = singleFileSource(request.SourcePath);
  if (!source) return refused(source.error());
  auto read = readDocument(source->path);
  if (!read.doc) return refused(read.doc.error());
  const std::string& original = *read.bytes;
  if (request.SourceHash.empty() || hashBytes(original) != request.SourceHash) {
    return refused("文件已被修改，请重新打开 Tag 预览后再编辑；未保存任何更改");
  }
  if (auto changed = singleFileUnchanged(source->path, source->status, request.SourceHash)) return refused(*changed);
  if (request.Values.empty()) return refused("没有需要保存的修改");

  document& doc = *read.doc;
  const auto snapshot = singleFileSnapshot(source->path, doc, original);
  std::map<tagNumber, std::string> edits;  // ascending tags, as their eight-digit texts sort
  for (const auto& [tag, value] : request.Values) {
    if (auto refusal = ValidateSingleFileValue(snapshot, tag, value)) return refused(*refusal);
    if (!edits.emplace(*parseTag(tag), value).second) return refused("修改列表包含重复标签");
  }
  std::vector<Rule> rules;
  for (const auto& [tag, value] : edits) {
    Rule rule;
    rule.ID = rule.TargetTag = tagText(tag);
    rule.Enabled = true;
    rule.Action = "set";
    rule.Value = value;
    rule.MissingBehavior = "error";
    rules.push_back(std::move(rule));
  }

  const std::string syntax = doc.syntax;
  const std::string pixels = pixelHash(doc);
  uidMemo memo;
  const auto records = applyRules(doc, rules, memo, "single", baseName(source->path), source->path);
  if (!records) return refused(records.error());
  if (records->empty()) return refused("标签值没有变化，无需保存");
  const auto written = doc.bytes();
  if (!written) return refused(written.error());

  const auto target = singleFileDestination(source->path, request);
  if (!target) return refused(target.error());
  const std::string folderPath = parentFolder(*target);
  const auto folder = openFolder(folderPath);
  if (!folder) return refused("无法在保存目录创建文件，请检查写入权限");
  removeStaleTemporaries(*folder);
  auto staged = singleFileStage(*folder, folderPath, ".selvane-edit-*.partial", *written, 0600);
  if (!staged) return refused(staged.error());

  auto stagedBytes = std::make_shared<std::string>();
  if (const int err = staged->readBack(*stagedBytes)) {
    return refused(readerError(err));
  }
  const auto back = parseDocument(stagedBytes);
  if (!back) return refused(back.error());
  if (back->syntax != syntax || pixelHash(*back) != pixels) {
    return refused("传输语法或像素完整性校验失败，文件未保存");
  }
  for (const auto& record : *records) {
    const auto tag = parseTag(record["tag"].get<std::string>());
    const Tree& after = record["after"];
    const std::string expected = after.is_string() ? after.get<std::string>() : std::string();
    if (!tag || back->value(*tag) != trimTrailingBlanksAndNuls(expected))
      return refused("修改值回读验证失败，文件未保存");
  }
  auto listing = inspectContent(*stagedBytes);
  if (!listing) return refused(listing.error());

  SingleFileSaveResult result;
  result.Path = *target;
  result.ChangedTags = static_cast<std::int64_t>(records->size());
  result.Preview = std::move(*listing);
  std::optional<Error> unsynced;
  std::optional<Error> leftover;
  auto committed = commitStaged(request, *source, original, *folder, folderPath, *staged, result, unsynced, leftover);
  if (committed.error) return committed;
  auto checked = checkCommitted(std::move(result), *written, syntax, pixels);
  // Where another version or a copy is matters more than whether the new one reads back.
  if (leftover) checked.error = std::move(leftover);
  if (!checked.error && unsynced) checked.error = std::move(unsynced);
  return checked;
}

}  // namespace

int stagedFile::readBack(std::string& buffer) { return temp_.readBack(maxFileSize, buffer); }

Result<stagedFile> singleFileStage(const fileDescriptor& folder, const std::string& folderPath,
                                   std::string_view pattern, std::string_view bytes, mode_t mode) {
  auto temp = tempFile::create(folder, pattern);
  if (!temp) return fail("无法在保存目录创建文件，请检查写入权限");
  if (injected(fileStep::stageMode, joinPath(folderPath, temp->name())) != 0 || temp->setMode(mode) != 0) {
    return fail("无法设置保存文件权限");
  }
  if (temp->write(bytes) != 0) return fail("保存写入失败，原文件保持不变");
  if (temp->sync() != 0) return fail("保存同步失败，原文件保持不变");
  if (temp->close() != 0) return fail("保存关闭失败，原文件保持不变");
  return stagedFile(std::move(*temp), folderPath);
}

Result<singleFileOrigin> singleFileSource(const std::string& path) {
  if (selvane::base::trimAsciiWhitespace(path).empty() || !usablePath(path)) return fail("DICOM 文件路径无效");
  const auto absolute = absolutePath(path);
  if (!absolute) return fail("DICOM 文件路径无效");
  singleFileOrigin out;
  const int err = statusOf(*absolute, out.status);
  if (err != 0 && !goneOrReplaced(err)) return fail(std::string("无法检查 DICOM 文件：") + std::strerror(err));
  if (err != 0 || !S_ISREG(out.status.st_mode)) return fail("请选择可读取的普通 DICOM 文件；不支持直接编辑符号链接");
  auto real = resolved(*absolute);
  if (!real) return fail("DICOM 文件路径不可访问");
  out.path = std::move(*real);
  return out;
}

std::optional<Error> singleFileUnchanged(const std::string& path, const struct stat& earlier, const std::string& hash,
                                         const fileDescriptor* opened) {
  struct stat now {};
  if (const int err = statusOf(path, now)) return goneOrReplaced(err) ? Error{movedMessage} : statFailure(err);
  if (!S_ISREG(now.st_mode) || !sameFile(now, earlier)) return Error{movedMessage};
  fileDescriptor own;
  if (opened == nullptr) {
    own = openForReading(path, symlinks::refuse);
    if (!own) {
      if (goneOrReplaced(errno)) return Error{movedMessage};
      return readFailure(errno);
    }
    opened = &own;
  }
  struct stat held {};
  if (const int err = lookAtFile(opened->get(), path, held)) return statFailure(err);
  if (!S_ISREG(held.st_mode) || !sameFile(held, earlier)) return Error{movedMessage};
  const auto current = hashWhole(opened->get(), path);
  // A failing read is told as such: the file may well be unchanged, the disk is not.
  if (!current) return readFailure(current.error());
  if (*current != hash) return Error{changedMessage};
  return std::nullopt;
}

SingleFileEditSnapshot singleFileSnapshot(const std::string& path, const document& doc, std::string_view bytes) {
  SingleFileEditSnapshot snapshot;
  snapshot.Path = path;
  snapshot.SourceHash = hashBytes(bytes);
  snapshot.charset = doc.charset;
  snapshot.Fields.reserve(doc.elements.size());
  for (const element& e : doc.elements) {
    SingleFileEditField field;
    const auto info = tagInfo(e.tag);
    field.Tag = tagText(e.tag);
    field.Keyword = info.keyword;
    field.VR = e.vr;
    field.VM = tagVM(e.tag);
    field.Editable = editable(e.tag, e.vr) && e.vr == info.vr && info.keyword != "Unknown";
    if (!field.Editable) field.ReadOnlyReason = structuralReason;
    if (textVR(e.vr)) {
      auto shown = inspectDecodedTextValue(e.value, e.vr, doc.charset);
      field.Value = std::move(shown.text);
      // Saving a cut or summarised preview would overwrite the real value with it.
      if (shown.truncated || !shown.decoded) {
        field.Editable = false;
        field.ReadOnlyReason = partialReason;
      }
    }
    snapshot.Fields.push_back(std::move(field));
  }
  return snapshot;
}

Result<std::string> singleFileDestination(const std::string& source, const SingleFileSaveRequest& request) {
  const std::string& destination = request.DestinationPath;
  if (request.OverwriteSource && destination.empty()) return source;
  if (selvane::base::trimAsciiWhitespace(destination).empty()) return fail("请选择另存为文件路径");
  if (!usablePath(destination)) return fail("保存路径无效");
  const auto absolute = absolutePath(destination);
  if (!absolute) return fail("保存路径无效");
  const auto folder = resolved(parentFolder(*absolute));
  if (!folder) return fail("保存目录不存在或不可访问");
  const std::string candidate = joinPath(*folder, baseName(*absolute));
  if (request.OverwriteSource) {
    if (candidate != source) return fail("直接保存仅允许替换当前文件，请使用另存为保存到其他路径");
    return source;
  }
  if (candidate == source) return fail("另存为不能覆盖当前文件，请选择新的文件名或明确选择直接保存");
  struct stat st {};
  if (::lstat(candidate.c_str(), &st) == 0 || errno != ENOENT) {
    return fail("另存为目标已经存在或不可访问，请选择新的文件名");
  }
  return candidate;
}

Result<SingleFileEditSnapshot> OpenSingleFileEdit(const std::string& path) {
  try {
    const auto source = singleFileSource(path);
    if (!source) return std::unexpected(source.error());
    const auto read = readDocument(source->path);
    if (!read.doc) return std::unexpected(read.doc.error());
    const std::string hash = hashBytes(*read.bytes);
    if (auto changed = singleFileUnchanged(source->path, source->status, hash)) return std::unexpected(*changed);
    return singleFileSnapshot(source->path, *read.doc, *read.bytes);
  } catch (const std::exception&) {
    return fail("无法打开 DICOM 文件进行编辑");
  }
}

std::optional<Error> ValidateSingleFileValue(const SingleFileEditSnapshot& snapshot, const std::string& tag,
                                             const std::string& value) {
  if (snapshot.Path.empty() && snapshot.SourceHash.empty()) return Error{"请重新打开 DICOM 文件后编辑"};
  const auto parsed = parseTag(tag);
  if (!parsed) return Error{"标签格式无效"};
  const std::string text = tagText(*parsed);
  const SingleFileEditField* field = nullptr;
  for (const auto& f : snapshot.Fields) {
    if (f.Tag == text) {
      field = &f;
      break;
    }
  }
  if (field == nullptr) return Error{"此文件中不存在该标签，单文件编辑不能新增标签"};
  if (!field->Editable) return Error{field->ReadOnlyReason};
  Rule rule;
  rule.TargetTag = text;
  rule.Action = "set";
  rule.Value = value;
  rule.VR = field->VR;
  if (auto refusal = Validate(rule)) return refusal;
  if (snapshot.charset == "ISO_IR 192") return std::nullopt;
  // Any byte above 0x7F is part of a non-ASCII character or of bytes that are not UTF-8 at all.
  for (const char c : value) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return Error{"当前字符集不支持写入非 ASCII 值；中文修改需要 ISO_IR 192 UTF-8 文件"};
    }
  }
  return std::nullopt;
}

SingleFileSaveOutcome SaveSingleFile(const SingleFileSaveRequest& request) {
  const std::lock_guard lock(singleFileSaveMutex);
  try {
    return save(request);
  } catch (const std::exception&) {
    // Only before the commit: the check after it answers its own errors.
    return refused("保存失败，原文件保持不变");
  }
}

}  // namespace dicomcore
