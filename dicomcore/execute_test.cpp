#include "execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "batch_files.h"
#include "document.h"
#include "fault_seam.h"
#include "files.h"
#include "stale_temporaries.h"
#include "temporary_cleanup.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

std::string messageOf(const Result<Tree>& r) { return r ? std::string("(success)") : r.error().message; }

// Every file below a folder, relative, sorted; hidden temporary files included.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_directory()) out.push_back(std::filesystem::relative(e.path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

document parsed(const std::string& path) {
  auto read = readDocument(path);
  EXPECT_TRUE(read.doc.has_value()) << path << ": " << (read.doc ? "" : read.doc.error().message);
  return read.doc ? std::move(*read.doc) : document();
}

// Two sources in folders of their own, scanned and previewed with the folders kept in the output.
void previewTwoFolders(batchSetup& b) {
  b.source("a/one.dcm");
  b.source("b/two.dcm");
  ASSERT_TRUE(b.scan().has_value());
  b.request.PreserveStructure = true;
  ASSERT_TRUE(b.engine->Preview(b.request).has_value());
}

struct timespec modified(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mtim;
}

TEST(Execute, WritesVerifiedCopiesAndAReportThatNamesItself) {
  seamScope scope;
  batchSetup b;
  const std::string latin1 = std::string("M\xdcLLER^J\xd6RG");  // ISO 8859-1 bytes, not UTF-8
  const std::string one =
      b.source("a/one.dcm", sampleDicom(sampleSpec().withPatient(latin1).withCharset("ISO_IR 100")));
  const std::string two = b.source("a/b/two <&>.dcm");
  const std::string bare = b.source(std::string("c/\xff-no-pixels.dcm"), sampleDicom(sampleSpec().withoutPixels()));
  b.request.Rules = {editRule("set", "00100010", "ROE^JANE", "name"), editRule("generate_uid", "0020000D", {}, "uid"),
                     editRule("remove", "00100020", {}, "drop"), editRule("clear", "00081030", {}, "clear")};
  ASSERT_TRUE(b.scan().has_value());
  b.request.PreserveStructure = true;
  const auto sourcesBefore = std::vector{readAll(one), readAll(two), readAll(bare)};
  const auto timesBefore = std::vector{modified(one), modified(two), modified(bare)};

  const auto preview = b.engine->Preview(b.request);
  ASSERT_TRUE(preview.has_value()) << messageOf(preview);
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  const Tree& t = *done;
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"jobId", "outputDir", "processed", "succeeded", "skipped", "failed",
                                            "cancelled", "elapsedMs", "pixelDataVerified", "sourceIntegrityVerified",
                                            "failures", "files", "reportPath", "warnings"}));
  EXPECT_EQ(t["processed"], 3);
  EXPECT_EQ(t["succeeded"], 3);
  EXPECT_EQ(t["failed"], 0);
  EXPECT_EQ(t["pixelDataVerified"], 2);
  EXPECT_EQ(t["sourceIntegrityVerified"], true);
  EXPECT_TRUE(t["failures"].empty());
  EXPECT_TRUE(t["warnings"].empty());
  EXPECT_EQ(t["files"][2]["pixelDataVerified"], false);
  EXPECT_EQ(t["files"][0]["changeCount"], 4);

  // The UID written is the one the preview showed, per old value.
  std::map<std::string, std::string> previewed;  // file name -> new study UID
  for (const auto& c : (*preview)["changes"]) {
    if (c["tag"] == "0020000D") previewed[c["fileName"].get<std::string>()] = c["after"].get<std::string>();
  }
  const std::string out = t["outputDir"].get<std::string>();
  for (const auto& f : t["files"]) {
    const std::string path = f["outputPath"].get<std::string>();
    EXPECT_EQ(permissions(path), 0600u) << path;
    const document source = parsed(joinPath(b.dir.file("src"), f["relativePath"].get<std::string>()));
    const document written = parsed(path);
    EXPECT_EQ(written.value(0x00100010), "ROE^JANE");
    EXPECT_EQ(written.value(0x0020000D), previewed.at(baseName(path)));
    EXPECT_EQ(written.find(0x00100020), nullptr);
    ASSERT_NE(written.find(0x00081030), nullptr);
    EXPECT_EQ(written.value(0x00081030), "");
    for (const auto& e : source.elements) {
      if (e.tag == 0x00100010 || e.tag == 0x0020000D || e.tag == 0x00100020 || e.tag == 0x00081030) continue;
      const element* same = written.find(e.tag);
      ASSERT_NE(same, nullptr) << tagText(e.tag);
      EXPECT_EQ(same->raw, e.raw) << tagText(e.tag);
    }
  }
  for (const char* folder : {"a", "a/b", "c"}) EXPECT_EQ(permissions(joinPath(out, folder)), 0700u) << folder;
  EXPECT_EQ(std::vector({readAll(one), readAll(two), readAll(bare)}), sourcesBefore);
  const auto timesAfter = std::vector{modified(one), modified(two), modified(bare)};
  for (std::size_t i = 0; i < timesAfter.size(); ++i) {
    EXPECT_EQ(timesAfter[i].tv_sec, timesBefore[i].tv_sec);
    EXPECT_EQ(timesAfter[i].tv_nsec, timesBefore[i].tv_nsec);
  }

  // The report: a new 0600 file holding the tree itself, naming itself, in the encoder's form.
  const std::string reportPath = t["reportPath"].get<std::string>();
  const std::string reportName = baseName(reportPath);
  EXPECT_TRUE(reportName.starts_with("selvane-report-") && reportName.ends_with(".json")) << reportName;
  EXPECT_EQ(permissions(reportPath), 0600u);
  const std::string text = readAll(reportPath);
  EXPECT_EQ(text, reportText(t));
  const auto report = nlohmann::json::parse(text);
  EXPECT_EQ(report["reportPath"], reportPath);
  EXPECT_TRUE(report["warnings"].empty());
  EXPECT_EQ(report["succeeded"], 3);
  EXPECT_NE(text.find("two \\u003c\\u0026\\u003e.dcm"), std::string::npos);
  EXPECT_NE(text.find("c/\xef\xbf\xbd-no-pixels.dcm"), std::string::npos);  // a name that is not UTF-8
  EXPECT_EQ(listing(out), (std::vector<std::string>{"a/b/two <&>.dcm", "a/one.dcm", std::string("c/\xff-no-pixels.dcm"),
                                                    reportName}));
}

