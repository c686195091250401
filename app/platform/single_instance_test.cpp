/*
 * Checks where singleInstance::runtimeFolder puts the lock and socket when the session gives no
 * runtime folder. Each case empties a tmp and home pair, leaves something at the shared name or at
 * the home run folder, and then asks for the folder through injected places. It compares the
 * answer with the expected path and with mode 0700. The first test also shows that the chosen
 * folder holds a working lock: a second singleInstance must fail to acquire it. The others check
 * refusals, their error text, and that whatever was already there is left in place.
 */
#include "platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace selvane {
namespace {

namespace fs = std::filesystem;

// Gives the permission bits of the name itself, because lstat does not follow links; gives 0 when
// nothing is there, so a missing or empty path never equals 0700.
unsigned modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SingleInstanceFolder, UsesTheSharedNameOnlyWhenItIsThisUsersPrivateFolder) {
  QTemporaryDir temp;
  const uid_t me = ::geteuid();
  const QString tmp = temp.filePath(QStringLiteral("tmp")), home = temp.filePath(QStringLiteral("home"));
  const QString shared = tmp + QStringLiteral("/selvane-%1").arg(me);
  const QString own = home + QStringLiteral("/.cache/selvane/run");
  // One situation at the shared name: a label for failure messages, the setup that makes it, and
  // whether the shared name should win.
  struct Case {
    const char* what;
    std::function<void()> prepare;  // what another user (or an accident) left at the shared name
    bool shared;
  };
  const std::vector<Case> cases = {
      {"nothing there yet: made 0700", [] {}, true},
      {"a private folder of ours",
       [&] {
         // A folder of this user's with mode 0700 is already there, so runtimeFolder must accept
         // it as it is.
         fs::create_directory(shared.toStdString());
         fs::permissions(shared.toStdString(), fs::perms::owner_all);
       },
       true},
      {"open to all (0755)",
       [&] {
         fs::create_directory(shared.toStdString());
         // With 0755 others can enter and list it, so the shared name must be passed over for the
         // home folder's.
         fs::permissions(shared.toStdString(), static_cast<fs::perms>(0755));
       },
       false},
      {"writable by all (0777)",
       [&] {
         fs::create_directory(shared.toStdString());
         fs::permissions(shared.toStdString(), fs::perms::all);
       },
       false},
      {"a link to a private folder",
       [&] {
         fs::create_directory(tmp.toStdString() + "/elsewhere");
         fs::permissions(tmp.toStdString() + "/elsewhere", fs::perms::owner_all);
         // A relative link to tmp/elsewhere, a private folder, but the name itself is a link and
         // must be refused.
         fs::create_directory_symlink("elsewhere", shared.toStdString());
       },
       false},
      {"a file",
       [&] {
         // A plain file takes the name, so no folder can be made there.
         std::FILE* f = std::fopen(shared.toLocal8Bit().constData(), "w");
         std::fclose(f);
       },
       false},
  };
  for (const auto& c : cases) {
    // Both trees are rebuilt for each case, so folders made by the previous case cannot decide
    // this one.
    fs::remove_all(tmp.toStdString());
    fs::remove_all(home.toStdString());
    fs::create_directories(tmp.toStdString());
    fs::create_directories(home.toStdString());
    c.prepare();
    // The empty runtime entry forces the temporary and home choices; value_or turns a refusal into
    // an empty string, which then fails both checks below.
    const QString folder = singleInstance::runtimeFolder({QString(), tmp, home, me}).value_or(QString());
    EXPECT_EQ(folder, c.shared ? shared : own) << c.what;
    // Whichever folder is chosen must be 0700, including one the call itself just made.
    EXPECT_EQ(modeOf(folder), 0700u) << c.what;
    if (!c.shared) {
      EXPECT_NE(modeOf(shared), 0700u) << c.what << ": what another made is left as it is";
    }
    // The folder chosen holds a working lock.
    singleInstance first(folder, QStringLiteral("app"));
    EXPECT_TRUE(first.acquire()) << c.what;
    // A second instance on the same folder and name must fail while first holds the lock.
    EXPECT_FALSE(singleInstance(folder, QStringLiteral("app")).acquire()) << c.what;
  }
  // The runtime folder, when the session has one, comes first.
  EXPECT_EQ(singleInstance::runtimeFolder({tmp, tmp, home, me}).value_or(QString()), tmp);
}

