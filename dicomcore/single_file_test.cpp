/*
 * Tests for opening one DICOM file for editing, checking a typed value against its snapshot, and
 * saving, either as a new copy or in place behind a backup. Most tests build a source in a fresh
 * tempFolder, often through scenario, and call OpenSingleFileEdit, ValidateSingleFileValue or
 * SaveSingleFile. They then compare the folder's full recursive listing, the source bytes and its
 * permission with what must remain. Failures and races come from a seamScope callback, which
 * receives each file step with the name it works on and answers 0 or an errno for that step. Some
 * tests fork so that a save can be killed partway while the parent inspects what it left.
 */
#include "single_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "tags.h"
#include "testing/batch_files.h"
#include "testing/dicom_builder.h"
#include "testing/fault_seam.h"
#include "testing/outcome.h"
#include "testing/stale_temporaries.h"
#include "testing/test_files.h"
#include "values.h"

namespace {

using namespace dicomcore;
using namespace dicomtest;
namespace fs = std::filesystem;

// The engine's exact user-facing answers; every comparison below is on the whole string, so a
// change of wording in the engine must be made here too.
constexpr const char* movedText = "原文件已移动、替换或变成链接，请重新打开后编辑；未保存";
constexpr const char* changedText = "原文件已改变，请重新打开 Tag 预览后再编辑；未保存";
constexpr const char* staleText = "文件已被修改，请重新打开 Tag 预览后再编辑；未保存任何更改";
constexpr const char* structuralText = "只读：仅支持已有的顶层标准文本标签；序列、数值、像素和结构标签不可修改";
constexpr const char* partialText = "只读：原值过长或无法完整解码，请勿用截断的预览值覆盖文件";
constexpr const char* charsetText = "当前字符集不支持写入非 ASCII 值；中文修改需要 ISO_IR 192 UTF-8 文件";
constexpr const char* linkText = "请选择可读取的普通 DICOM 文件；不支持直接编辑符号链接";
constexpr const char* existsText = "另存为目标已经存在或不可访问，请选择新的文件名";
constexpr const char* ontoSourceText = "另存为不能覆盖当前文件，请选择新的文件名或明确选择直接保存";
constexpr const char* backupFolderText = "原件备份目录不可用或为符号链接，未覆盖文件";
constexpr const char* backupText = "无法创建原件备份，未覆盖文件";
// Answered together with a result, after the commit, when the saved file does not read back as
// what was staged.
constexpr const char* integrityText =
    "文件已保存，但保存后的完整性回读未通过；请检查保存位置，直接保存的原件备份已保留";

// Every entry below the folder, relative, folders marked with a trailing "/".
std::set<std::string> contents(const std::string& folder) {
  // The set is sorted, so two listings compare equal only when every entry matches, and a single
  // stray temporary fails the comparison.
  std::set<std::string> out;
  // recursive_directory_iterator does not descend through directory links by default, so a linked
  // folder is listed but its contents are not.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    // is_directory follows a link, so without the is_symlink test a link to a folder would get the
    // "/" and be indistinguishable from a real folder.
    if (entry.is_directory() && !entry.is_symlink()) name += "/";
    out.insert(name);
  }
  return out;
}

// lstat looks at the entry itself, so a link reports its own mode rather than its target's.
unsigned permissions(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // The 07777 mask drops the file-type bits: a regular file with mode 0100644 gives 0644.
  return st.st_mode & 07777;
}

// The engine reports resolved paths, so expected paths are built through this; it throws when the
// path does not exist.
std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// Linear search by the tag's string form as the snapshot stores it, such as "00100010"; null when
// the file has no such top-level element.
const SingleFileEditField* fieldOf(const SingleFileEditSnapshot& s, const std::string& tag) {
  for (const auto& f : s.Fields) {
    if (f.Tag == tag) return &f;
  }
  return nullptr;
}

// A parse failure is recorded as a test failure and an empty document is returned, so later checks
// fail on values instead of crashing.
document parsed(const std::string& path) {
  auto read = readDocument(path);
  EXPECT_TRUE(read.doc.has_value()) << path;
  return read.doc ? std::move(*read.doc) : document{};
}

// Rewrites a file in place: same inode, other bytes.
void rewrite(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One source file "a.dcm" (permission 0644) in a fresh folder, and requests against it.
struct scenario {
  // Members initialise in declaration order: dir, then original, then source, which is written
  // into dir.
  tempFolder dir;
  std::string original = sampleDicom();
  std::string source = dir.write("a.dcm", original);

  // 0644 differs from the 0600 that a save-as copy gets, so the tests can tell a kept permission
  // from a new one.
  scenario() { ::chmod(source.c_str(), 0644); }

  // The hash is taken of the original bytes, so a request built before the source is rewritten
  // carries a stale hash.
  SingleFileSaveRequest saveAs(std::map<std::string, std::string> values, const std::string& destination) const {
    return SingleFileSaveRequest{source, hashBytes(original), std::move(values), destination, false};
  }
  // An empty destination with the in-place flag set: the save replaces the source itself.
  SingleFileSaveRequest inPlace(std::map<std::string, std::string> values) const {
    return SingleFileSaveRequest{source, hashBytes(original), std::move(values), "", true};
  }
};

// A single edit of PatientName, so a successful save reports ChangedTags of 1.
const std::map<std::string, std::string> newName{{"00100010", "NEW^NAME"}};

// ---- opening ----

TEST(SingleFileOpen, SnapshotDescribesEveryTopLevelElement) {
  // The file mixes editable text, a UID, a US number and a sequence, so the snapshot shows both
  // editable and read-only fields.
  tempFolder dir;
  const std::string bytes =
      fileBuilder()
          .text(charsetTag, "CS", "ISO_IR 192")
          .text(0x00080018, "UI", "1.2.3.4")
          .text(0x00100010, "PN", "王^小明")
          .text(0x00100020, "LO", "A1")
          .us(rowsTag, 4)
          .add(sequence(0x00081115, {item(explicitElement(0x00081150, "UI", padded("1.2", "UI")))}))
          .build();
  dir.write("real/a.dcm", bytes);
  // A link to the folder, not the file: opening through it is accepted, whereas a link at the file
  // itself is refused in RefusesPathsThatAreNotPlainFiles.
  fs::create_directory_symlink(dir.file("real"), dir.file("via"));

  // Reached through a linked folder: accepted, and the snapshot names the resolved file.
  const auto snap = OpenSingleFileEdit(dir.file("via/a.dcm"));
  ASSERT_TRUE(snap) << snap.error().message;
  EXPECT_EQ(snap->Path, canonical(dir.file("real/a.dcm")));
  EXPECT_EQ(snap->SourceHash, hashBytes(bytes));
  EXPECT_EQ(snap->charset, "ISO_IR 192");
  // The field count equals the parsed element count, so read-only elements are listed as well as
  // editable ones.
  ASSERT_EQ(snap->Fields.size(), parsed(snap->Path).elements.size());

  const auto* name = fieldOf(*snap, "00100010");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Keyword, "PatientName");
  EXPECT_EQ(name->VR, "PN");
  EXPECT_EQ(name->VM, "1");
  EXPECT_EQ(name->Value, "王^小明");
  EXPECT_TRUE(name->Editable);
  EXPECT_EQ(name->ReadOnlyReason, "");

  struct readOnly {
    const char* tag;
    const char* value;
  };
  // The character set, the UID, the numeric rows value and the sequence are all structural; the
  // number and the sequence show an empty Value.
  for (const readOnly& r : {readOnly{"00080005", "ISO_IR 192"}, readOnly{"00080018", "1.2.3.4"},
                            readOnly{"00280010", ""}, readOnly{"00081115", ""}}) {
    SCOPED_TRACE(r.tag);
    const auto* f = fieldOf(*snap, r.tag);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->Editable);
    EXPECT_EQ(f->ReadOnlyReason, structuralText);
    EXPECT_EQ(f->Value, r.value);
  }
}