TEST(Execute, ReportTextIsSortedEscapedAndNeverThrows) {
  Tree t = Tree::object();
  t["z"] = "<a&b>";
  t["a"] = std::string("\xff\xfe");
  t["m"] = Tree::array({1, Tree{{"y", true}, {"b", nullptr}}});
  EXPECT_EQ(reportText(t),
            "{\"a\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"m\":[1,{\"b\":null,\"y\":true}],"
            "\"z\":\"\\u003ca\\u0026b\\u003e\"}\n");
}

TEST(Execute, RefusalsBeforeWritingConsumeTheApproval) {
  const struct {
    const char* name;
    void (*change)(batchSetup&);
    const char* error;
  } rows[] = {
      {"a second execution", [](batchSetup& b) { ASSERT_TRUE(b.engine->Execute(b.request).has_value()); },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"a rule value", [](batchSetup& b) { b.request.Rules[0].Value = "ROE^JOHN"; },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"the output text", [](batchSetup& b) { b.request.OutputDir += "/"; },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"the strategy", [](batchSetup& b) { b.request.ConflictStrategy = ""; },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"the sources", [](batchSetup& b) { b.request.Sources.push_back("/elsewhere"); },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"an invalidation", [](batchSetup& b) { b.engine->InvalidatePreview(); },
       "请先预览，并保持规则及输出设置与预览一致"},
      {"one source byte, same size",
       [](batchSetup& b) {
         std::string bytes = readAll(b.dir.file("src/two.dcm"));
         bytes[bytes.size() - 1] ^= 1;
         std::fstream f(b.dir.file("src/two.dcm"), std::ios::in | std::ios::out | std::ios::binary);
         f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       },
       "源文件在预览后已改变，请重新扫描预览"},
      {"an output that appeared", [](batchSetup& b) { b.dir.write("out/two.dcm", "mine"); },
       "输出文件在预览后已存在，请重新预览"},
      {"an output folder now inside a source",
       [](batchSetup& b) {
         std::filesystem::remove_all(b.dir.file("out"));
         ASSERT_EQ(::symlink(b.dir.file("src").c_str(), b.dir.file("out").c_str()), 0);
       },
       "输出目录必须位于源文件夹之外，避免覆盖或混入源文件"},
  };
  for (const auto& r : rows) {
    batchSetup b;
    b.source("one.dcm");
    b.source("two.dcm");
    ASSERT_TRUE(b.scan().has_value());
    ASSERT_TRUE(b.engine->Preview(b.request).has_value());
    const auto before = listing(b.dir.file("out"));
    r.change(b);
    const auto expectedListing = listing(b.dir.file("out"));
    EXPECT_EQ(messageOf(b.engine->Execute(b.request)), r.error) << r.name;
    EXPECT_EQ(listing(b.dir.file("out")), expectedListing) << r.name;  // nothing written
    // Refused or not, the approval is gone.
    EXPECT_EQ(messageOf(b.engine->Execute(b.request)), "请先预览，并保持规则及输出设置与预览一致") << r.name;
  }
}