// The shared name is taken in every case here, so the home run folder is the last choice, and each
// case leaves something there that must not pass.
TEST(SingleInstanceFolder, RefusesTheHomeFolderFallbackOnTheSameTerms) {
  QTemporaryDir temp;
  const uid_t me = ::geteuid();
  const std::string tmp = temp.filePath(QStringLiteral("tmp")).toStdString();
  const std::string home = temp.filePath(QStringLiteral("home")).toStdString();
  const std::string own = home + "/.cache/selvane/run";
  struct Case {
    const char* what;
    std::function<void()> prepare;  // what is at the home folder's run folder
  };
  const std::vector<Case> cases = {
      {"a link to a folder open to all (1777)",
       [&] {
         fs::create_directory(tmp + "/open");
         fs::permissions(tmp + "/open", static_cast<fs::perms>(01777));
         // An absolute link whose target has mode 01777, a folder open to all.
         fs::create_directory_symlink(tmp + "/open", own);
       }},
      {"a link to a private folder",
       [&] {
         fs::create_directory(tmp + "/private");
         fs::permissions(tmp + "/private", fs::perms::owner_all);
         // Even a link to a private folder is refused, because the run folder itself must be a
         // real folder.
         fs::create_directory_symlink(tmp + "/private", own);
       }},
      {"open to all (0755)",
       [&] {
         fs::create_directory(own);
         fs::permissions(own, static_cast<fs::perms>(0755));
       }},
      {"a file", [&] { std::fclose(std::fopen(own.c_str(), "w")); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmp);
    fs::remove_all(home);
    fs::create_directories(tmp);
    // Parents are made up to .cache/selvane, so runtimeFolder's mkdir only reaches run, which each
    // case has already filled.
    fs::create_directories(home + "/.cache/selvane");
    // The shared name is another's, so the home folder's is the last choice.
    fs::create_directory(tmp + "/selvane-" + std::to_string(me));
    // fs::perms::all gives 0777, a folder others may write to, so the shared name is refused.
    fs::permissions(tmp + "/selvane-" + std::to_string(me), fs::perms::all);
    c.prepare();
    const auto folder =
        singleInstance::runtimeFolder({QString(), QString::fromStdString(tmp), QString::fromStdString(home), me});
    // On an unexpected success the folder chosen is printed to show where it went.
    ASSERT_FALSE(folder) << c.what << ": " << folder.value_or(QString()).toStdString();
    EXPECT_EQ(folder.error(), "No private run folder: " + own + " must be a real folder of this user's with mode 0700")
        << c.what;
    // symlink_status does not follow links, so this holds for a link too; nothing at the run
    // folder was removed.
    EXPECT_TRUE(fs::exists(fs::symlink_status(own))) << c.what << ": what is there is left as it is";
  }
}

TEST(SingleInstanceFolder, RefusesAFolderOwnedBySomeoneElse) {
  QTemporaryDir temp;
  const QString folder = temp.filePath(QStringLiteral("selvane-x"));
  ASSERT_TRUE(singleInstance::privateFolder(folder, ::geteuid()));
  // The same folder as another user sees it: injected, since this may run as root.
  EXPECT_FALSE(singleInstance::privateFolder(folder, ::geteuid() + 1));
  // Only root can give the folder to another owner, so this part runs only when the tests run as
  // root.
  if (::geteuid() == 0) {
    // Now that the folder belongs to another account, root must not take it as its own.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_FALSE(singleInstance::privateFolder(folder, 0));
    const QString tmp = temp.path(), home = temp.filePath(QStringLiteral("home"));
    // Moved to the shared name for uid 0, the foreign folder must be passed over for the home
    // folder's run folder.
    ASSERT_TRUE(QDir().rename(folder, tmp + QStringLiteral("/selvane-0")));
    ASSERT_TRUE(QDir().mkpath(home));
    EXPECT_EQ(singleInstance::runtimeFolder({QString(), tmp, home, 0}).value_or(QString()),
              home + QStringLiteral("/.cache/selvane/run"));
  }
}

}  // namespace
}  // namespace selvane