TEST(SingleFileOpen, ReadOnlyReasons) {
  constexpr tagNumber unknownTag = 0x00101234;
  // Confirms that the tag really has no dictionary entry, so the "unknown tag" row exercises that
  // branch and not a known one.
  ASSERT_EQ(tagInfo(unknownTag).keyword, "Unknown");
  struct caseRow {
    const char* name;
    std::string file;
    const char* tag;
    const char* reason;
  };
  // 16385 characters is one past 16384; at that length the value is treated as not fully shown in
  // the preview and so is marked partial.
  const std::vector<caseRow> cases = {
      {"name stored as LO", fileBuilder().text(0x00100010, "LO", "DOE").build(), "00100010", structuralText},
      {"unknown tag", fileBuilder().text(unknownTag, "LO", "X").build(), "00101234", structuralText},
      {"longer than the preview", fileBuilder().text(0x00204000, "LT", std::string(16385, 'a')).build(), "00204000",
       partialText},
      {"not UTF-8 in a UTF-8 file",
       fileBuilder().text(charsetTag, "CS", "ISO_IR 192").text(0x00081030, "LO", "\xff\xfe").build(), "00081030",
       partialText},
      // Both reasons apply; the partial value wins.
      {"long value stored as LT", fileBuilder().text(0x00100010, "LT", std::string(16385, 'b')).build(), "00100010",
       partialText},
  };
  // Each case gets its own folder, so the same file name "f.dcm" never collides between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempFolder dir;
    const auto snap = OpenSingleFileEdit(dir.write("f.dcm", c.file));
    ASSERT_TRUE(snap) << snap.error().message;
    const auto* f = fieldOf(*snap, c.tag);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->Editable);
    EXPECT_EQ(f->ReadOnlyReason, c.reason);
    // The value check gives the same reason as the snapshot, whatever value is typed.
    EXPECT_EQ(messageOf(ValidateSingleFileValue(*snap, c.tag, "X")), c.reason);
  }
}

// An implicit file's private creator reads as LO text, stays read-only, and a save writes it back
// byte for byte as it was read.
TEST(SingleFileSave, APrivateCreatorOfAnImplicitFileIsShownAsTextAndKeptAsRead) {
  tempFolder dir;
  // A private creator element in the implicit encoding; with no VR in the file, the snapshot still
  // shows it as LO text.
  const std::string creator = implicitElement(0x00090010, "GEMS_IDEN_01");
  fileBuilder b(implicitLE);
  b.text(0x00080018, "UI", "1.2.3.4")
      .add(creator)
      .add(implicitElement(0x00091001, "CT01"))
      .text(0x00100010, "PN", "DOE");
  const std::string source = dir.write("a.dcm", b.build());
  const auto snap = OpenSingleFileEdit(source);
  ASSERT_TRUE(snap) << snap.error().message;
  const auto* f = fieldOf(*snap, "00090010");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->VR, "LO");
  EXPECT_EQ(f->Value, "GEMS_IDEN_01");
  EXPECT_FALSE(f->Editable);
  EXPECT_EQ(f->ReadOnlyReason, structuralText);
  // The private data element after it has no dictionary entry and reads as UN.
  EXPECT_EQ(fieldOf(*snap, "00091001")->VR, "UN");

  // Saves a copy with a PatientName edit, to show that an unrelated private element survives a
  // rewrite of the file.
  const auto outcome = SaveSingleFile({source, snap->SourceHash, newName, dir.file("b.dcm"), false});
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  const std::string saved = readAll(dir.file("b.dcm"));
  // The creator and the element after it appear together, byte for byte as built, in the saved
  // file.
  EXPECT_NE(saved.find(creator + implicitElement(0x00091001, "CT01")), std::string::npos);
  // "LO" followed by the byte 0x0C, the creator value's length of 12, would be an explicit header
  // for that value; it must not appear.
  EXPECT_EQ(saved.find("LO\x0C"), std::string::npos) << "no explicit header was written";
}

