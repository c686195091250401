#include "kept_attributes.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "document.h"
#include "engine.h"
#include "single_file.h"
#include "testing/batch_files.h"
#include "testing/fault_seam.h"
#include "testing/outcome.h"
#include "testing/test_files.h"

namespace {

using namespace dicomcore;
using namespace dicomtest;
namespace fs = std::filesystem;

// An access or default ACL as the kernel stores it in its attribute: version 2, then each entry's
// tag, permission and id, little-endian, in the kernel's order (owner, users, group, groups, mask,
// others).
struct aclEntry {
  std::uint16_t tag;
  std::uint16_t permission;
  std::uint32_t id;
};
constexpr std::uint16_t userObj = 0x01, namedUser = 0x02, groupObj = 0x04, namedGroup = 0x08, mask = 0x10,
                        others = 0x20;
constexpr std::uint32_t noID = 0xFFFFFFFF;

std::string aclBytes(std::initializer_list<aclEntry> entries) {
  std::string out;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.permission, 2);
    put(e.id, 4);
  }
  return out;
}

// Every extended attribute of the file, the ACL among them, by name.
std::map<std::string, std::string> attributesOf(const std::string& path) {
  std::map<std::string, std::string> out;
  std::string names(64 * 1024, '\0');
  const ssize_t listed = ::llistxattr(path.c_str(), names.data(), names.size());
  EXPECT_GE(listed, 0) << path << ": " << std::strerror(errno);
  names.resize(listed < 0 ? 0 : static_cast<std::size_t>(listed));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(64 * 1024, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(size, 0) << name;
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    out.emplace(name, std::move(value));
  }
  return out;
}

struct ownerAndMode {
  uid_t user;
  gid_t group;
  mode_t mode;
  ino_t inode;
};

ownerAndMode statusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino};
}

constexpr const char* accessACL = "system.posix_acl_access";
const std::map<std::string, std::string> newName{{"00100010", "NEW^NAME"}};

// The file of the report: nobody:nogroup 0660, ACL entries user:daemon:r-- and group:users:rw-,
// the attributes user.origin=pacs and trusted.selvane=kept, in a folder on the build tree's file
// system (the system's temporary folder may be a tmpfs without user attributes). `unready` says
// why this machine cannot make it, loudly, since the tests that need it are then skipped.
struct sharedFile {
  tempFolder dir{SELVANE_BUILD_DIR};
  std::string original = sampleDicom();
  std::string source = dir.write("a.dcm", original);
  std::string unready;
  uid_t nobody = 0;
  gid_t nogroup = 0;

  sharedFile() {
    const passwd* user = ::getpwnam("nobody");
    const passwd* daemon = ::getpwnam("daemon");
    const group* none = ::getgrnam("nogroup");
    const group* users = ::getgrnam("users");
    if (user == nullptr || daemon == nullptr || none == nullptr || users == nullptr) {
      unready = "this system lacks the user nobody or daemon, or the group nogroup or users";
      return;
    }
    nobody = user->pw_uid;
    nogroup = none->gr_gid;
    if (::chown(source.c_str(), nobody, nogroup) != 0 || ::chmod(source.c_str(), 0660) != 0) {
      unready = std::string("only root can give a file to another user: ") + std::strerror(errno);
      return;
    }
    const std::string acl = aclBytes({{userObj, 6, noID},
                                      {namedUser, 4, daemon->pw_uid},
                                      {groupObj, 6, noID},
                                      {namedGroup, 6, users->gr_gid},
                                      {mask, 6, noID},
                                      {others, 0, noID}});
    set(accessACL, acl, "ACLs");
    set("user.origin", "pacs", "user extended attributes");
    set("trusted.selvane", "kept", "trusted extended attributes");
  }

  void set(const char* name, const std::string& value, const char* what) {
    if (!unready.empty()) return;
    if (::setxattr(source.c_str(), name, value.data(), value.size(), 0) != 0) {
      unready = std::string("THE FILE SYSTEM OF ") + dir.path() + " DOES NOT TAKE " + what + " (" +
                std::strerror(errno) + "): what an in-place save keeps is NOT TESTED here";
    }
  }