TEST(Execute, AFailingFileFailsAloneAndLeavesNoTemporaryFile) {
  // Each row breaks the first file at one step; the second file must still be committed.
  const struct {
    const char* name;
    fileStep step;
    int err;  // 0: the hook only disturbs the disk
    void (*disturb)(batchSetup&);
    const char* reason;
  } rows[] = {
      {"folder", fileStep::makeFolder, EACCES, nullptr, "无法创建输出目录"},
      {"create", fileStep::create, EACCES, nullptr, "无法创建输出文件"},
      {"write", fileStep::write, ENOSPC, nullptr, "输出写入失败"},
      {"fsync", fileStep::sync, EIO, nullptr, "输出同步失败"},
      {"close", fileStep::close, EIO, nullptr, "输出关闭失败"},
      {"name taken at the link", fileStep::link, 0,
       [](batchSetup& b) { b.dir.write("out/a/one.dcm", "someone else's"); },
       "无法安全提交输出文件，可能已存在同名文件"},
      {"source changed before the commit", fileStep::close, 0,
       [](batchSetup& b) { b.dir.write("src/a/one.dcm", sampleDicom(sampleSpec().withPatient("OTHER"))); },
       "源文件完整性校验失败"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + r.name);
      batchSetup b;
      ASSERT_NO_FATAL_FAILURE(previewTwoFolders(b));
      bool fired = false;
      seamScope scope([&](fileStep step, const std::string& name) {
        if (step == fileStep::unnamed) return unnamed ? 0 : EOPNOTSUPP;
        if (fired || step != r.step || (step == fileStep::makeFolder && !name.ends_with("/a"))) return 0;
        fired = true;
        if (r.disturb) r.disturb(b);
        return r.err;
      });
      const auto done = b.engine->Execute(b.request);
      ASSERT_TRUE(done.has_value()) << messageOf(done);
      EXPECT_TRUE(fired);
      EXPECT_EQ((*done)["failed"], 1);
      EXPECT_EQ((*done)["succeeded"], 1);
      EXPECT_EQ((*done)["sourceIntegrityVerified"], false);
      EXPECT_EQ((*done)["failures"], Tree::array({Tree{{"fileName", "one.dcm"}, {"reason", r.reason}}}));
      EXPECT_EQ((*done)["files"][0]["relativePath"], "b/two.dcm");
      for (const auto& name : listing(b.dir.file("out"))) EXPECT_FALSE(name.ends_with(".partial")) << name;
      EXPECT_TRUE(std::filesystem::exists(b.dir.file("out/b/two.dcm")));
      EXPECT_NE((*done)["reportPath"], "");
    }
  }
}