TEST(SingleFileOpen, RefusesPathsThatAreNotPlainFiles) {
  tempFolder dir;
  const std::string file = dir.write("a.dcm", sampleDicom());
  fs::create_symlink(file, dir.file("link.dcm"));
  dir.mkdir("folder.dcm");
  ASSERT_EQ(::mkfifo(dir.file("pipe.dcm").c_str(), 0600), 0);
  // Content that does not parse, so the expected message is the parser's own error for this file.
  dir.write("text.dcm", "not dicom at all");

  struct caseRow {
    std::string path;
    std::string message;
  };
  // An empty, blank or NUL-containing path fails before any look at the disk; a link, a missing
  // name, a folder and a pipe all get linkText.
  const std::vector<caseRow> cases = {
      {"", "DICOM 文件路径无效"},
      {"   ", "DICOM 文件路径无效"},
      {std::string("a\0b", 3), "DICOM 文件路径无效"},
      {dir.file("link.dcm"), linkText},
      {dir.file("missing.dcm"), linkText},
      {dir.file("folder.dcm"), linkText},
      {dir.file("pipe.dcm"), linkText},
      {dir.file("text.dcm"), readDocument(dir.file("text.dcm")).doc.error().message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto snap = OpenSingleFileEdit(c.path);
    ASSERT_FALSE(snap);
    EXPECT_EQ(snap.error().message, c.message);
  }
}

TEST(SingleFileOpen, ChangeCheckTellsReplacedFromRewritten) {
  scenario s;
  // singleFileSource gives the resolved path and the status of the name as given; these are the
  // "earlier" values the later checks compare against.
  const auto origin = singleFileSource(s.source);
  ASSERT_TRUE(origin);
  const std::string hash = hashBytes(s.original);
  // Untouched: an empty message means the check returned nothing.
  EXPECT_EQ(messageOf(singleFileUnchanged(origin->path, origin->status, hash)), "");

  rewrite(s.source, sampleDicom(sampleSpec().withPatient("OTHER")));
  // Same inode with different bytes: the hash differs, so the answer is changedText.
  EXPECT_EQ(messageOf(singleFileUnchanged(origin->path, origin->status, hash)), changedText);

  // Same name and same bytes, but another file.
  s.dir.write("b.dcm", s.original);
  // A new inode under the old name with identical bytes: the device and inode differ, so the
  // answer is movedText despite the hash matching.
  fs::rename(s.dir.file("b.dcm"), s.source);
  EXPECT_EQ(messageOf(singleFileUnchanged(origin->path, origin->status, hash)), movedText);

  fs::remove(s.source);
  // The status is taken without following the final link, so a link now standing at the name is
  // also movedText.
  fs::create_symlink(s.dir.file("elsewhere.dcm"), s.source);
  EXPECT_EQ(messageOf(singleFileUnchanged(origin->path, origin->status, hash)), movedText);
}

// ---- value check ----

TEST(SingleFileValue, ChecksInOrder) {
  tempFolder dir;
  const auto snap = OpenSingleFileEdit(dir.write("a.dcm", sampleDicom()));
  ASSERT_TRUE(snap);
  // The expected VM message is taken from the dictionary check itself, so the test follows its
  // wording; a backslash separates values and PN here allows one.
  const std::string vmError = messageOf(validateValue(0x00100010, "PN", "A\\B"));
  // A non-empty message proves the VM row below really expects a refusal.
  ASSERT_NE(vmError, "");

  struct caseRow {
    std::string tag, value, message;
  };
  // Rows follow the order of the checks: tag syntax, presence in the file, read-only, dictionary
  // value check, then character set. Any of the four notations of 0010,0010 is accepted.
  const std::vector<caseRow> cases = {
      {"00100010", "NEW^NAME", ""},
      {"(0010,0010)", "NEW^NAME", ""},
      {"0010,0010", "NEW^NAME", ""},
      {"( 0010 , 0010 )", "NEW^NAME", ""},
      {"0010-0010", "X", "标签格式无效"},
      {"0010001", "X", "标签格式无效"},
      {"00100030", "20200101", "此文件中不存在该标签，单文件编辑不能新增标签"},
      {"00080018", "1.2.3", structuralText},
      {"7FE00010", "X", structuralText},
      {"00100010", "A\\B", vmError},
      {"00100010", "张三", charsetText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag + " " + c.value);
    EXPECT_EQ(messageOf(ValidateSingleFileValue(*snap, c.tag, c.value)), c.message);
  }
  // A default snapshot has no file behind it and is refused before the tag is looked at.
  EXPECT_EQ(messageOf(ValidateSingleFileValue(SingleFileEditSnapshot{}, "00100010", "X")),
            "请重新打开 DICOM 文件后编辑");
}

TEST(SingleFileValue, NonAsciiOnlyInUtf8Files) {
  struct caseRow {
    std::string charset, value, message;
  };
  // The backslash row shows that a value passing the character-set test still reaches the
  // dictionary checks.
  const std::string vmError = messageOf(validateValue(0x00100010, "PN", "张\\三"));
  const std::vector<caseRow> cases = {
      {"", "张三", charsetText},
      {"ISO_IR 100", "张三", charsetText},
      {"ISO_IR 100", "M\xc3\xbcller", charsetText},
      {"GB18030", "张三", charsetText},
      {"", "\xff", messageOf(validateValue(0x00100010, "PN", "\xff"))},  // refused before the character set
      {"", "PLAIN^ASCII", ""},
      {"ISO_IR 192", "张三", ""},
      {"ISO_IR 192", "张\\三", vmError},  // reaches the value checks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset + " " + c.value);
    tempFolder dir;
    // Each row writes the sample file under its own character set, with an empty one meaning none
    // declared.
    const auto snap = OpenSingleFileEdit(dir.write("a.dcm", sampleDicom(sampleSpec().withCharset(c.charset))));
    ASSERT_TRUE(snap) << snap.error().message;
    EXPECT_EQ(messageOf(ValidateSingleFileValue(*snap, "00100010", c.value)), c.message);
  }
}

// ---- saving ----

TEST(SingleFileSave, SaveAsWritesAVerifiedPrivateCopy) {
  scenario s;
  // Two tags in different notations make ChangedTags 2.
  const auto outcome =
      SaveSingleFile(s.saveAs({{"(0010,0010)", "NEW^NAME"}, {"00081030", "CHEST"}}, s.dir.file("a-edited.dcm")));
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  ASSERT_TRUE(outcome.result);
  const auto& r = *outcome.result;
  const std::string target = canonical(s.dir.file("a-edited.dcm"));
  EXPECT_EQ(r.Path, target);
  // A save-as never makes a backup, so BackupPath stays empty.
  EXPECT_EQ(r.BackupPath, "");
  EXPECT_EQ(r.ChangedTags, 2);
  ASSERT_TRUE(r.Preview);
  EXPECT_EQ(r.Preview->Path, target);

  EXPECT_EQ(readAll(s.source), s.original);
  // Only the source and the new copy are in the folder: no staged temporary or backup folder is
  // left.
  EXPECT_EQ(contents(s.dir.path()), (std::set<std::string>{"a.dcm", "a-edited.dcm"}));
  // The copy is private at 0600 whatever the source's permission is.
  EXPECT_EQ(permissions(target), 0600u);
  const document saved = parsed(target);
  const document before = parsed(s.source);
  EXPECT_EQ(saved.value(0x00100010), "NEW^NAME");
  EXPECT_EQ(saved.value(0x00081030), "CHEST");
  // An unedited value and the pixel data are carried over unchanged.
  EXPECT_EQ(saved.value(0x00100020), "A12B3");
  EXPECT_EQ(pixelHash(saved), pixelHash(before));
  bool listed = false;
  // The returned preview is read from the saved file and lists the new name.
  for (const auto& row : r.Preview->Rows) listed = listed || (row.Tag == "00100010" && row.Value == "NEW^NAME");
  EXPECT_TRUE(listed);
}

TEST(SingleFileSave, InPlaceKeepsPermissionAndABackupPerSave) {
  scenario s;
  const std::string first = s.original;
  auto outcome = SaveSingleFile(s.inPlace(newName));
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  const std::string path = canonical(s.source);
  EXPECT_EQ(outcome.result->Path, path);
  EXPECT_EQ(outcome.result->ChangedTags, 1);
  const std::string firstBackup = outcome.result->BackupPath;
  const std::string second = readAll(s.source);
  // After the first save the file holds the edit; its bytes become the "second" version for the
  // next request.
  EXPECT_EQ(parsed(s.source).value(0x00100010), "NEW^NAME");

  // The destination may name the source itself.
  SingleFileSaveRequest again{s.source, hashBytes(second), {{"00100010", "THIRD^NAME"}}, s.source, true};
  outcome = SaveSingleFile(again);
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  const std::string secondBackup = outcome.result->BackupPath;
  EXPECT_EQ(parsed(s.source).value(0x00100010), "THIRD^NAME");

  // In place keeps the source's 0644; the backup folder is 0700 and each backup is 0600.
  EXPECT_EQ(permissions(s.source), 0644u);
  EXPECT_EQ(permissions(s.dir.file(".selvane-backups")), 0700u);
  // Each save makes its own backup, so the second does not overwrite the first.
  ASSERT_NE(firstBackup, secondBackup);
  // Each backup holds the bytes the file had just before that save.
  for (const auto& [backup, bytes] : {std::pair{firstBackup, first}, std::pair{secondBackup, second}}) {
    EXPECT_EQ(fs::path(backup).parent_path(), fs::path(s.dir.file(".selvane-backups")));
    EXPECT_TRUE(baseName(backup).starts_with("original-") && backup.ends_with(".dcm.bak")) << backup;
    EXPECT_EQ(readAll(backup), bytes);
    EXPECT_EQ(permissions(backup), 0600u);
  }
  EXPECT_EQ(contents(s.dir.path()),
            (std::set<std::string>{"a.dcm", ".selvane-backups/", ".selvane-backups/" + baseName(firstBackup),
                                   ".selvane-backups/" + baseName(secondBackup)}));
}

// A kill while the backup is copied must not leave a truncated "original-*.dcm.bak": the backup
// is complete and synced before it has that name.
TEST(SingleFileSave, TheBackupHasItsNameOnlyOnceComplete) {
  // Runs once where the hook accepts unnamed files and once where it answers EOPNOTSUPP, forcing a
  // named temporary.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    scenario s;
    std::vector<std::set<std::string>> seen;
    seamScope files([&](fileStep step, const std::string& name) {
      // Answering the unnamed step chooses which way the backup is written.
      if (step == fileStep::unnamed) return unnamed ? 0 : EOPNOTSUPP;
      if (name.starts_with(".selvane-backup-") &&
          (step == fileStep::write || step == fileStep::sync || step == fileStep::close)) {
        // Records the backup folder's listing at each write, sync and close of the backup
        // temporary.
        seen.push_back(contents(s.dir.file(".selvane-backups")));
      }
      return 0;
    });
    const auto outcome = SaveSingleFile(s.inPlace(newName));
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    // Three snapshots: one each for write, sync and close of the backup temporary.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& names : seen) {
      if (unnamed) {
        // With unnamed files nothing is visible in the backup folder until the backup gets its
        // final name.
        EXPECT_TRUE(names.empty());
      } else {
        ASSERT_EQ(names.size(), 1u);
        // Otherwise the only entry is the engine's temporary name, never an "original-" name.
        EXPECT_TRUE(engineTemporary(*names.begin())) << *names.begin();
      }
    }
    const std::string backupName = baseName(outcome.result->BackupPath);
    // After the save only the finished backup is in the folder.
    EXPECT_EQ(contents(s.dir.file(".selvane-backups")), std::set<std::string>{backupName});
    EXPECT_EQ(readAll(outcome.result->BackupPath), s.original);
    EXPECT_EQ(permissions(outcome.result->BackupPath), 0600u);
  }
}