  // The file under the name is nobody:nogroup 0660, as it was made.
  void expectOwnerGroupAndBits() const {
    const auto now = statusOf(source);
    EXPECT_EQ(now.user, nobody);
    EXPECT_EQ(now.group, nogroup);
    EXPECT_EQ(now.mode, 0660u);
  }

  SingleFileSaveRequest inPlace() const {
    return SingleFileSaveRequest{source, hashBytes(original), newName, "", true};
  }
};

// The error at the one step whose path or attribute name holds `where`.
faultHook faultAt(fileStep at, const std::string& where, int err) {
  return [=](fileStep step, const std::string& name) {
    return step == at && name.find(where) != std::string::npos ? err : 0;
  };
}

std::string patientName(const std::string& path) {
  const auto read = readDocument(path);
  EXPECT_TRUE(read.doc.has_value()) << path;
  return read.doc ? read.doc->value(0x00100010) : std::string();
}

// The file of the report saved in place as root keeps its owner, group, bits, ACL and attributes,
// with the new content in a new file, whichever kind of temporary the file system allows.
TEST(KeptAttributes, AnInPlaceSaveKeepsOwnerGroupACLAndAttributes) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    sharedFile f;
    if (!f.unready.empty()) GTEST_SKIP() << f.unready;
    const auto before = statusOf(f.source);
    const auto attributes = attributesOf(f.source);
    seamScope seam(
        [&](fileStep step, const std::string&) { return step == fileStep::unnamed && !unnamed ? EOPNOTSUPP : 0; });
    const auto outcome = SaveSingleFile(f.inPlace());
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_NE(statusOf(f.source).inode, before.inode);
    f.expectOwnerGroupAndBits();
    EXPECT_EQ(attributesOf(f.source), attributes);
    EXPECT_EQ(patientName(f.source), "NEW^NAME");
    EXPECT_EQ(readAll(outcome.result->BackupPath), f.original);
  }
}

// A new file takes its folder's default ACL as its access ACL; the original had none, so neither
// may the replacement, which would otherwise let the folder's group into the file.
TEST(KeptAttributes, AnACLInheritedFromTheFolderIsNotKept) {
  tempFolder dir{SELVANE_BUILD_DIR};
  const std::string original = sampleDicom();
  const std::string source = dir.write("a.dcm", original);
  ::chmod(source.c_str(), 0640);
  const std::string inherited =
      aclBytes({{userObj, 7, noID}, {groupObj, 5, noID}, {namedGroup, 7, 100}, {mask, 7, noID}, {others, 0, noID}});
  if (::setxattr(dir.path().c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0) {
    GTEST_SKIP() << "THE FILE SYSTEM OF " << dir.path() << " DOES NOT TAKE ACLs (" << std::strerror(errno)
                 << "): the inherited ACL is NOT TESTED here";
  }
  const auto probe = dir.write("probe", "x");
  ASSERT_EQ(attributesOf(probe).count(accessACL), 1u) << "a new file takes the folder's default ACL";
  seamScope seam;
  const auto outcome = SaveSingleFile(SingleFileSaveRequest{source, hashBytes(original), newName, "", true});
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(attributesOf(source), (std::map<std::string, std::string>{}));
  EXPECT_EQ(statusOf(source).mode, 0640u);
}

// What cannot be kept refuses the save before anything is exchanged: the file keeps its content,
// owner, bits and attributes, the backup is gone and the message names the system's reason.
TEST(KeptAttributes, WhatCannotBeKeptRefusesTheSave) {
  const struct {
    const char* name;
    fileStep at;
    const char* where;  // the path or the attribute's name the step works on
    int err;
    const char* message;
  } rows[] = {
      {"owner", fileStep::keepOwner, ".selvane-edit-", EPERM,
       "无法保留原文件的所有者和属组：Operation not permitted；未覆盖文件"},
      {"list", fileStep::attributeList, "a.dcm", EIO, "无法读取原文件的扩展属性：Input/output error；未覆盖文件"},
      {"read user attribute", fileStep::attributeRead, "user.origin", EPERM,
       "无法读取原文件的扩展属性 user.origin：Operation not permitted；未覆盖文件"},
      {"read ACL", fileStep::attributeRead, accessACL, EACCES,
       "无法读取原文件的访问控制列表（ACL）：Permission denied；未覆盖文件"},
      {"read trusted attribute", fileStep::attributeRead, "trusted.selvane", EIO,
       "无法读取原文件的扩展属性 trusted.selvane：Input/output error；未覆盖文件"},
      {"ACL not supported", fileStep::attributeWrite, accessACL, ENOTSUP,
       "无法保留原文件的访问控制列表（ACL）：Operation not supported；未覆盖文件"},
      {"ACL refused", fileStep::attributeWrite, accessACL, EPERM,
       "无法保留原文件的访问控制列表（ACL）：Operation not permitted；未覆盖文件"},
      {"user attribute refused", fileStep::attributeWrite, "user.origin", EPERM,
       "无法保留原文件的扩展属性 user.origin：Operation not permitted；未覆盖文件"},
      {"user attribute, disk full", fileStep::attributeWrite, "user.origin", ENOSPC,
       "无法保留原文件的扩展属性 user.origin：No space left on device；未覆盖文件"},
      {"trusted attribute, disk full", fileStep::attributeWrite, "trusted.selvane", ENOSPC,
       "无法保留原文件的扩展属性 trusted.selvane：No space left on device；未覆盖文件"},
      {"sync", fileStep::sync, "/.selvane-edit-", EIO, "保存同步失败，原文件保持不变"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sharedFile f;
    if (!f.unready.empty()) GTEST_SKIP() << f.unready;
    const auto before = statusOf(f.source);
    const auto attributes = attributesOf(f.source);
    seamScope seam(faultAt(r.at, r.where, r.err));
    const auto outcome = SaveSingleFile(f.inPlace());
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(messageOf(outcome.error), r.message);
    EXPECT_EQ(readAll(f.source), f.original);
    EXPECT_EQ(statusOf(f.source).inode, before.inode);
    f.expectOwnerGroupAndBits();
    EXPECT_EQ(attributesOf(f.source), attributes);
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(f.dir.path())) {
      left.insert(fs::relative(entry.path(), f.dir.path()).string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"a.dcm", ".selvane-backups"}));
  }
}

