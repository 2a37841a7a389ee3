/*
 * Checks OS folder helpers. MakeFolderPath makes missing levels with mode 0777 past the umask,
 * keeps a set-group-id bit inherited from the parent, and leaves existing levels alone.
 * FolderWriteError and FileWriteError return the system's text for why a place cannot be written,
 * or empty when it can. IsFolder is true only for an existing directory. Umask and
 * WithoutFileAccessOverride set process state for a scope and restore it afterwards.
 */
#include "platform/os/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/TempRoot.h"
#include "support/WithoutFileAccessOverride.h"

namespace {

namespace fs = std::filesystem;

// Sets the process's umask for its life.
class Umask {
 public:
  // umask returns the mask it replaced, and the destructor puts it back.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

TEST(FoldersTest, MakeFolderPathLetsEveryUserWriteTheLevelsItMakes) {
  TempRoot root;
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

TEST(FoldersTest, MadeLevelsKeepTheSetGroupIdOfTheFolderTheyAreMadeIn) {
  TempRoot root;
  fs::create_directories(root / "shared");
  // 02775 sets the set-group-id bit on the parent.
  ASSERT_EQ(::chmod((root / "shared").c_str(), 02775), 0);
  platform::MakeFolderPath(root / "shared/new");
  struct stat made {};
  ASSERT_EQ(::stat((root / "shared/new").c_str(), &made), 0);
  // Masking with 07777 drops the file type but keeps the special bits: 02777 means set-group-id
  // was kept and every user may write.
  EXPECT_EQ(made.st_mode & 07777, 02777u);
}

// Why a place cannot be written, as the monitor names it at start. Tests run as root, so the
// case runs without the capabilities that let root write past a folder's permissions.
TEST(FoldersTest, FolderWriteErrorGivesTheSystemsTextOrNothing) {
  TempRoot root;
  fs::create_directories(root / "closed");
  fs::create_directories(root / "open");
  // 0555 leaves the folder readable but not writable, so writes into it are denied.
  fs::permissions(root / "closed", fs::perms(0555));
  struct Case {
    std::string folder;
    std::string error;
  };
  const std::string denied = "Permission denied";
  // A folder that does not exist yet under a writable folder is fine; one under a closed folder
  // gives the same denial as the closed folder itself.
  for (const Case& c : {Case{root / "open", ""}, Case{root / "open/made/here", ""}, Case{root / "closed", denied},
                        Case{root / "closed/not/made", denied}}) {
    SCOPED_TRACE(c.folder);
    // Made per case, so the override is dropped only around each call.
    const WithoutFileAccessOverride asAnyUser;
    EXPECT_EQ(platform::FolderWriteError(c.folder), c.error);
  }
  // The missing levels under the open folder now exist, so checking them made them.
  EXPECT_TRUE(fs::is_directory(root / "open/made/here"));
  // "made" is the only entry, so any file written to check access was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "open"), fs::directory_iterator()), 1);  // no probe left
}

TEST(FoldersTest, FileWriteErrorOnlyForAFileThatExistsAndCannotBeWritten) {
  TempRoot root;
  std::ofstream(root / "writable") << "x";
  std::ofstream(root / "read-only") << "x";
  fs::permissions(root / "read-only", fs::perms(0444));
  const WithoutFileAccessOverride asAnyUser;
  EXPECT_EQ(platform::FileWriteError(root / "writable"), "");
  // A missing file is no error, since it can still be created.
  EXPECT_EQ(platform::FileWriteError(root / "missing"), "");
  EXPECT_EQ(platform::FileWriteError(root / "read-only"), "Permission denied");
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