// A failed commit names a conflict only when the name is taken; otherwise it says what the system said.
TEST(Execute, ACommitThatFailsIsToldByItsCause) {
  const struct {
    int err;
    const char* reason;
  } rows[] = {
      {EEXIST, "无法安全提交输出文件，可能已存在同名文件"},
      {EIO, "无法安全提交输出文件：Input/output error"},
      {ENOSPC, "无法安全提交输出文件：No space left on device"},
      {EDQUOT, "无法安全提交输出文件：Disk quota exceeded"},
      {EROFS, "无法安全提交输出文件：Read-only file system"},
      {EBUSY, "无法安全提交输出文件：Device or resource busy"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + std::strerror(r.err));
      batchSetup b;
      ASSERT_NO_FATAL_FAILURE(previewTwoFolders(b));
      seamScope scope([&](fileStep step, const std::string& name) {
        if (step == fileStep::unnamed) return unnamed ? 0 : EOPNOTSUPP;
        return step == fileStep::link && name == "one.dcm" ? r.err : 0;
      });
      const auto done = b.engine->Execute(b.request);
      ASSERT_TRUE(done.has_value()) << messageOf(done);
      EXPECT_EQ((*done)["failures"], Tree::array({Tree{{"fileName", "one.dcm"}, {"reason", r.reason}}}));
      EXPECT_EQ((*done)["succeeded"], 1);
      EXPECT_FALSE(std::filesystem::exists(b.dir.file("out/a/one.dcm")));
    }
  }
}

TEST(Execute, WhenEveryFileFailsThereIsNoReport) {
  batchSetup b;
  b.source("one.dcm");
  b.source("sub/two.dcm");
  b.dir.mkdir("out");
  ASSERT_TRUE(b.scan().has_value());
  b.request.PreserveStructure = true;
  ASSERT_TRUE(b.engine->Preview(b.request).has_value());
  // A read-only output folder, as the seam shows it: nothing may be created in it.
  seamScope scope([](fileStep step, const std::string&) {
    return step == fileStep::create || step == fileStep::makeFolder ? EACCES : 0;
  });
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  EXPECT_EQ((*done)["succeeded"], 0);
  EXPECT_EQ((*done)["failures"], Tree::array({Tree{{"fileName", "one.dcm"}, {"reason", "无法创建输出文件"}},
                                              Tree{{"fileName", "two.dcm"}, {"reason", "无法创建输出目录"}}}));
  EXPECT_EQ((*done)["reportPath"], "");
  EXPECT_TRUE((*done)["warnings"].empty());
  EXPECT_TRUE(listing(b.dir.file("out")).empty());
}

TEST(Execute, ReportFailuresKeepTheCommittedFilesAndLeaveNoReport) {
  const struct {
    fileStep step;
    int err;
    const char* warning;
  } rows[] = {{fileStep::create, EACCES, "文件已导出，但无法保存验证报告"},
              {fileStep::write, ENOSPC, "文件已导出，但验证报告写入不完整"},
              {fileStep::sync, EIO, "文件已导出，但验证报告写入不完整"},
              {fileStep::close, EIO, "文件已导出，但验证报告写入不完整"},
              {fileStep::link, EEXIST, "文件已导出，但无法保存验证报告"}};
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + std::to_string(static_cast<int>(r.step)));
      batchSetup b;
      b.source("one.dcm");
      ASSERT_TRUE(b.scan().has_value());
      ASSERT_TRUE(b.engine->Preview(b.request).has_value());
      seamScope scope([&](fileStep step, const std::string& name) {
        if (step == fileStep::unnamed && !unnamed) return EOPNOTSUPP;
        return step == r.step && name.find("selvane-report-") != std::string::npos ? r.err : 0;
      });
      const auto done = b.engine->Execute(b.request);
      ASSERT_TRUE(done.has_value()) << messageOf(done);
      EXPECT_EQ((*done)["succeeded"], 1);
      EXPECT_EQ((*done)["reportPath"], "");
      EXPECT_EQ((*done)["warnings"], Tree::array({r.warning}));
      // No report at all, neither partial under its final name nor as a temporary.
      EXPECT_EQ(listing(b.dir.file("out")), std::vector<std::string>{"one.dcm"});
    }
  }
}