// The bits a new file gets with the ACL are those the ACL says: an original whose bits another
// program changed after the save began cannot be kept as it was opened.
TEST(KeptAttributes, BitsThatCameOutOtherwiseRefuseTheSave) {
  sharedFile f;
  if (!f.unready.empty()) GTEST_SKIP() << f.unready;
  seamScope seam([&](fileStep step, const std::string&) {
    if (step == fileStep::attributeList) ::chmod(f.source.c_str(), 0600);
    return 0;
  });
  const auto outcome = SaveSingleFile(f.inPlace());
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(messageOf(outcome.error), "无法保留原文件权限：新文件的权限位与原文件不一致；未覆盖文件");
  EXPECT_EQ(readAll(f.source), f.original);
  EXPECT_EQ(statusOf(f.source).mode, 0600u);
}

// Attributes of the privileged namespaces that this process may not read or write are left to
// privileged programs; so is everything on a file system without attributes. The rest is kept.
TEST(KeptAttributes, WhatThisProcessMayNotTouchIsLeftOut) {
  const struct {
    const char* name;
    fileStep at;
    const char* where;
    int err;
    std::set<std::string> kept;  // the attributes the saved file has
  } rows[] = {
      {"trusted attribute unreadable", fileStep::attributeRead, "trusted.selvane", EPERM, {accessACL, "user.origin"}},
      {"trusted attribute refused", fileStep::attributeWrite, "trusted.selvane", EACCES, {accessACL, "user.origin"}},
      {"trusted attribute not supported",
       fileStep::attributeWrite,
       "trusted.selvane",
       ENOTSUP,
       {accessACL, "user.origin"}},
      {"no attributes on this file system", fileStep::attributeList, "a.dcm", ENOTSUP, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sharedFile f;
    if (!f.unready.empty()) GTEST_SKIP() << f.unready;
    const auto attributes = attributesOf(f.source);
    seamScope seam(faultAt(r.at, r.where, r.err));
    const auto outcome = SaveSingleFile(f.inPlace());
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    std::map<std::string, std::string> expected;
    for (const auto& name : r.kept) expected.emplace(name, attributes.at(name));
    EXPECT_EQ(attributesOf(f.source), expected);
    f.expectOwnerGroupAndBits();
    EXPECT_EQ(patientName(f.source), "NEW^NAME");
  }
}

}  // namespace
