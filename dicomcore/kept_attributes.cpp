#include "kept_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "failure.h"
#include "files.h"

namespace dicomcore {

namespace {

// The access ACL travels as this attribute; a default ACL belongs to folders only.
constexpr const char* accessACL = "system.posix_acl_access";
constexpr std::string_view defaultACL = "system.posix_acl_default";
// The kernel's limit for one value and for the list of names: one read of this size is always whole.
constexpr std::size_t attributeLimit = 64 * 1024;

struct attribute {
  std::string name;
  std::string value;
};

Error refusal(const std::string& what, int err) { return Error{what + "：" + std::strerror(err) + "；未覆盖文件"}; }

std::string keptWhat(const std::string& name) {
  return name == accessACL ? "无法保留原文件的访问控制列表（ACL）" : "无法保留原文件的扩展属性 " + name;
}

std::string readWhat(const std::string& name) {
  return name == accessACL ? "无法读取原文件的访问控制列表（ACL）" : "无法读取原文件的扩展属性 " + name;
}

// An attribute this process may not read or write, in a namespace that only privileged programs
// keep: left to them.
bool leftToPrivileged(const std::string& name, int err) {
  return (name.starts_with("trusted.") || name.starts_with("security.")) &&
         (err == EPERM || err == EACCES || err == ENOTSUP);
}

// The original's extended attributes, its access ACL among them; a file system without any has none.
std::expected<std::vector<attribute>, Error> attributesOf(const std::string& path, const struct stat& original) {
  const auto unread = [](int err) { return std::unexpected(refusal("无法读取原文件的扩展属性", err)); };
  const fileDescriptor file = openForReading(path, symlinks::refuse);
  if (!file) return unread(errno);
  struct stat held {};
  if (::fstat(file.get(), &held) != 0) return unread(errno);
  // Whatever now lies there is not the file checked: the change check refuses it too.
  if (held.st_dev != original.st_dev || held.st_ino != original.st_ino) {
    return fail("原文件已移动、替换或变成链接，请重新打开后编辑；未保存");
  }
  std::string names(attributeLimit, '\0');
  ssize_t listed = -1;
  int err = injected(fileStep::attributeList, path);
  if (err == 0) {
    listed = ::flistxattr(file.get(), names.data(), names.size());
    if (listed < 0) err = errno;
  }
  if (err == ENOTSUP) return std::vector<attribute>{};
  if (err != 0) return unread(err);
  names.resize(static_cast<std::size_t>(listed));

  std::vector<attribute> out;
  std::string value(attributeLimit, '\0');
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    std::string name = names.substr(at, end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    if (name.empty() || name == defaultACL) continue;
    err = injected(fileStep::attributeRead, name);
    ssize_t size = -1;
    if (err == 0) {
      size = ::fgetxattr(file.get(), name.c_str(), value.data(), value.size());
      if (size < 0) err = errno;
    }
    if (err == ENODATA || leftToPrivileged(name, err)) continue;  // removed meanwhile, or not ours to read
    if (err != 0) return std::unexpected(refusal(readWhat(name), err));
    out.push_back({std::move(name), value.substr(0, static_cast<std::size_t>(size))});
  }
  return out;
}

}  // namespace

std::optional<Error> keepAttributes(const std::string& originalPath, const struct stat& original, int replacement,
                                    const std::string& name) {
  const auto attributes = attributesOf(originalPath, original);
  if (!attributes) return attributes.error();

  struct stat now {};
  if (::fstat(replacement, &now) != 0) return refusal("无法保留原文件的所有者和属组", errno);
  if (now.st_uid != original.st_uid || now.st_gid != original.st_gid) {
    int err = injected(fileStep::keepOwner, name);
    if (err == 0 && ::fchown(replacement, original.st_uid, original.st_gid) != 0) err = errno;
    if (err != 0) return refusal("无法保留原文件的所有者和属组", err);
  }
  const mode_t bits = original.st_mode & 0777;
  if (injected(fileStep::keepMode, name) != 0 || ::fchmod(replacement, bits) != 0) {
    return Error{"无法保留原文件权限，未覆盖文件"};
  }

  bool hasACL = false;
  for (const auto& a : *attributes) {
    hasACL = hasACL || a.name == accessACL;
    int err = injected(fileStep::attributeWrite, a.name);
    if (err == 0 && ::fsetxattr(replacement, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0) err = errno;
    if (err != 0 && !leftToPrivileged(a.name, err)) return refusal(keptWhat(a.name), err);
  }
  if (!hasACL) {
    // A folder's default ACL is copied onto every new file in it: entries the original never had.
    int err = injected(fileStep::attributeWrite, accessACL);
    if (err == 0 && ::fremovexattr(replacement, accessACL) != 0 && errno != ENODATA && errno != ENOTSUP) err = errno;
    if (err != 0) return refusal(keptWhat(accessACL), err);
  }

  if (::fstat(replacement, &now) != 0) return refusal("无法保留原文件权限", errno);
  if ((now.st_mode & 0777) != bits) return Error{"无法保留原文件权限：新文件的权限位与原文件不一致；未覆盖文件"};
  if (now.st_uid != original.st_uid || now.st_gid != original.st_gid) {
    return Error{"无法保留原文件的所有者和属组：文件系统没有接受；未覆盖文件"};
  }
  // What the new file keeps must be on the disk before it takes the original's place.
  if (syncFile(replacement, name) != 0) return Error{"保存同步失败，原文件保持不变"};
  return std::nullopt;
}

}  // namespace dicomcore