// Wherever a kill could strike while a file or the report is being written, the output folder
// holds nothing but complete files: the unnamed temporaries have no name yet, and where the file
// system refuses them, the named ones are the engine's own, which no later scan picks up.
TEST(Execute, AtEveryWriteStepTheOutputFolderHoldsOnlyCompleteFiles) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    batchSetup b;
    b.source("one.dcm");
    b.source("two.dcm");
    ASSERT_TRUE(b.scan().has_value());
    ASSERT_TRUE(b.engine->Preview(b.request).has_value());
    std::vector<std::vector<std::string>> seen;
    seamScope scope([&](fileStep step, const std::string&) {
      if (step == fileStep::unnamed) return unnamed ? 0 : EOPNOTSUPP;
      if (step == fileStep::write || step == fileStep::sync || step == fileStep::close) {
        seen.push_back(listing(b.dir.file("out")));
      }
      return 0;
    });
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    ASSERT_EQ((*done)["succeeded"], 2);
    ASSERT_EQ(seen.size(), 9u);  // three steps each for two files and the report
    for (const auto& names : seen) {
      for (const auto& name : names) {
        if (name == "one.dcm" || name == "two.dcm") continue;
        EXPECT_FALSE(unnamed) << "a name appeared before its file was complete: " << name;
        EXPECT_TRUE(engineTemporary(name)) << name;
      }
    }
    const std::string reportName = baseName((*done)["reportPath"].get<std::string>());
    EXPECT_EQ(listing(b.dir.file("out")), (std::vector<std::string>{"one.dcm", reportName, "two.dcm"}));
    EXPECT_EQ(readAll((*done)["reportPath"].get<std::string>()), reportText(*done));
    EXPECT_EQ(permissions((*done)["reportPath"].get<std::string>()), 0600u);
    EXPECT_EQ(permissions(b.dir.file("out/one.dcm")), 0600u);
  }
}

// Where the file system has no unnamed files a killed batch leaves named temporaries in its output
// folders: the next batch into them removes those, and nothing this engine cannot have left.
TEST(Execute, ABatchRemovesWhatKilledBatchesLeftInItsOutputFolders) {
  seamScope scope;
  batchSetup b;
  previewTwoFolders(b);
  std::vector<plantedTemporaries> planted;
  for (const char* prefix : {"out/.selvane-report-", "out/a/.selvane-", "out/b/.selvane-"}) {
    planted.push_back(plantTemporaries(b.dir, prefix));
  }
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  ASSERT_EQ((*done)["succeeded"], 2);
  std::vector<std::string> expected{"a/one.dcm", "b/two.dcm", baseName((*done)["reportPath"].get<std::string>())};
  for (const auto& p : planted) {
    for (const auto& name : p.kept) expected.push_back(name.substr(std::string("out/").size()));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(b.dir.file("out")), expected);
}