TEST(SingleFileSave, RefusalsWriteNothing) {
  using setup = std::function<SingleFileSaveRequest(scenario&)>;
  struct caseRow {
    const char* name;
    setup make;
    std::string message;
  };
  // Each case builds its request against a fresh scenario, with any planted files made by the
  // setup itself.
  const std::vector<caseRow> cases = {
      {"empty hash",
       [](scenario& s) {
         auto r = s.inPlace(newName);
         // An empty hash matches no content and is refused as staleText.
         r.SourceHash.clear();
         return r;
       },
       staleText},
      {"hash of an earlier version",
       [](scenario& s) {
         auto r = s.inPlace(newName);
         // The request keeps the original's hash while the file now differs, which is refused as
         // staleText before anything is written.
         rewrite(s.source, sampleDicom(sampleSpec().withPatient("LATER")));
         return r;
       },
       staleText},
      {"no values", [](scenario& s) { return s.inPlace({}); }, "没有需要保存的修改"},
      {"one tag in two notations",
       [](scenario& s) {
         // Different strings in the map but the same tag: counted as a duplicate.
         return s.inPlace({{"00100010", "A"}, {"(0010,0010)", "B"}});
       },
       "修改列表包含重复标签"},
      {"every value as it is",
       [](scenario& s) {
         // These are the sample's current values, so nothing would change.
         return s.inPlace({{"00100010", "DOE^JOHN"}, {"00100020", "A12B3"}});
       },
       "标签值没有变化，无需保存"},
      {"value the character set refuses",
       [](scenario& s) {
         return s.inPlace({{"00100010", "张三"}});
       },
       charsetText},
      {"value the dictionary refuses",
       [](scenario& s) {
         return s.inPlace({{"00100010", "A\\B"}});
       },
       messageOf(validateValue(0x00100010, "PN", "A\\B"))},
      {"tag the file lacks",
       [](scenario& s) {
         return s.inPlace({{"00100030", "20200101"}});
       },
       "此文件中不存在该标签，单文件编辑不能新增标签"},
      {"read-only tag",
       [](scenario& s) {
         return s.inPlace({{"00080018", "1.2.3"}});
       },
       structuralText},
      {"source is a link",
       [](scenario& s) {
         fs::create_symlink(s.source, s.dir.file("link.dcm"));
         auto r = s.inPlace(newName);
         r.SourcePath = s.dir.file("link.dcm");
         return r;
       },
       linkText},
      {"save as onto an existing file",
       [](scenario& s) {
         s.dir.write("b.dcm", "keep me");
         // An existing name is never replaced by a save-as, and a dangling link or a folder at the
         // name counts as existing.
         return s.saveAs(newName, s.dir.file("b.dcm"));
       },
       existsText},
      {"save as onto a dangling link",
       [](scenario& s) {
         fs::create_symlink(s.dir.file("nowhere.dcm"), s.dir.file("b.dcm"));
         return s.saveAs(newName, s.dir.file("b.dcm"));
       },
       existsText},
      {"save as onto a folder",
       [](scenario& s) {
         s.dir.mkdir("b.dcm");
         return s.saveAs(newName, s.dir.file("b.dcm"));
       },
       existsText},
      {"save as onto the source", [](scenario& s) { return s.saveAs(newName, s.source); }, ontoSourceText},
      {"save as onto the source through a linked folder",
       [](scenario& s) {
         fs::create_directory_symlink(s.dir.path(), s.dir.file("via"));
         // The destination is compared resolved, so reaching the source through a linked folder is
         // still the source.
         return s.saveAs(newName, s.dir.file("via/a.dcm"));
       },
       ontoSourceText},
      {"save as without a path", [](scenario& s) { return s.saveAs(newName, " "); }, "请选择另存为文件路径"},
      {"save as into a missing folder", [](scenario& s) { return s.saveAs(newName, s.dir.file("no/b.dcm")); },
       "保存目录不存在或不可访问"},
      {"in place with a blank destination",
       [](scenario& s) {
         auto r = s.inPlace(newName);
         // An empty destination is allowed in place, but a blank one is taken as a missing path.
         r.DestinationPath = "  ";
         return r;
       },
       "请选择另存为文件路径"},
      {"in place naming another file",
       [](scenario& s) {
         auto r = s.inPlace(newName);
         r.DestinationPath = s.dir.file("b.dcm");
         return r;
       },
       "直接保存仅允许替换当前文件，请使用另存为保存到其他路径"},
      {"backup folder is a file",
       [](scenario& s) {
         // A plain file or a link where the backup folder should be is refused before anything is
         // written.
         s.dir.write(".selvane-backups", "");
         return s.inPlace(newName);
       },
       backupFolderText},
      {"backup folder is a link",
       [](scenario& s) {
         s.dir.mkdir("elsewhere");
         fs::create_directory_symlink(s.dir.file("elsewhere"), s.dir.file(".selvane-backups"));
         return s.inPlace(newName);
       },
       backupFolderText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario s;
    const auto request = c.make(s);
    // The listing and the bytes are taken after the setup, so anything the setup planted is part
    // of what must remain.
    const auto before = contents(s.dir.path());
    const std::string bytes = readAll(s.source);
    const auto outcome = SaveSingleFile(request);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), c.message);
    EXPECT_EQ(contents(s.dir.path()), before);
    EXPECT_EQ(readAll(s.source), bytes);
    // A refusal also leaves the permission untouched.
    EXPECT_EQ(permissions(s.source), 0644u);
  }
}

// A failure at one step of a save, and what must be left on disk afterwards.
struct faultCase {
  const char* name;
  bool inPlace;
  fileStep at;
  const char* where;  // part of the file name or path the step works on
  const char* message;
  // Whether the backup folder exists afterwards: a failure before it is made leaves none, and any
  // later failure leaves it but empty.
  bool backupFolderLeft;
};

// gtest prints the parameter with this instead of its raw bytes.
void PrintTo(const faultCase& c, std::ostream* os) { *os << c.name; }

class SingleFileSaveFault : public testing::TestWithParam<faultCase> {};

TEST_P(SingleFileSaveFault, LeavesOnlyTheUntouchedSource) {
  const faultCase& c = GetParam();
  scenario s;
  const std::string where = c.where;
  // Fails only the matching step on a name containing `where`, with EIO; every other step
  // succeeds.
  seamScope seam([&](fileStep step, const std::string& name) {
    return c.at == step && name.find(where) != std::string::npos ? EIO : 0;
  });
  const auto outcome = SaveSingleFile(c.inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(messageOf(outcome.error), c.message);
  // Whatever was written before the failure is removed: only the source, and possibly an empty
  // backup folder, remain.
  std::set<std::string> expected{"a.dcm"};
  if (c.backupFolderLeft) expected.insert(".selvane-backups/");
  EXPECT_EQ(contents(s.dir.path()), expected);
  EXPECT_EQ(readAll(s.source), s.original);
  EXPECT_EQ(permissions(s.source), 0644u);
}

// Name prefixes: staged edit, backup temporary, and finished backup.
constexpr const char* staged = ".selvane-edit-";
constexpr const char* backupTemp = ".selvane-backup-";
constexpr const char* backup = "original-";

INSTANTIATE_TEST_SUITE_P(
    EverySaveStep, SingleFileSaveFault,
    testing::Values(
        faultCase{"copyCreate", false, fileStep::create, staged, "无法在保存目录创建文件，请检查写入权限", false},
        faultCase{"copyMode", false, fileStep::stageMode, staged, "无法设置保存文件权限", false},
        faultCase{"copyWrite", false, fileStep::write, staged, "保存写入失败，原文件保持不变", false},
        faultCase{"copySync", false, fileStep::sync, staged, "保存同步失败，原文件保持不变", false},
        faultCase{"copyClose", false, fileStep::close, staged, "保存关闭失败，原文件保持不变", false},
        faultCase{"copyLink", false, fileStep::commit, "a-edited.dcm", "无法安全另存为：Input/output error；未保存",
                  false},
        faultCase{"inPlaceStage", true, fileStep::write, staged, "保存写入失败，原文件保持不变", false},
        faultCase{"backupFolder", true, fileStep::makeFolder, ".selvane-backups", "无法创建原件备份目录，未覆盖文件",
                  false},
        faultCase{"backupCreate", true, fileStep::create, backupTemp, backupText, true},
        faultCase{"backupMode", true, fileStep::stageMode, backupTemp, backupText, true},
        faultCase{"backupWrite", true, fileStep::write, backupTemp, backupText, true},
        faultCase{"backupSync", true, fileStep::sync, backupTemp, backupText, true},
        faultCase{"backupClose", true, fileStep::close, backupTemp, backupText, true},
        faultCase{"backupLink", true, fileStep::link, backup, "无法创建原件备份：Input/output error；未覆盖文件", true},
        faultCase{"backupFolderSync", true, fileStep::backupSync, ".selvane-backups", backupText, true},
        faultCase{"backupReadBack", true, fileStep::backupReadBack, backup, "原件备份校验失败，未覆盖文件", true},
        faultCase{"keepMode", true, fileStep::keepMode, staged, "无法保留原文件权限，未覆盖文件", true},
        faultCase{"rename", true, fileStep::commit, "a.dcm", "无法安全替换原文件：Input/output error；未覆盖文件",
                  true}),
    [](const testing::TestParamInfo<faultCase>& param) { return std::string(param.param.name); });

// A failed replacing rename asks the user to close another program only when the file is busy, and
// a failed save-as link names a conflict only for an existing name; otherwise each says what the
// system said. The file and its permission stay as they were.
TEST(SingleFileSave, ACommitThatFailsIsToldByItsCause) {
  // EBUSY and ETXTBSY in place ask to close the other program; EEXIST means a conflict only for a
  // save-as, and in place it is reported by its system text.
  const struct {
    bool inPlace;
    int err;
    const char* message;
  } rows[] = {
      {true, EBUSY, "无法安全替换原文件，请关闭占用此文件的程序后重试"},
      {true, ETXTBSY, "无法安全替换原文件，请关闭占用此文件的程序后重试"},
      {true, EIO, "无法安全替换原文件：Input/output error；未覆盖文件"},
      {true, ENOSPC, "无法安全替换原文件：No space left on device；未覆盖文件"},
      {true, EEXIST, "无法安全替换原文件：File exists；未覆盖文件"},
      {true, EROFS, "无法安全替换原文件：Read-only file system；未覆盖文件"},
      {false, EEXIST, "无法安全另存为：目标可能已存在，或文件系统不支持安全写入"},
      {false, ENOSPC, "无法安全另存为：No space left on device；未保存"},
      {false, EROFS, "无法安全另存为：Read-only file system；未保存"},
      {false, EMLINK, "无法安全另存为：Too many links；未保存"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.inPlace ? "in place, " : "save as, ") + std::strerror(r.err));
    scenario s;
    // Fails the commit step whatever name it works on.
    seamScope seam([&](fileStep step, const std::string&) { return step == fileStep::commit ? r.err : 0; });
    const auto outcome = SaveSingleFile(r.inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), r.message);
    std::set<std::string> expected{"a.dcm"};
    // After a failed in-place commit the backup folder stays, but the backup made for this save is
    // gone.
    if (r.inPlace) expected.insert(".selvane-backups/");
    EXPECT_EQ(contents(s.dir.path()), expected);
    EXPECT_EQ(readAll(s.source), s.original);
    EXPECT_EQ(permissions(s.source), 0644u);
  }
}

