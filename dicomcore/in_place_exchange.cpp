#include "in_place_exchange.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dicomcore {

bool displacedName(std::string_view name) {
  constexpr std::string_view head = "selvane-displaced-", tail = ".dcm";
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return false;
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  return middle.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The checked file by identity, size and modification time: what an exchange leaves unchanged.
bool sameContent(const struct stat& now, const struct stat& checked) {
  return S_ISREG(now.st_mode) && sameFile(now, checked) && now.st_size == checked.st_size &&
         sameTime(now.st_mtim, checked.st_mtim);
}

// Whether the name still leads to the file that was checked, unchanged since: a write or a change
// of its attributes moves the change time, a file put in its place has another inode. 0: it does;
// -1: another file or none is there; else the errno of a failing look.
int nameHolds(int folder, const std::string& name, const struct stat& checked) {
  struct stat now {};
  int err = injected(fileStep::status, name);
  if (err == 0 && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  if (err == ENOENT || err == ENOTDIR) return -1;
  if (err != 0) return err;
  return sameContent(now, checked) && sameTime(now.st_ctim, checked.st_ctim) ? 0 : -1;
}

int exchangeNames(int folder, const std::string& a, const std::string& b) {
  int rc = 0;
  do {
    rc = ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// The answers of an exchange that mean the file system cannot exchange, not that it failed.
bool exchangeRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// The answers of a link that mean the file system has no hard links.
bool linksRefused(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK; }

// Removes the name only while it leads to that very file.
void unlinkIfSame(const fileDescriptor& folder, const std::string& name, const struct stat& file) {
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file)) {
    ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

}  // namespace

replaceOutcome replaceInPlace(tempFile& temp, const std::string& finalName, const struct stat& checked) {
  using kind = replaceOutcome::kind;
  const auto failed = [](int err) { return replaceOutcome{kind::failed, err, {}}; };
  if (!temp.held_) return failed(EBADF);
  struct stat ours {};
  if (::fstat(temp.held_.get(), &ours) != 0) return failed(errno);
  // A second name of the written file in its folder: the hidden one of an unnamed file, which lives
  // only until the commit and stays locked, or the named temporary's own.
  const auto linkAs = [&](const std::string& from, std::string_view pattern) -> sysResult<std::string> {
    int err = EEXIST;
    std::string name;
    for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
      name = patternName(pattern);
      const bool fromProc = from.empty();
      err = ::linkat(fromProc ? AT_FDCWD : temp.folder_.get(),
                     fromProc ? procPath(temp.held_.get()).c_str() : from.c_str(), temp.folder_.get(), name.c_str(),
                     fromProc ? AT_SYMLINK_FOLLOW : 0) == 0
                ? 0
                : errno;
      if (err == EINTR) err = EEXIST;
    }
    if (err != 0) return std::unexpected(err);
    return name;
  };
  std::string from = temp.name_;
  if (temp.unnamed_) {
    auto hidden = linkAs(std::string(), temp.pattern_);
    if (!hidden) return failed(hidden.error());
    from = std::move(*hidden);
  } else if (!temp.nameIsOurs()) {
    return failed(ESTALE);
  }
  // The hidden name of an unnamed file goes on every way out; a named one goes with the guard.
  const auto done = [&](replaceOutcome outcome) {
    if (temp.unnamed_) unlinkIfSame(temp.folder_, from, ours);
    return outcome;
  };
  if (const int seen = nameHolds(temp.folder_.get(), finalName, checked)) {
    return done(seen < 0 ? replaceOutcome{kind::refused, 0, {}} : failed(seen));
  }
  int err = injected(fileStep::exchange, finalName);
  if (err == 0) {
    // The written file is exchanged under a name of its own, so that whatever comes out never lies
    // under a temporary's name, which a clean-up may remove: the clean-up tells our file under it
    // from another by the temporary that names ours too.
    auto displaced = linkAs(from, displacedPattern);
    if (!displaced && !linksRefused(displaced.error())) return done(failed(displaced.error()));
    // Without hard links: the rename below, as without an exchange.
    err = displaced ? exchangeNames(temp.folder_.get(), *displaced, finalName) : EINVAL;
    if (displaced && err != 0) unlinkIfSame(temp.folder_, *displaced, ours);
    if (displaced && err == 0) {
      // The exchange sets the change time of both files, not their modification time: what came out
      // is known by its inode, size and modification time; its change time was compared before.
      struct stat out {};
      int seen = injected(fileStep::exchanged, finalName);
      if (seen == 0 && ::fstatat(temp.folder_.get(), displaced->c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) seen = errno;
      if (seen == 0 && sameContent(out, checked)) {
        // The displaced file is the one checked, whose bytes the backup holds.
        unlinkIfSame(temp.folder_, *displaced, checked);
        return done({kind::replaced, 0, {}});
      }
      // Another program put its file there meanwhile, or what came out is unknown: it gets its name
      // back, ours the displaced one.
      int back = injected(fileStep::swapBack, finalName);
      if (back == 0) back = exchangeNames(temp.folder_.get(), *displaced, finalName);
      if (back != 0) return done({kind::stranded, back, std::move(*displaced)});
      unlinkIfSame(temp.folder_, *displaced, ours);
      return done(seen != 0 ? failed(seen) : replaceOutcome{kind::refused, 0, {}});
    }
  }
  if (!exchangeRefused(err)) return done(failed(err));
  // No exchange on this file system: the name is checked once more right before the rename.
  if (const int seen = nameHolds(temp.folder_.get(), finalName, checked)) {
    return done(seen < 0 ? replaceOutcome{kind::refused, 0, {}} : failed(seen));
  }
  int rc = 0;
  do {
    rc = ::renameat(temp.folder_.get(), from.c_str(), temp.folder_.get(), finalName.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return done(failed(errno));
  if (!temp.unnamed_) temp.renamed_ = true;
  return {kind::replaced, 0, {}};
}

}  // namespace dicomcore
