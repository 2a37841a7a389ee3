/*
 * Checks folder helpers. MakeFolderPath makes the missing levels of a path with every permission
 * bit set despite a restrictive umask, leaves existing levels as they were, and succeeds again on
 * a path that exists. IsFolder is true only for an existing directory. Umask sets the mask for a
 * scope and puts the old one back.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

// Sets the process's umask for its life.
class Umask {
 public:
  // umask returns the mask it replaced. That mask is kept so the destructor can restore it for
  // later tests.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

TEST(FoldersTest, MakeFolderPathLetsEveryUserWriteTheLevelsItMakes) {
  TempRoot root;
  // Under 022 a plain 0777 mkdir would give 0755, so expecting perms::all shows MakeFolderPath
  // sets the mode past the umask.
  const Umask umask(022);
  fs::create_directories(root / "kept");
  fs::permissions(root / "kept", fs::perms(0750));
  platform::MakeFolderPath(root / "kept/new/deeper");
  EXPECT_EQ(fs::status(root / "kept/new").permissions(), fs::perms::all);
  EXPECT_EQ(fs::status(root / "kept/new/deeper").permissions(), fs::perms::all);
  EXPECT_EQ(fs::status(root / "kept").permissions(), fs::perms(0750));  // not made here: left alone
  platform::MakeFolderPath(root / "kept/new/deeper");                   // already there: nothing to do
  EXPECT_TRUE(fs::is_directory(root / "kept/new/deeper"));
}

TEST(FoldersTest, IsFolderOnlyForAnExistingFolder) {
  TempRoot root;
  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(platform::IsFolder(root.path()));
  EXPECT_FALSE(platform::IsFolder(root / "file"));
  EXPECT_FALSE(platform::IsFolder(root / "missing"));
  EXPECT_FALSE(platform::IsFolder(""));
}

}  // namespace