// A batch whose source is named like what an in-place commit displaces writes its output under that
// name. Where the output temporary's name cannot be removed beside it, a later batch into the same
// root removes only that second name, never the output, nor a user's file there that has a second
// name like our temporaries.
TEST(Execute, OutputsUnderDisplacedNamesOutliveALaterBatchsCleanUp) {
  batchSetup b;
  b.source("selvane-displaced-5.dcm");
  ASSERT_TRUE(b.scan().has_value());
  ASSERT_TRUE(b.engine->Preview(b.request).has_value());
  b.dir.write("out/selvane-displaced-301.dcm", "the user's file");
  ASSERT_EQ(
      ::link(b.dir.file("out/selvane-displaced-301.dcm").c_str(), b.dir.file("out/.selvane-edit-302.partial").c_str()),
      0);
  ageTemporary(b.dir.file("out/selvane-displaced-301.dcm"));
  {
    seamScope scope([](fileStep step, const std::string& name) {
      if (step == fileStep::unnamed) return EOPNOTSUPP;
      return step == fileStep::unlink && name.starts_with(".selvane-") && !name.starts_with(".selvane-report-") ? EIO
                                                                                                                : 0;
    });
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    ASSERT_EQ((*done)["succeeded"], 1);
  }
  const std::string output = readAll(b.dir.file("out/selvane-displaced-5.dcm"));
  EXPECT_EQ(parseDocument(std::make_shared<std::string>(output))->value(0x00100010), "ROE^JANE");
  bool secondName = false;
  for (const auto& name : listing(b.dir.file("out"))) {
    secondName = secondName || (engineTemporary(name) && !name.starts_with(".selvane-report-"));
    ageTemporary(b.dir.file("out/" + name));
  }
  EXPECT_TRUE(secondName);  // the output temporary's name that could not be removed

  seamScope scope;
  b.dir.write("later/b.dcm", sampleDicom());
  b.request.Rules.clear();
  ASSERT_TRUE(b.scan({b.dir.file("later")}).has_value());
  ASSERT_TRUE(b.engine->Preview(b.request).has_value());
  const auto later = b.engine->Execute(b.request);
  ASSERT_TRUE(later.has_value()) << messageOf(later);
  EXPECT_EQ((*later)["succeeded"], 1);
  EXPECT_EQ(readAll(b.dir.file("out/selvane-displaced-5.dcm")), output);
  EXPECT_EQ(readAll(b.dir.file("out/selvane-displaced-301.dcm")), "the user's file");
  for (const auto& name : listing(b.dir.file("out"))) EXPECT_FALSE(engineTemporary(name)) << name;
}

TEST(Execute, ChangesThatNoLongerMatchThePreviewAreNotWritten) {
  // The same bytes give the same records; a memo that lost its UIDs would give new ones.
  batchSetup b;
  b.source("one.dcm");
  ASSERT_TRUE(b.scan().has_value());
  ASSERT_TRUE(b.engine->Preview(b.request).has_value());
  // writeOne on its own with an empty memo: the generated UID differs from the previewed one.
  auto read = readDocument(b.dir.file("src/one.dcm"));
  ASSERT_TRUE(read.doc.has_value());
  uidMemo previewMemo;
  auto records = applyRules(*read.doc, b.request.Rules, previewMemo, "id", "one.dcm", b.dir.file("src/one.dcm"));
  ASSERT_TRUE(records.has_value());
  const auto root = canonicalOutput(b.request.OutputDir).value();
  scanned source{"id", b.dir.file("src/one.dcm"), "one.dcm", nullptr};
  const plan p{source, joinPath(root, "one.dcm"), hashBytes(*read.bytes), true, *records};
  std::set<std::string> folders;
  batchBuffers buffers;
  uidMemo freshMemo;
  EXPECT_EQ(writeOne(p, b.request.Rules, freshMemo, root, folders, buffers).error().message, "执行修改与预览不一致");
  EXPECT_FALSE(std::filesystem::exists(root));
  // A plan that disagrees with the source about carrying pixel data is never written.
  plan withoutPixels = p;
  withoutPixels.pixels = false;
  EXPECT_EQ(writeOne(withoutPixels, b.request.Rules, previewMemo, root, folders, buffers).error().message,
            "像素完整性校验失败，未保留输出");
  EXPECT_TRUE(writeOne(p, b.request.Rules, previewMemo, root, folders, buffers).value());
  EXPECT_TRUE(folders.contains(root));
}