// Another program acting between the verification of the staged file and the commit.
TEST(SingleFileSave, SourceRewrittenBeforeTheCommitIsLeftAsTheOtherWriterMadeIt) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "save as");
    scenario s;
    const std::string theirs = sampleDicom(sampleSpec().withPatient("THEIRS"));
    // The verified step comes after the staged file has been checked and before the commit.
    seamScope seam([&](fileStep step, const std::string&) {
      // Another writer rewrites the source in that gap; the engine must notice it and leave their
      // version.
      if (step == fileStep::verified) rewrite(s.source, theirs);
      return 0;
    });
    const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), changedText);
    EXPECT_EQ(readAll(s.source), theirs);
    std::set<std::string> expected{"a.dcm"};
    if (inPlace) expected.insert(".selvane-backups/");
    EXPECT_EQ(contents(s.dir.path()), expected);
  }
}

void makeOld(const std::string& path) {
  // staleTemporaryMinutes plus one minute ago, so any age test against that limit counts the entry
  // as stale.
  const auto then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                         std::chrono::minutes(staleTemporaryMinutes + 1));
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  // AT_SYMLINK_NOFOLLOW dates a link itself; an ASSERT here only returns from this helper.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The one backup in the scenario's backup folder, which must hold the original.
std::string onlyBackup(const scenario& s) {
  std::vector<std::string> found;
  for (const auto& name : contents(s.dir.path())) {
    if (name.starts_with(".selvane-backups/original-")) found.push_back(name);
  }
  // Expects exactly one finished backup; an empty string is returned when there is none.
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? std::string() : s.dir.file(found.front());
}

// Another program that ignores our lock saves the file after its content was hashed for the last
// time: by a copy renamed over it, or by writing into it (also at its size), before the last look
// at the name or right before the exchange. Its version stays and the save is refused, also where
// the file system cannot exchange two names; the backup of the version the user opened stays.
TEST(SingleFileSave, AnotherProgramsSaveAfterTheLastCheckIsNeverReplaced) {
  enum class writer { renamesOver, writesInto, writesIntoSameSize };
  // Twelve combinations: with or without an exchange of names, three kinds of writer, and two
  // moments.
  for (const bool exchange : {true, false}) {
    for (const auto how : {writer::renamesOver, writer::writesInto, writer::writesIntoSameSize}) {
      for (const fileStep at : {fileStep::commit, fileStep::exchange}) {
        SCOPED_TRACE(std::string(exchange ? "exchange, " : "no exchange, ") +
                     (how == writer::renamesOver  ? "renamed over, "
                      : how == writer::writesInto ? "written into, "
                                                  : "written into at its size, ") +
                     (at == fileStep::commit ? "before the last look" : "at the exchange"));
        scenario s;
        const std::string theirs =
            sampleDicom(sampleSpec().withPatient(how == writer::writesIntoSameSize ? "DOE^JOHX" : "THEIR^VERSION"));
        if (how == writer::writesIntoSameSize) {
          ASSERT_EQ(theirs.size(), s.original.size());
        }
        seamScope seam([&](fileStep step, const std::string&) {
          if (step == at) {
            if (how == writer::renamesOver) {
              // A copy renamed over the name gives a new inode, so the expected answer is
              // movedText.
              fs::rename(s.dir.write("their-copy.tmp", theirs), s.source);
            } else {
              // Past the clock's tick, so that the write moves the modification time.
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              rewrite(s.source, theirs);
            }
          }
          // Answering EINVAL at the exchange makes the engine save without exchanging names.
          return step == fileStep::exchange && !exchange ? EINVAL : 0;
        });
        const auto outcome = SaveSingleFile(s.inPlace(newName));
        EXPECT_FALSE(outcome.result);
        // Written into: same inode with new content, so the expected answer is changedText.
        EXPECT_EQ(messageOf(outcome.error), how == writer::renamesOver ? movedText : changedText);
        EXPECT_EQ(readAll(s.source), theirs);
        // The source, the backup folder and one backup are all that remain; no staged file is
        // left.
        EXPECT_EQ(contents(s.dir.path()).size(), 3u);  // the file, the backup folder, one backup
        EXPECT_EQ(readAll(onlyBackup(s)), s.original);
      }
    }
  }
}

// The commit's exchange brought out a file that is not proven the one checked: another program's
// copy renamed over it at that moment, or the checked one when the look at it failed. Where putting
// it back fails too, or the save is killed in between, the new file is in place, the other version
// keeps a name of its own in the backup folder, where no scan takes it, and the backup stays; the answer says so, and a
// later save in the folder, when all of them are an hour old, removes none of them.
TEST(SingleFileSave, AVersionTheCommitDisplacedIsNeverStrandedOrRemoved) {
  enum class fault { swapBackFails, lookAndSwapBackFail, killedAfterTheExchange };
  // Three ways the exchange's outcome can be left unresolved; the swap-back answers ENOSPC in
  // every case.
  for (const auto f : {fault::swapBackFails, fault::lookAndSwapBackFail, fault::killedAfterTheExchange}) {
    SCOPED_TRACE(f == fault::swapBackFails         ? "the swap-back fails"
                 : f == fault::lookAndSwapBackFail ? "the look and the swap-back fail"
                                                   : "killed after the exchange");
    scenario s;
    const bool theirsCome = f != fault::lookAndSwapBackFail;
    const std::string theirs = sampleDicom(sampleSpec().withPatient("THEIR^VERSION"));
    // Where the look fails and no other copy arrives, what came out of the exchange is the
    // original itself.
    const std::string other = theirsCome ? theirs : s.original;  // what the commit displaces
    seamScope seam([&](fileStep step, const std::string&) {
      // At the exchange step another copy is renamed over the source, so it is what the exchange
      // brings out.
      if (step == fileStep::exchange && theirsCome) fs::rename(s.dir.write("their-copy.tmp", theirs), s.source);
      // The child ends with status 0 right after the exchange; that status tells the parent the
      // kill happened there.
      if (step == fileStep::exchanged && f == fault::killedAfterTheExchange) ::_exit(0);
      // The look after the exchange fails, so what came out cannot be proven to be the checked
      // file.
      if (step == fileStep::exchanged && f == fault::lookAndSwapBackFail) return EIO;
      return step == fileStep::swapBack ? ENOSPC : 0;
    });
    if (f == fault::killedAfterTheExchange) {
      // A fork keeps the test process alive while the child is killed mid-save.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SaveSingleFile(s.inPlace(newName));
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      const auto outcome = SaveSingleFile(s.inPlace(newName));
      ASSERT_TRUE(outcome.result);
      EXPECT_EQ(readAll(outcome.result->BackupPath), s.original);
      std::string displaced;
      for (const auto& name : contents(s.dir.path())) {
        // The stranded answer names the displaced file by its resolved path.
        if (displacedName(baseName(name))) displaced = canonical(s.dir.file(name));
      }
      EXPECT_EQ(messageOf(outcome.error),
                "文件已保存，但被替换出的文件不能确认是打开时的版本，且未能放回原处（No space left on "
                "device）：此路径现为新保存的内容，被替换出的文件保留为 " +
                    displaced + "，原件备份保留为 " + outcome.result->BackupPath);
    }
    // In every case the new content is in place under the source name.
    EXPECT_EQ(parsed(s.source).value(0x00100010), "NEW^NAME");
    const auto left = contents(s.dir.path());
    std::string displaced;
    for (const auto& name : left) {
      if (displacedName(baseName(name))) displaced = name;
    }
    ASSERT_NE(displaced, "");
    // The displaced version is kept in the backup folder, not beside the source.
    EXPECT_TRUE(displaced.starts_with(".selvane-backups/")) << displaced;
    EXPECT_EQ(readAll(s.dir.file(displaced)), other);
    const std::string firstBackup = onlyBackup(s);
    EXPECT_EQ(readAll(firstBackup), s.original);

    // An hour later the folder is saved in again: whatever the kill left of our own goes, the
    // other version and the backup stay.
    for (const auto& name : left) makeOld(s.dir.file(name));
    // The later save runs under a scope with no callback.
    seamScope later;
    const std::string now = readAll(s.source);
    const auto again =
        SaveSingleFile(SingleFileSaveRequest{s.source, hashBytes(now), {{"00100010", "LATER^SAVE"}}, "", true});
    ASSERT_FALSE(again.error) << again.error->message;
    EXPECT_EQ(readAll(s.dir.file(displaced)), other);
    EXPECT_EQ(readAll(firstBackup), s.original);
    EXPECT_EQ(readAll(again.result->BackupPath), now);
    // The later save removed nothing it found: the displaced file and both backups remain.
    std::set<std::string> expected{"a.dcm", displaced, ".selvane-backups/", ".selvane-backups/" + baseName(firstBackup),
                                   ".selvane-backups/" + baseName(again.result->BackupPath)};
    EXPECT_EQ(contents(s.dir.path()), expected);
  }
}

