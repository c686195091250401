#include "in_place_exchange.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dicomcore {

bool displacedName(std::string_view name) {
  constexpr std::string_view head = "displaced-", tail = ".dcm";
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

int exchangeNames(const fileDescriptor& aside, const std::string& a, const fileDescriptor& folder,
                  const std::string& b) {
  int rc = 0;
  do {
    rc = ::renameat2(aside.get(), a.c_str(), folder.get(), b.c_str(), RENAME_EXCHANGE);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// The answers of an exchange or of a rename with flags that mean the file system cannot do that,
// not that it failed.
bool exchangeRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// The answers of a link that mean the file system has no hard links.
bool linksRefused(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK; }

// Removes the name only while it leads to that very file; 0, or the errno of the look or the unlink.
int removeIfSame(const fileDescriptor& folder, const std::string& name, const struct stat& file) {
  struct stat named {};
  if (const int err = lookAtName(folder.get(), name, named)) return err == ENOENT ? 0 : err;
  if (!sameFile(named, file)) return 0;
  if (const int err = injected(fileStep::unlink, name)) return err;
  return ::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

replaceOutcome replaceInPlace(tempFile& temp, const std::string& finalName, const struct stat& checked,
                              const fileDescriptor& aside) {
  using kind = replaceOutcome::kind;
  const auto failed = [](int err) { return replaceOutcome{kind::failed, err, {}}; };
  const auto refused = [] { return replaceOutcome{kind::refused, 0, {}}; };
  if (!temp.held_) return failed(EBADF);
  struct stat ours {};
  if (const int err = lookAtFile(temp.held_.get(), temp.name_, ours)) return failed(err);
  if (!temp.unnamed_) {
    if (const int err = temp.nameIsOurs()) return failed(err);
  }
  if (const int seen = nameHolds(temp.folder_.get(), finalName, checked)) return seen < 0 ? refused() : failed(seen);
  // No exchange on this file system: the name is checked once more right before the rename.
  const auto renameOver = [&](int fromFolder, const std::string& from) -> replaceOutcome {
    if (const int seen = nameHolds(temp.folder_.get(), finalName, checked)) return seen < 0 ? refused() : failed(seen);
    int rc = 0;
    do {
      rc = ::renameat(fromFolder, from.c_str(), temp.folder_.get(), finalName.c_str());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return failed(errno);
    return {kind::replaced, 0, {}};
  };
  // The written file goes to a displaced name in the aside folder, where no user's file lies and no
  // clean-up looks: whatever the exchange brings out of the user's folder is kept there, and a kill
  // at any moment leaves nothing in the user's folder but the file in place and our temporary.
  // A named temporary is moved there, so that no second name of it is left behind; where the file
  // system has no rename that never replaces, it is linked there.
  std::string displaced;
  bool linked = temp.unnamed_;
  int err = EEXIST;
  for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
    displaced = patternName(displacedPattern);
    const int folder = temp.folder_.get();
    const char* name = temp.name_.c_str();
    int rc = 0;
    if (temp.unnamed_) {
      rc = ::linkat(AT_FDCWD, procPath(temp.held_.get()).c_str(), aside.get(), displaced.c_str(), AT_SYMLINK_FOLLOW);
    } else if (!linked) {
      rc = ::renameat2(folder, name, aside.get(), displaced.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && exchangeRefused(errno)) {
        linked = true;
        rc = ::linkat(folder, name, aside.get(), displaced.c_str(), 0);
      }
    } else {
      rc = ::linkat(folder, name, aside.get(), displaced.c_str(), 0);
    }
    err = rc == 0 ? 0 : errno == EINTR ? EEXIST : errno;
  }
  // Neither: a file system without hard links, where only the plain rename is left.
  if (err != 0 && linked && !temp.unnamed_ && linksRefused(err)) {
    auto outcome = renameOver(temp.folder_.get(), temp.name_);
    if (outcome.outcome == kind::replaced) temp.renamed_ = true;
    return outcome;
  }
  if (err != 0) return failed(err);
  if (!linked) temp.renamed_ = true;
  // Ours goes again on every way out that leaves it out of place; where even that fails it is an
  // uncommitted copy in the aside folder, which no scan takes.
  const auto withdrawn = [&](replaceOutcome outcome) {
    removeIfSame(aside, displaced, ours);
    return outcome;
  };
  // Another program's file renamed over our hidden name in the last moment goes back.
  struct stat moved {};
  if (const int seen = lookAtName(aside.get(), displaced, moved)) return withdrawn(failed(seen));
  if (!sameFile(moved, ours)) {
    ::renameat2(aside.get(), displaced.c_str(), temp.folder_.get(), temp.name_.c_str(), RENAME_NOREPLACE);
    return failed(ESTALE);
  }
  err = injected(fileStep::exchange, finalName);
  if (err == 0) err = exchangeNames(aside, displaced, temp.folder_, finalName);
  if (err == 0) {
    // The exchange sets the change time of both files, not their modification time: what came out
    // is known by its inode, size and modification time; its change time was compared before.
    struct stat out {};
    int seen = injected(fileStep::exchanged, finalName);
    if (seen == 0) seen = lookAtName(aside.get(), displaced, out);
    if (seen == 0 && sameContent(out, checked)) {
      // The checked original, whose bytes the backup holds: a copy that cannot go is told.
      if (const int left = removeIfSame(aside, displaced, checked)) return {kind::replaced, left, displaced};
      return {kind::replaced, 0, {}};
    }
    // Another program put its file there meanwhile, or what came out is unknown: it gets its name
    // back, ours the displaced one.
    int back = injected(fileStep::swapBack, finalName);
    if (back == 0) back = exchangeNames(aside, displaced, temp.folder_, finalName);
    if (back != 0) return {kind::stranded, back, displaced};
    return withdrawn(seen != 0 ? failed(seen) : refused());
  }
  if (!exchangeRefused(err)) return withdrawn(failed(err));
  return withdrawn(renameOver(aside.get(), displaced));
}

}  // namespace dicomcore