// A failed folder sync after the commit: the files below that folder are complete and verified
// under their names, so they are written, with a warning that the answer and the report share;
// the counts, the report and the disk agree. The report's own sync failure is a warning of the
// answer alone.
TEST(Execute, AFolderSyncFailureAfterTheCommitKeepsTheWrittenFilesWritten) {
  const std::string unsynced = "输出文件已写入，但输出目录未能同步到磁盘：Input/output error";
  const std::string reportUnsynced = "文件已导出，但验证报告未能同步到磁盘：Input/output error";
  const struct {
    const char* name;
    const char* folder;  // below the test folder
    bool onlyOnceTheReportIsThere;
    bool commitsFail;  // every commit refused: the folders made hold no written file
    std::vector<std::string> reportWarnings, answerWarnings;
  } rows[] = {
      {"one file's folder", "out/a", false, false, {unsynced}, {unsynced}},
      {"the root, holding both folders and the report", "out", false, false, {unsynced}, {unsynced, reportUnsynced}},
      {"the root, for the report", "out", true, false, {}, {reportUnsynced}},
      {"a root that holds no written file", "out", false, true, {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    batchSetup b;
    ASSERT_NO_FATAL_FAILURE(previewTwoFolders(b));
    const std::string failing = canonicalOutput(b.dir.file(r.folder)).value();
    const std::string root = canonicalOutput(b.dir.file("out")).value();
    const auto reportThere = [&] {
      for (const auto& name : listing(root)) {
        if (name.starts_with("selvane-report-")) return true;
      }
      return false;
    };
    seamScope scope([&](fileStep step, const std::string& name) {
      if (r.commitsFail && step == fileStep::link) return EIO;
      if (step != fileStep::folderSync || name != failing) return 0;
      return r.onlyOnceTheReportIsThere && !reportThere() ? 0 : EIO;
    });
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    const Tree& t = *done;
    const std::int64_t written = r.commitsFail ? 0 : 2;
    EXPECT_EQ(t["succeeded"], written);
    EXPECT_EQ(t["failed"], 2 - written);
    EXPECT_EQ(t["files"].size(), static_cast<std::size_t>(written));
    EXPECT_EQ(t["sourceIntegrityVerified"], !r.commitsFail);
    EXPECT_EQ(t["warnings"], Tree(r.answerWarnings));
    // Every file the answer lists is on the disk under its name, and no other.
    std::vector<std::string> listed;
    for (const auto& f : t["files"]) {
      listed.push_back(std::filesystem::relative(f["outputPath"].get<std::string>(), root).string());
    }
    std::vector<std::string> expected = listed;
    if (r.commitsFail) {
      EXPECT_EQ(t["reportPath"], "");
      EXPECT_EQ(listing(root), expected);
      continue;
    }
    ASSERT_NE(t["reportPath"], "");
    expected.push_back(baseName(t["reportPath"].get<std::string>()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(root), expected);
    // The report tells what the answer tells, its warnings as they stood when it was written.
    Tree reported = t;
    reported["warnings"] = Tree(r.reportWarnings);
    EXPECT_EQ(readAll(t["reportPath"].get<std::string>()), reportText(reported));
  }
}

// A source that cannot be read is reported with the system's reason, not as a changed file:
// before anything is written, or for that file alone at its last check.
TEST(Execute, ASourceThatCannotBeReadIsToldSoNotAsChanged) {
  for (const int failingRead : {1, 2}) {
    SCOPED_TRACE(failingRead);
    batchSetup b;
    ASSERT_NO_FATAL_FAILURE(previewTwoFolders(b));
    int reads = 0;
    seamScope scope([&](fileStep step, const std::string& name) {
      if (step != fileStep::read || !name.ends_with("/src/a/one.dcm")) return 0;
      return ++reads == failingRead ? EIO : 0;
    });
    const auto done = b.engine->Execute(b.request);
    if (failingRead == 1) {
      EXPECT_EQ(messageOf(done), "无法读取源文件：Input/output error");
      EXPECT_FALSE(std::filesystem::exists(b.dir.file("out")));
      continue;
    }
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    EXPECT_EQ((*done)["failures"],
              Tree::array({Tree{{"fileName", "one.dcm"}, {"reason", "无法读取源文件：Input/output error"}}}));
    EXPECT_EQ((*done)["succeeded"], 1);
    EXPECT_FALSE(std::filesystem::exists(b.dir.file("out/a/one.dcm")));
  }
}

}  // namespace
}  // namespace dicomcore