// A file named like what the commit displaces is the user's in the user's folder (the stranded
// answer names such files, and a batch writes outputs under its sources' names). A save of one,
// killed right before the copy of the original that came out of the exchange is removed, or unable
// to remove it, keeps the saved file; the copy stays only in the backup folder, where no scan takes
// it, and an answer names it. An hour later a save of another file in the folder removes neither the
// saved file nor a planted file of the user that has a second name like our temporaries.
TEST(SingleFileSave, FilesUnderDisplacedNamesStayAndNoCopyOfTheOriginalIsLeftInSight) {
  enum class fault { killedBeforeTheRemoval, removalFails, lookFails };
  for (const bool unnamed : {true, false}) {
    for (const auto f : {fault::killedBeforeTheRemoval, fault::removalFails, fault::lookFails}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") +
                   (f == fault::killedBeforeTheRemoval ? "killed before the removal"
                    : f == fault::removalFails         ? "the removal fails"
                                                       : "the look before the removal fails"));
      tempFolder dir;
      const std::string original = sampleDicom();
      // The source itself has a displaced-style name, as a batch output could.
      const std::string source = dir.write("selvane-displaced-77.dcm", original);
      dir.write("selvane-displaced-301.dcm", "the user's file");
      // A hard link gives the user's file a second name shaped like the engine's staged temporary;
      // both names share one inode and one time.
      ASSERT_EQ(::link(dir.file("selvane-displaced-301.dcm").c_str(), dir.file(".selvane-edit-302.partial").c_str()),
                0);
      // Dating the user's file dates the planted link too, since they are the same inode.
      makeOld(dir.file("selvane-displaced-301.dcm"));
      int looks = 0;
      seamScope seam([&](fileStep step, const std::string& name) {
        if (step == fileStep::unnamed && !unnamed) return EOPNOTSUPP;
        // Only steps on displaced-style names are failed; every other step succeeds.
        if (!displacedName(baseName(name))) return 0;
        if (step == fileStep::unlink && f == fault::killedBeforeTheRemoval) ::_exit(0);
        if (step == fileStep::unlink && f == fault::removalFails) return EIO;
        // The third look at the displaced name is the one right before its removal.
        return step == fileStep::look && f == fault::lookFails && ++looks == 3 ? EIO : 0;
      });
      const SingleFileSaveRequest request{source, hashBytes(original), newName, "", true};
      if (f == fault::killedBeforeTheRemoval) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          SaveSingleFile(request);
          ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      // Looks for a copy of the original under a displaced name in the backup folder.
      std::string copy;
      for (const auto& name : contents(dir.path())) {
        if (name.starts_with(".selvane-backups/") && displacedName(baseName(name))) copy = dir.file(name);
      }
      if (f != fault::killedBeforeTheRemoval) {
        // Before the save in the non-kill cases there is no such copy.
        ASSERT_EQ(copy, "");
        const auto outcome = SaveSingleFile(request);
        ASSERT_TRUE(outcome.result);
        for (const auto& name : contents(dir.path())) {
          if (name.starts_with(".selvane-backups/") && displacedName(baseName(name))) copy = dir.file(name);
        }
        ASSERT_NE(copy, "");
        // The answer names the copy's resolved path and the backup.
        EXPECT_EQ(messageOf(outcome.error),
                  "文件已保存并校验，但被替换出的原文件副本未能删除（Input/output error）：副本保留为 " +
                      canonical(copy) + "，原件备份保留为 " + outcome.result->BackupPath);
      }
      ASSERT_NE(copy, "");
      // However the save ended, the copy holds the original bytes and the source holds the edit.
      EXPECT_EQ(readAll(copy), original);
      EXPECT_EQ(parsed(source).value(0x00100010), "NEW^NAME");
      const std::set<std::string> inSight{"selvane-displaced-77.dcm", "selvane-displaced-301.dcm"};
      const auto visible = [&] {
        std::set<std::string> out;
        for (const auto& name : contents(dir.path())) {
          if (!name.starts_with(".selvane-backups/")) out.insert(name);
        }
        // b.dcm is the later save's own file and is left out of the comparison.
        out.erase("b.dcm");
        return out;
      };
      // The planted second name went with the save's clean-up; the user's file stays.
      EXPECT_EQ(visible(), inSight);

      // Everything is aged before the save of b.dcm, so only the engine's rules decide what goes.
      for (const auto& name : contents(dir.path())) makeOld(dir.file(name));
      seamScope later;
      const std::string other = sampleDicom(sampleSpec().withPatient("OTHER^FILE"));
      const std::string b = dir.write("b.dcm", other);
      const auto again = SaveSingleFile(SingleFileSaveRequest{b, hashBytes(other), newName, "", true});
      ASSERT_FALSE(again.error) << again.error->message;
      EXPECT_EQ(parsed(source).value(0x00100010), "NEW^NAME");
      EXPECT_EQ(readAll(dir.file("selvane-displaced-301.dcm")), "the user's file");
      EXPECT_EQ(readAll(copy), original);
      EXPECT_EQ(visible(), inSight);
    }
  }
}

// Every look at a file or a name of an in-place save (its fstat and fstatat calls) that fails is
// told by the system's reason, whichever step it falls in; before the commit nothing is replaced.
TEST(SingleFileSave, EveryFailingLookOfAnInPlaceSaveIsToldByItsCause) {
  for (const bool unnamed : {true, false}) {
    int looks = 0;
    // Fails look number nth, counting up until a save runs with fewer looks than nth and succeeds.
    for (int nth = 1; nth < 100; ++nth) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, look " : "named, look ") + std::to_string(nth));
      scenario s;
      int seen = 0;
      seamScope seam([&](fileStep step, const std::string&) {
        // EOPNOTSUPP for the unnamed step forces named temporaries in the second pass.
        if (step == fileStep::unnamed && !unnamed) return EOPNOTSUPP;
        return step == fileStep::look && ++seen == nth ? EIO : 0;
      });
      const auto outcome = SaveSingleFile(s.inPlace(newName));
      if (seen < nth) {
        EXPECT_FALSE(outcome.error) << outcome.error->message;
        // The number of looks in a complete save; the loop stops here.
        looks = nth - 1;
        break;
      }
      ASSERT_TRUE(outcome.error);
      const std::string& message = outcome.error->message;
      const bool named = message.find("Input/output error") != std::string::npos;
      // Before the commit: the error names EIO, the source is untouched, and nothing is left
      // outside the backup folder.
      if (!outcome.result) {
        EXPECT_TRUE(named) << message;
        EXPECT_EQ(readAll(s.source), s.original);
        for (const auto& name : contents(s.dir.path())) {
          EXPECT_TRUE(name == "a.dcm" || name.starts_with(".selvane-backups/")) << name;
        }
      } else {
        // After the commit: the read-back whose look failed, or the copy that could not go.
        EXPECT_TRUE(named || message == integrityText ||
                    message == "文件已保存，但保存后的 Tag 预览无法读取；请检查保存位置，直接保存的原件备份已保留")
            << message;
        EXPECT_EQ(parsed(s.source).value(0x00100010), "NEW^NAME");
      }
    }
    // Also fails if the loop never reached a successful save, since looks then stays 0.
    EXPECT_GE(looks, 8);
  }
}

