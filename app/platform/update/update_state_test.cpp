/*
 * Exercises admitIssued on a real temporary state folder: several threads admitting interleaved
 * issue times, and the clean-up of temporaries left by a killed writer.
 */
#include "platform/update/update_state.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "update_fixtures.h"

namespace selvane {
namespace {

TEST(UpdateState, RacingChecksKeepTheNewestAndTouchNoOneElsesFile) {
  QTemporaryDir temp;
  const std::string state = temp.filePath(QStringLiteral("state")).toStdString();
  const auto now = testing::nowSeconds();
  // Seeds the state file, so every later time is compared against a stored value.
  ASSERT_TRUE(update::admitIssued(state, 1000, now));
  // A name another writer might be filling, here a link out of the folder: never written through.
  const std::string outside = temp.filePath(QStringLiteral("outside")).toStdString();
  std::ofstream(outside) << "untouched";
  // "newest-issued.new" lacks the dash and hex suffix of a temporary name, so the clean-up leaves
  // it and no writer picks it.
  std::filesystem::create_symlink(outside, state + "/newest-issued.new");

  std::vector<std::thread> checks;
  checks.reserve(8);
  std::atomic<int> refused = 0;
  for (int i = 0; i < 8; ++i) {
    checks.emplace_back([&, i] {
      for (std::uint64_t n = 0; n < 25; ++n) {
        // Thread i admits 1000 + n * 8 + i, so every time from 1000 to 1199 is offered once; an
        // older time arriving after a newer one is refused.
        if (!update::admitIssued(state, 1000 + n * 8 + static_cast<std::uint64_t>(i), now)) ++refused;
      }
    });
  }
  for (auto& check : checks) check.join();
  std::ifstream kept(state + "/newest-issued");
  // The largest time, 1000 + 24 * 8 + 7 = 1199, must win whatever the order.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::to_string(1000 + 24 * 8 + 7));
  EXPECT_GT(refused.load(), 0) << "the older times of the others";
  std::ifstream other(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(state + "/newest-issued.new"));
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(state)) ++names;
  // Only the state file and the planted link remain.
  EXPECT_EQ(names, 2u) << "no temporary is left";
}

TEST(UpdateState, RemovesTheTemporariesAKilledWriterLeftAndNothingElse) {
  QTemporaryDir temp;
  const std::string state = temp.filePath(QStringLiteral("state")).toStdString();
  const auto now = testing::nowSeconds();
  ASSERT_TRUE(update::admitIssued(state, 1000, now));
  const auto write = [](const std::string& path) { std::ofstream(path) << "1234"; };
  write(state + "/newest-issued.new-0123456789abcdef");  // a kill between create and rename
  // Each of these just misses the temporary pattern: non-hex suffix, uppercase hex, 17 digits, or
  // an unrelated name.
  const std::vector<std::string> foreign = {"newest-issued.new-notes", "newest-issued.new-0123456789ABCDEF",
                                            "newest-issued.new-0123456789abcdef0", "notes.txt"};
  for (const std::string& name : foreign) write(state + "/" + name);
  write(temp.filePath(QStringLiteral("outside")).toStdString());
  // A correctly named temporary that is a link is expected to survive the clean-up.
  std::filesystem::create_symlink(temp.filePath(QStringLiteral("outside")).toStdString(),
                                  state + "/newest-issued.new-fedcba9876543210");

  ASSERT_TRUE(update::admitIssued(state, 1000, now));  // an equal time writes nothing
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(state)) names.insert(entry.path().filename());
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert({"newest-issued", "newest-issued.new-fedcba9876543210"});
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace selvane
