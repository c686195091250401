#include "platform/update/update_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/update/update_manifest.h"
#include "platform/update/update_package.h"
#include "selvane_base/file_descriptor.h"
#include "selvane_base/hex_text.h"

namespace selvane::update {
namespace {

constexpr const char* stateFile = "newest-issued";
constexpr std::string_view temporaryPrefix = "newest-issued.new-";  // and 16 hex digits
constexpr const char* unreadable = "无法读取更新状态";
constexpr const char* unwritable = "无法保存更新状态";

std::string damaged(const std::string& stateDir) {
  return "更新状态文件已损坏，请删除后再检查更新：" + (std::filesystem::path(stateDir) / stateFile).string();
}

Result<std::uint64_t> readIssued(int dir, const std::string& stateDir, std::chrono::sys_seconds now) {
  const base::fileDescriptor file = base::openForReadingAt(dir, stateFile, base::symlinks::refuse);
  if (!file) {
    if (errno == ENOENT) return 0;
    return fail(damaged(stateDir));
  }
  char text[32];
  struct stat info {};
  const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t n = regular ? ::read(file.get(), text, sizeof text) : -1;
  std::uint64_t value = 0;
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof text) return fail(damaged(stateDir));
  const auto [end, ec] = std::from_chars(text, text + n, value);
  if (ec != std::errc() || end != text + n) return fail(damaged(stateDir));
  // Remembered from a manifest dated ahead of the clock: it would refuse every honest update.
  const auto seconds = now.time_since_epoch().count();
  if (seconds >= 0 && value > static_cast<std::uint64_t>(seconds) + issuedAheadLimit) return fail(damaged(stateDir));
  return value;
}

bool writeIssued(int dir, std::uint64_t issued) {
  const std::string tag = base::randomHex(8);
  if (tag.empty()) return false;
  // A name of this writer's own: never one another writer may be filling.
  const std::string temp = std::string(temporaryPrefix) + tag;
  base::fileDescriptor file = base::createNewAt(dir, temp);
  if (!file) return false;
  const std::string text = std::to_string(issued);
  bool ok = ::fchmod(file.get(), 0600) == 0 &&
            ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(file.get()) == 0;
  ok = file.close() == 0 && ok;
  ok = ok && ::renameat(dir, temp.c_str(), dir, stateFile) == 0;
  if (!ok) ::unlinkat(dir, temp.c_str(), 0);
  ::fsync(dir);
  return ok;
}

}  // namespace

Result<void> admitIssued(const std::string& stateDir, std::uint64_t issued, std::chrono::sys_seconds now) {
  auto folder = openPrivateFolder(stateDir);
  if (!folder) return fail(unreadable);
  const base::fileDescriptor dir = std::move(*folder);
  // Held from the read to the write: another instance's newer time is never written over.
  folderLock lock;
  if (!lock.take(dir.get(), true)) return fail(unreadable);
  // Writers write only under the lock: a temporary seen now is one a killed writer left.
  removeOwnFiles(dir.get(), [](std::string_view name) {
    return name.starts_with(temporaryPrefix) && name.size() == temporaryPrefix.size() + 16 &&
           name.find_first_not_of("0123456789abcdef", temporaryPrefix.size()) == std::string_view::npos;
  });
  const auto newest = readIssued(dir.get(), stateDir, now);
  if (!newest) return std::unexpected(newest.error());
  // Signed but older than one already seen: a replay that would hold back a later release.
  if (issued < *newest) return fail("更新信息早于此前收到的更新信息，已拒绝");
  if (issued > *newest && !writeIssued(dir.get(), issued)) return fail(unwritable);
  return {};
}

}  // namespace selvane::update