// A look at the file or its backup folder that fails is told by the system's reason, not as a
// moved, changed or linked file or a bad backup folder; nothing is replaced.
TEST(SingleFileSave, AFailingLookIsToldByItsCause) {
  const struct {
    const char* name;
    bool inPlace;
    // Without a leading slash, "a.dcm" matches any name ending so, and nth counts all of those
    // looks.
    const char* where;  // the end of the path or name looked at
    int nth;            // which look at it fails
    const char* message;
  } rows[] = {
      {"opening", true, "/a.dcm", 1, "无法检查 DICOM 文件：Input/output error"},
      {"first change check", false, "/a.dcm", 2, "无法检查原文件：Input/output error；未保存"},
      {"change check before the link", false, "/a.dcm", 3, "无法检查原文件：Input/output error；未保存"},
      {"change check before the exchange", true, "/a.dcm", 3, "无法检查原文件：Input/output error；未保存"},
      {"backup folder", true, "/.selvane-backups", 1, "无法检查原件备份目录：Input/output error；未覆盖文件"},
      {"name right before the exchange", true, "a.dcm", 4, "无法安全替换原文件：Input/output error；未覆盖文件"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scenario s;
    int seen = 0;
    // Fails the nth status look whose name ends in `where`, with EIO.
    seamScope seam([&](fileStep step, const std::string& name) {
      return step == fileStep::status && name.ends_with(r.where) && ++seen == r.nth ? EIO : 0;
    });
    // Each message names the system's reason and says nothing was saved or replaced.
    const auto outcome = SaveSingleFile(r.inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), r.message);
    // The source is untouched, and nothing is left outside the backup folder.
    EXPECT_EQ(readAll(s.source), s.original);
    for (const auto& name : contents(s.dir.path())) {
      EXPECT_TRUE(name == "a.dcm" || name.starts_with(".selvane-backups/")) << name;
    }
  }
}

// Only a named staged file (where the file system has no unnamed ones) has a name to swap.
TEST(SingleFileSave, StagedFileSwappedBeforeTheCommitIsNeverCommitted) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "save as");
    scenario s;
    seamScope seam([&](fileStep step, const std::string&) {
      // Named temporaries only, so the staged file has a name that can be swapped.
      if (step == fileStep::unnamed) return EOPNOTSUPP;
      if (step != fileStep::verified) return 0;
      for (const auto& entry : fs::directory_iterator(s.dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".selvane-edit-"))
          fs::rename(s.dir.write("intruder", "not what was verified"), entry.path());
      }
      return 0;
    });
    const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    EXPECT_FALSE(outcome.result);
    // The engine detects the swap before linking or exchanging and refuses.
    EXPECT_EQ(messageOf(outcome.error), inPlace ? "无法安全替换原文件：暂存的新文件已被其他程序改动；未覆盖文件"
                                                : "无法安全另存为：暂存的新文件已被其他程序改动；未保存");
    EXPECT_EQ(readAll(s.source), s.original);
    std::set<std::string> expected{"a.dcm"};
    if (inPlace) expected.insert(".selvane-backups/");
    // The intruder's bytes are gone with the staged name; only the source and possibly the backup
    // folder remain.
    EXPECT_EQ(contents(s.dir.path()), expected);
  }
}

TEST(SingleFileSave, CommittedFileGoneAtOnceAnswersResultAndIntegrityError) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "save as");
    scenario s;
    seamScope seam([&](fileStep step, const std::string& path) {
      // Removes the committed file right after the commit.
      if (step == fileStep::committed) fs::remove(path);
      return 0;
    });
    const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    // The file was committed, so a result is returned together with integrityText, and no preview
    // is given.
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), integrityText);
    EXPECT_FALSE(outcome.result->Preview);
    EXPECT_EQ(outcome.result->ChangedTags, 1);
    if (inPlace) {
      EXPECT_EQ(outcome.result->Path, joinPath(canonical(s.dir.path()), "a.dcm"));
      // In place, the backup with the original bytes is kept.
      EXPECT_EQ(readAll(outcome.result->BackupPath), s.original);
    } else {
      EXPECT_EQ(outcome.result->BackupPath, "");
      EXPECT_EQ(readAll(s.source), s.original);
    }
    for (const auto& entry : fs::recursive_directory_iterator(s.dir.path())) {
      // No ".partial" temporary is left anywhere, the backup folder included.
      EXPECT_FALSE(entry.path().filename().string().ends_with(".partial")) << entry.path();
    }
  }
}

TEST(SingleFileSave, CommittedFileOverwrittenAtOnceFailsTheCheck) {
  scenario s;
  seamScope seam([&](fileStep step, const std::string& path) {
    // Puts the original bytes at the new name, so the read-back no longer matches the edit.
    if (step == fileStep::committed) rewrite(path, s.original);
    return 0;
  });
  const auto outcome = SaveSingleFile(s.saveAs(newName, s.dir.file("a-edited.dcm")));
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(messageOf(outcome.error), integrityText);
  EXPECT_FALSE(outcome.result->Preview);
}

// The staged copy is written as the backup is: without a name while it is written, and where the
// file system refuses unnamed files under the engine's own temporary name.
TEST(SingleFileSave, TheStagedCopyHasNoNameWhileItIsWritten) {
  for (const bool unnamed : {true, false}) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + (inPlace ? "in place" : "save as"));
      scenario s;
      std::vector<std::set<std::string>> seen;
      seamScope files([&](fileStep step, const std::string& name) {
        // Answering the unnamed step chooses between unnamed and named staging.
        if (step == fileStep::unnamed) return unnamed ? 0 : EOPNOTSUPP;
        if (name.starts_with(".selvane-edit-") &&
            (step == fileStep::write || step == fileStep::sync || step == fileStep::close)) {
          // Records the top-level names at each write, sync and close of the staged file.
          std::set<std::string> top;
          for (const auto& entry : fs::directory_iterator(s.dir.path())) top.insert(entry.path().filename().string());
          seen.push_back(std::move(top));
        }
        return 0;
      });
      const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
      ASSERT_FALSE(outcome.error) << outcome.error->message;
      // Three snapshots: one each for write, sync and close.
      ASSERT_EQ(seen.size(), 3u);
      for (const auto& names : seen) {
        if (unnamed) {
          // Unnamed: only the source is visible while the copy is written.
          EXPECT_EQ(names, std::set<std::string>{"a.dcm"});
        } else {
          ASSERT_EQ(names.size(), 2u);
          // '.' sorts before 'a', so with two entries the first is the temporary and the second is
          // the source.
          EXPECT_TRUE(engineTemporary(*names.begin())) << *names.begin();
        }
      }
      std::set<std::string> expected{"a.dcm"};
      if (inPlace) {
        // A save-as adds the copy; in place adds the backup folder and one backup.
        expected.insert({".selvane-backups/", ".selvane-backups/" + baseName(outcome.result->BackupPath)});
      } else {
        expected.insert("a-edited.dcm");
      }
      EXPECT_EQ(contents(s.dir.path()), expected);
      EXPECT_EQ(parsed(outcome.result->Path).value(0x00100010), "NEW^NAME");
    }
  }
}

// A killed save left its temporaries behind: the next save in that folder removes them, but not a
// recent one, nor one another saver still holds.
TEST(SingleFileSave, TheNextSaveRemovesStaleTemporariesOfItsFolders) {
  scenario s;
  // The backup folder is made first so that a stale backup temporary can be planted in it.
  s.dir.mkdir(".selvane-backups");
  for (const char* name : {".selvane-edit-1.partial", ".selvane-backups/.selvane-backup-2.partial",
                           ".selvane-edit-3.partial", "notes-4.partial"}) {
    s.dir.write(name, std::string(4096, 'k'));
    // The four files are all aged; only two have names this engine uses for its temporaries.
    makeOld(s.dir.file(name));
  }
  // A recent temporary, not aged, must stay.
  s.dir.write(".selvane-edit-5.partial", "recent");
  const fileDescriptor held(::open(s.dir.file(".selvane-edit-3.partial").c_str(), O_RDONLY | O_CLOEXEC));
  // Holding an exclusive flock on file 3 marks it as still in use by another saver.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const auto outcome = SaveSingleFile(s.inPlace(newName));
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  // Files 1 and 2 are removed; 3 is locked, 5 is recent, and notes-4 does not have the engine's
  // name.
  EXPECT_EQ(contents(s.dir.path()),
            (std::set<std::string>{"a.dcm", ".selvane-edit-3.partial", ".selvane-edit-5.partial", "notes-4.partial",
                                   ".selvane-backups/", ".selvane-backups/" + baseName(outcome.result->BackupPath)}));
}

// Only what this engine could have left goes: not another user's file under its names, nor one
// with a second link, in the save's folder or in its backup folder.
TEST(SingleFileSave, TheNextSaveRemovesOnlyWhatThisEngineLeft) {
  scenario s;
  s.dir.mkdir(".selvane-backups");
  // plantTemporaries reports which planted files must be kept; those are added to the expected
  // listing.
  const auto here = plantTemporaries(s.dir, ".selvane-edit-");
  const auto backups = plantTemporaries(s.dir, ".selvane-backups/.selvane-backup-");
  const auto outcome = SaveSingleFile(s.inPlace(newName));
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  std::set<std::string> expected{"a.dcm", ".selvane-backups/",
                                 ".selvane-backups/" + baseName(outcome.result->BackupPath)};
  expected.insert(here.kept.begin(), here.kept.end());
  expected.insert(backups.kept.begin(), backups.kept.end());
  EXPECT_EQ(contents(s.dir.path()), expected);
}

// Two processes saving one file in place at the same moment: both reach the commit together, and
// only one may save; the other is refused, so that no edit is lost while reported as saved.
TEST(SingleFileSave, TwoProcessesSavingOneFileInPlaceNeverBothSucceed) {
  // Eight rounds, since one race may not show a failure.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    scenario s;
    // "ready" tells the parent that a child reached the verified step, and each "go" pipe lets
    // that child continue.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int go[2][2];
    for (auto& p : go) ASSERT_EQ(::pipe(p), 0);
    // -1 in the parent; set in each child before it saves, so the hook only waits inside the
    // children.
    int self = -1;  // which saver this process is
    seamScope seam([&](fileStep step, const std::string&) {
      if (step != fileStep::verified || self < 0) return 0;
      char c = 'r';
      // If either pipe fails, the child exits with 4, which the outcome check rejects.
      if (::write(ready[1], &c, 1) != 1 || ::read(go[self][0], &c, 1) != 1) ::_exit(4);
      return 0;
    });
    const char* names[2] = {"FIRST^SAVER", "SECOND^SAVER"};
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
      savers[i] = ::fork();
      ASSERT_GE(savers[i], 0);
      if (savers[i] == 0) {
        self = i;
        const auto outcome = SaveSingleFile(s.inPlace({{"00100010", names[i]}}));
        // Exit 0 means saved, 1 means refused as moved or changed with no result, and 2 means
        // anything else.
        const std::string message = messageOf(outcome.error);
        ::_exit(!outcome.error ? 0 : (message == movedText || message == changedText) && !outcome.result ? 1 : 2);
      }
    }
    ::close(ready[1]);
    // Both wait just before their last change check; then both go at once.
    char c = 0;
    int arrived = 0;
    while (arrived < 2 && ::read(ready[0], &c, 1) == 1) ++arrived;
    EXPECT_EQ(arrived, 2);
    for (auto& p : go) {
      EXPECT_EQ(::write(p[1], "g", 1), 1);
      ::close(p[1]);
      ::close(p[0]);
    }
    ::close(ready[0]);
    int codes[2];
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(savers[i], &status, 0), savers[i]);
      ASSERT_TRUE(WIFEXITED(status));
      codes[i] = WEXITSTATUS(status);
    }
    std::multiset<int> outcomes(codes, codes + 2);
    // Exactly one saver succeeded and the other was refused.
    ASSERT_EQ(outcomes, (std::multiset<int>{0, 1}));
    const int winner = codes[0] == 0 ? 0 : 1;
    EXPECT_EQ(parsed(s.source).value(0x00100010), names[winner]);
    // One backup, of the original; the refused save left nothing.
    const auto left = contents(s.dir.path());
    // The refused save left neither its staged file nor a backup.
    EXPECT_EQ(left.size(), 3u);  // the file, the backup folder and one backup
    int backups = 0;
    for (const auto& name : left) {
      if (!name.starts_with(".selvane-backups/original-")) continue;
      ++backups;
      EXPECT_EQ(readAll(s.dir.file(name)), s.original);
    }
    EXPECT_EQ(backups, 1);
  }
}

// A lock another saver holds is waited for, and the save goes on once it is released.
TEST(SingleFileSave, ASaverWaitsForTheLockOfAnother) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "save as");
    scenario s;
    fileDescriptor other(::open(s.source.c_str(), O_RDONLY | O_CLOEXEC));
    // Another holder takes an exclusive flock on the source before the save starts.
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    // Atomic because the holder thread writes it while the save's hook reads it.
    std::atomic<bool> released = false;
    bool releasedAtCommit = false;
    seamScope seam([&](fileStep step, const std::string&) {
      // Records whether the lock had already been released when the commit happened.
      if (step == fileStep::committed) releasedAtCommit = released;
      return 0;
    });
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      released = true;
      other.close();
    });
    const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    holder.join();
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    // True only if the save waited for the release before committing.
    EXPECT_TRUE(releasedAtCommit);
  }
}

// A folder whose sync fails after the commit: the file is saved but its name may not be on the
// disk, and the answer says so with the system's reason.
TEST(SingleFileSave, AFolderSyncFailureAfterTheCommitIsReported) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "save as");
    scenario s;
    const std::string folder = canonical(s.dir.path());
    seamScope seam([&](fileStep step, const std::string& name) {
      // Fails the sync of the resolved save folder only.
      return step == fileStep::folderSync && name == folder ? EIO : 0;
    });
    const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error),
              "文件已保存，但保存目录未能同步到磁盘：Input/output error；请检查保存位置，直接保存的原件备份已保留");
    // The save stands: a preview is given and the file holds the edit, and the answer carries the
    // system's reason.
    EXPECT_TRUE(outcome.result->Preview);
    EXPECT_EQ(parsed(outcome.result->Path).value(0x00100010), "NEW^NAME");
  }
}

// A source that cannot be read is told as such, with the system's reason, not as a changed file.
TEST(SingleFileSave, ASourceThatCannotBeReadIsToldSoNotAsChanged) {
  const std::string unread = "无法读取原文件：Input/output error；未保存";
  for (const bool inPlace : {false, true}) {
    // Read 1 is the first change check and read 2 is the one right before the commit.
    for (const int failingRead : {1, 2}) {  // the first change check, the one right before the commit
      SCOPED_TRACE(std::string(inPlace ? "in place, read " : "save as, read ") + std::to_string(failingRead));
      scenario s;
      int reads = 0;
      seamScope seam([&](fileStep step, const std::string& name) {
        if (step != fileStep::read || !name.ends_with("/a.dcm")) return 0;
        return ++reads == failingRead ? EIO : 0;
      });
      const auto outcome = SaveSingleFile(inPlace ? s.inPlace(newName) : s.saveAs(newName, s.dir.file("a-edited.dcm")));
      EXPECT_FALSE(outcome.result);
      EXPECT_EQ(messageOf(outcome.error), unread);
      EXPECT_EQ(readAll(s.source), s.original);
      std::set<std::string> expected{"a.dcm"};
      // A failure at the second read in place leaves the backup folder, which is then empty.
      if (inPlace && failingRead == 2) expected.insert(".selvane-backups/");
      EXPECT_EQ(contents(s.dir.path()), expected);
    }
  }
  scenario s;
  seamScope seam([](fileStep step, const std::string& name) {
    // Every read of the source fails, so opening it gives the same answer as a save would.
    return step == fileStep::read && name.ends_with("/a.dcm") ? EIO : 0;
  });
  const auto opened = OpenSingleFileEdit(s.source);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, unread);
}

}  // namespace
