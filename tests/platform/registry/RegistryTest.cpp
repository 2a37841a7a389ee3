/*
 * Checks TRegistry, a registry whose hives are files: HKEY_LOCAL_MACHINE is kept at
 * MachineHivePath and HKEY_CURRENT_USER at UserHivePath. Each test has its own TempRoot, and the
 * hive paths lie under its folder, as the checks on root_ / "registry" rely on. The fixture's Open
 * makes a TRegistry with the given access, sets the root and opens the key, creating it when
 * missing. Reads usually go through a second object opened with KEY_READ, so a value is checked as
 * a fresh object finds it. Opens report failure by returning false. Value calls made without the
 * right, without an open key, or against the wrong type raise ERegistryException.
 */
#include "platform/registry/Registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/os/Places.h"
#include "support/HeldHiveWrite.h"
#include "support/TempRoot.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Backslashes separate the keys of a path.
const std::string kKey = "SOFTWARE\\Vantorel\\Setting";

// Copies the text's bytes as they are: a terminating zero is present only if the text holds one,
// as the length-given literals below do.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as binary; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegistryHive : public testing::Test {
 protected:
  // A registry object with its key open (made when missing).
  std::unique_ptr<TRegistry> Open(uint32_t access = KEY_ALL_ACCESS, const std::string& path = kKey,
                                  RootKey root = HKEY_LOCAL_MACHINE) {
    auto reg = std::make_unique<TRegistry>(access);
    reg->SetRootKey(root);
    // EXPECT rather than ASSERT: a failed open is reported, yet the object is still returned, and
    // its value calls then raise.
    EXPECT_TRUE(reg->OpenKey(path, true)) << path;
    return reg;
  }

  // gtest builds the fixture anew for each test, so each test gets a fresh root.
  TempRoot root_;
};

TEST_F(RegistryHive, ReadingAMissingHiveFailsAndMakesNothing) {
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Without a hive, neither a named key nor the root key (the empty path) opens. Opening without
  // create makes neither the folder nor the file.
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.OpenKey("", false));
  EXPECT_FALSE(fs::exists(root_ / "registry"));
}

TEST_F(RegistryHive, ReadingAMissingKeyLeavesTheHiveFileAsItWas) {
  Open()->WriteInteger("VantorelStatus", 1);
  const std::string before = FileContents(MachineHivePath());

  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Vantorel\\Missing\\Deeper", false));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Vantorel\\Missing", false));
  // Failed opens of a missing key, even a deeper one, leave the hive file byte for byte as it was.
  EXPECT_EQ(FileContents(MachineHivePath()), before);
}

TEST_F(RegistryHive, CreatingAPathMakesEveryKeyOnIt) {
  // One open with create makes all four keys; the root key then opens as "".
  Open(KEY_SET_VALUE, "A\\B\\C\\D");
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  for (const char* path : {"", "A", "A\\B", "A\\B\\C", "A\\B\\C\\D"}) EXPECT_TRUE(reg.OpenKey(path, false)) << path;
  // A key is found only on its own path: C lies under B, not directly under A.
  EXPECT_FALSE(reg.OpenKey("A\\C", false));
  EXPECT_FALSE(reg.OpenKey("B", false));
}

TEST_F(RegistryHive, KeyAndValueNamesAreCaseBlind) {
  Open(KEY_SET_VALUE, "SOFTWARE\\Vantorel\\Setting")->WriteInteger("VantorelStatus", 7);
  // This names the same key and the same value in other cases, so 8 replaces 7 instead of adding a
  // second value.
  Open(KEY_SET_VALUE, "software\\VANTOREL\\setting")->WriteInteger("vantorelSTATUS", 8);

  auto reg = Open(KEY_READ, "Software\\vantorel\\Setting");
  EXPECT_EQ(reg->ReadInteger("VANTORELSTATUS"), 8);
  EXPECT_TRUE(reg->ValueExists("vantorelstatus"));
  EXPECT_FALSE(reg->ValueExists("VantorelStatus2"));
}

TEST_F(RegistryHive, DoubledAndOuterBackslashesNameTheSameKey) {
  // Leading, trailing and doubled separators are dropped, so this path names SOFTWARE\Vantorel.
  Open(KEY_SET_VALUE, "\\SOFTWARE\\\\Vantorel\\")->WriteInteger("x", 3);
  EXPECT_EQ(Open(KEY_READ, "SOFTWARE\\Vantorel")->ReadInteger("x"), 3);
}

// Every type comes back as stored, bytes and type alike, also types the system never writes.
struct StoredCase {
  const char* name;
  RegDataType type;
  Bytes data;
};
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class RegistryTypes : public RegistryHive, public testing::WithParamInterface<StoredCase> {};

TEST_P(RegistryTypes, KeepTypeAndBytes) {
  // ReadBinaryData returns the raw bytes whatever the type, so the check does not depend on how
  // each type would be read.
  Open()->WriteData("v", GetParam().type, GetParam().data);
  auto reg = Open(KEY_READ);
  EXPECT_TRUE(reg->ValueExists("v"));
  EXPECT_EQ(reg->GetDataType("v"), GetParam().type);
  EXPECT_EQ(reg->ReadBinaryData("v"), GetParam().data);
}

// Strings keep the zeros they were written with, an empty Binary is a value of zero bytes, and the
// last case gives the type as a bare number.
INSTANTIATE_TEST_SUITE_P(
    RegistryHive, RegistryTypes,
    testing::Values(StoredCase{"String", RegDataType::String, BytesOf(std::string("text\0", 5))},
                    StoredCase{"ExpandString", RegDataType::ExpandString, BytesOf(std::string("%HOME%\0", 7))},
                    StoredCase{"MultiString", RegDataType::MultiString, BytesOf(std::string("a\0b\0\0", 5))},
                    StoredCase{"Binary", RegDataType::Binary, Bytes{0, 1, 0xFF, 0}},
                    StoredCase{"EmptyBinary", RegDataType::Binary, Bytes{}},
                    StoredCase{"Integer", RegDataType::Integer, Bytes{1, 2, 3, 4}},
                    StoredCase{"NoneType", RegDataType::None, Bytes{9}},
                    StoredCase{"OtherType", static_cast<RegDataType>(11), Bytes(8, 0xAB)}),
    [](const testing::TestParamInfo<StoredCase>& c) { return std::string(c.param.name); });

struct IntegerCase {
  int32_t value;
  Bytes stored;
};
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.value; }

class RegistryIntegers : public RegistryHive, public testing::WithParamInterface<IntegerCase> {};

TEST_P(RegistryIntegers, AreFourLittleEndianBytesAndRoundTrip) {
  Open()->WriteInteger("n", GetParam().value);
  auto reg = Open(KEY_READ);
  EXPECT_EQ(reg->GetDataType("n"), RegDataType::Integer);
  // Little-endian: 0x12345678 is stored as 78 56 34 12, and INT32_MIN as 00 00 00 80.
  EXPECT_EQ(reg->ReadBinaryData("n"), GetParam().stored);
  EXPECT_EQ(reg->ReadInteger("n"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(RegistryHive, RegistryIntegers,
                         testing::Values(IntegerCase{-1, {0xFF, 0xFF, 0xFF, 0xFF}}, IntegerCase{0, {0, 0, 0, 0}},
                                         IntegerCase{0x12345678, {0x78, 0x56, 0x34, 0x12}},
                                         IntegerCase{INT32_MIN, {0, 0, 0, 0x80}},
                                         IntegerCase{INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}}));

TEST_F(RegistryHive, StringsAreStoredWithTheirTerminatingZero) {
  auto reg = Open();
  reg->WriteString("empty", "");
  reg->WriteString("text", "C:\\データ");
  // An empty string is stored as one zero byte, which ReadString drops again.
  EXPECT_EQ(reg->ReadBinaryData("empty"), Bytes{0});
  EXPECT_EQ(reg->ReadString("empty"), "");
  EXPECT_EQ(reg->ReadBinaryData("text"), BytesOf(std::string("C:\\データ") + '\0'));
  EXPECT_EQ(reg->ReadString("text"), "C:\\データ");
}

// The data is written directly: the text ends at the first zero, data without any zero is taken
// whole, and no bytes or a lone zero give an empty text.
TEST_F(RegistryHive, ReadStringStopsAtTheFirstZeroByte) {
  struct {
    Bytes data;
    std::string text;
  } const cases[] = {
      {BytesOf(std::string("ab\0cd\0", 6)), "ab"},
      {BytesOf("no terminator"), "no terminator"},
      {Bytes{}, ""},
      {Bytes{0}, ""},
  };
  auto reg = Open();
  for (const auto& c : cases) {
    // Each write replaces the previous value of the same name.
    reg->WriteData("s", RegDataType::String, c.data);
    EXPECT_EQ(reg->ReadString("s"), c.text);
  }
}

TEST_F(RegistryHive, AWriteReplacesAValueOfAnotherType) {
  auto reg = Open();
  reg->WriteString("v", "5");
  // Names are case blind, so "V" is the same value, and the Integer write replaces the String.
  reg->WriteInteger("V", 5);
  EXPECT_EQ(reg->GetDataType("v"), RegDataType::Integer);
  EXPECT_EQ(reg->ReadInteger("v"), 5);
  reg->WriteData("v", RegDataType::Binary, Bytes{1});
  EXPECT_EQ(reg->GetDataType("v"), RegDataType::Binary);
}

TEST_F(RegistryHive, ReadsOfAMissingValueOrAnotherTypeRaise) {
  auto reg = Open();
  reg->WriteData("expand", RegDataType::ExpandString, BytesOf(std::string("x\0", 2)));
  reg->WriteString("text", "5");
  // An Integer must be exactly four bytes; zero, three and eight bytes all make ReadInteger raise.
  for (const Bytes& data : {Bytes{}, Bytes{1, 2, 3}, Bytes(8, 0)}) {
    reg->WriteData("dword", RegDataType::Integer, data);
    EXPECT_THROW(reg->ReadInteger("dword"), ERegistryException) << data.size() << " bytes";
  }
  // A missing value reports the type None instead of raising; only the reads of it raise.
  EXPECT_EQ(reg->GetDataType("missing"), RegDataType::None);
  EXPECT_THROW(reg->ReadInteger("missing"), ERegistryException);
  EXPECT_THROW(reg->ReadString("missing"), ERegistryException);
  EXPECT_THROW(reg->ReadBinaryData("missing"), ERegistryException);
  // ReadString accepts only the String type, so ExpandString and Integer values raise.
  EXPECT_THROW(reg->ReadString("expand"), ERegistryException);
  EXPECT_THROW(reg->ReadInteger("text"), ERegistryException);
  EXPECT_THROW(reg->ReadString("dword"), ERegistryException);
}

TEST_F(RegistryHive, WithoutAnOpenKeyEveryValueCallRaises) {
  // No key is opened here, so every value call raises.
  TRegistry reg;
  EXPECT_THROW(reg.ValueExists("x"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("x"), ERegistryException);
  EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
  auto open = Open();
  // After CloseKey the object behaves as it did before any open.
  open->CloseKey();
  EXPECT_THROW(open->WriteString("x", "y"), ERegistryException);
}

TEST_F(RegistryHive, AReadOnlyObjectNeitherWritesNorCreates) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Creating needs write access: a read-only open with create fails and makes no hive file.
  EXPECT_FALSE(reg.OpenKey(kKey, true));
  EXPECT_FALSE(fs::exists(MachineHivePath()));

  Open()->WriteInteger("n", 1);
  // Once the key exists, the read-only object opens it even when asked to create, but every write
  // still raises.
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  EXPECT_THROW(reg.WriteInteger("n", 2), ERegistryException);
  EXPECT_THROW(reg.WriteString("s", ""), ERegistryException);
  EXPECT_EQ(reg.ReadInteger("n"), 1);
}

TEST_F(RegistryHive, ASetValueObjectCannotRead) {
  // KEY_SET_VALUE alone allows writes only; even ValueExists and GetDataType count as reads.
  auto reg = Open(KEY_SET_VALUE);
  reg->WriteInteger("n", 1);
  EXPECT_THROW(reg->ValueExists("n"), ERegistryException);
  EXPECT_THROW(reg->GetDataType("n"), ERegistryException);
  EXPECT_THROW(reg->ReadInteger("n"), ERegistryException);
  EXPECT_THROW(reg->ReadBinaryData("n"), ERegistryException);
}

TEST_F(RegistryHive, MachineAndUserHivesAreSeparateFiles) {
  Open(KEY_SET_VALUE, "Software\\Vantorel", HKEY_LOCAL_MACHINE)->WriteInteger("n", 1);
  // Writing the machine hive leaves the user hive unmade.
  EXPECT_FALSE(fs::exists(UserHivePath()));
  Open(KEY_SET_VALUE, "Software\\Vantorel", HKEY_CURRENT_USER)->WriteInteger("n", 2);

  EXPECT_NE(MachineHivePath(), UserHivePath());
  EXPECT_TRUE(fs::is_regular_file(UserHivePath()));
  EXPECT_EQ(Open(KEY_READ, "Software\\Vantorel", HKEY_LOCAL_MACHINE)->ReadInteger("n"), 1);
  EXPECT_EQ(Open(KEY_READ, "Software\\Vantorel", HKEY_CURRENT_USER)->ReadInteger("n"), 2);
}

TEST_F(RegistryHive, ChangingTheRootClosesTheKey) {
  auto reg = Open();
  // SetRootKey closes the open key, so a write afterwards has no key and raises.
  reg->SetRootKey(HKEY_CURRENT_USER);
  EXPECT_THROW(reg->WriteInteger("n", 1), ERegistryException);
}

TEST_F(RegistryHive, AHiveWhoseFolderCannotBeMadeOpensNothing) {
  // A regular file where the folder would be stops root as well as anybody.
  std::ofstream(root_ / "registry") << "not a folder";
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // The open fails both with and without create.
  EXPECT_FALSE(reg.OpenKey(kKey, true));
  EXPECT_FALSE(reg.OpenKey(kKey, false));
}

// Every user of the computer writes the machine hive (the status value, the settings),
// whoever made it: the monitor itself in a bare root, or an administrator's group folder.
TEST_F(RegistryHive, TwoUsersTakeTurnsWritingTheMachineHiveWhoeverMadeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kUsers[] = {1, 65534};
  constexpr gid_t kSharedGroup = 64999;
  // As a user of its own (in the shared group), one write of the status value; the exit
  // code says whether it was taken.
  const auto writeAs = [](uid_t user, int value) {
    const pid_t child = fork();
    if (child == 0) {
      const gid_t groups[] = {kSharedGroup};
      // Groups come first, then the gid, then the uid: after setuid the process can no longer
      // change its groups or its gid.
      if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
      TRegistry reg(KEY_ALL_ACCESS);
      reg.SetRootKey(HKEY_LOCAL_MACHINE);
      if (!reg.OpenKey(kKey, true)) _exit(3);
      try {
        reg.WriteInteger("VantorelStatus", value);
      } catch (const ERegistryException&) {
        _exit(4);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Exit codes 2 to 4 name the step that failed; a child that did not exit normally gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // World-writable, so the first unprivileged child can make the registry folder in the root.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0777), 0);  // the first user makes the folder here
  struct Case {
    const char* made;
    bool groupFolder;
  };
  for (const Case& c : {Case{"by the first monitor", false}, Case{"by the administrator", true}}) {
    SCOPED_TRACE(c.made);
    // Each case starts without a registry folder, and so without a hive.
    fs::remove_all(root_ / "registry");
    if (c.groupFolder) {
      fs::create_directory(root_ / "registry");
      ASSERT_EQ(::chown((root_ / "registry").c_str(), 0, kSharedGroup), 0);
      // The setgid bit 02000 on the folder makes files created in it take the folder's group,
      // kSharedGroup, instead of the creator's group.
      ASSERT_EQ(::chmod((root_ / "registry").c_str(), 02775), 0);
    }
    int value = 0;
    // The users alternate, each writing after the other, with the values 1 to 4, so the final read
    // must give 4.
    for (uid_t user : {kUsers[0], kUsers[1], kUsers[0], kUsers[1]}) {
      EXPECT_EQ(writeAs(user, ++value), 0) << "user " << user << ": 2 cannot become, 3 cannot open, 4 write refused";
    }
    EXPECT_EQ(Open(KEY_READ)->ReadInteger("VantorelStatus"), value);
    struct stat hive {};
    ASSERT_EQ(::stat(MachineHivePath().c_str(), &hive), 0);
    // In the setgid group folder the hive is 0664 and belongs to the shared group. Otherwise it is
    // 0666 and keeps the first writer's group, kUsers[0], because setgid(user) made that writer's
    // gid equal to its uid.
    EXPECT_EQ(hive.st_mode & 0777, c.groupFolder ? 0664u : 0666u);
    EXPECT_EQ(hive.st_gid, c.groupFolder ? kSharedGroup : kUsers[0]);
  }
}

TEST_F(RegistryHive, ADamagedHiveFileOpensNothingAndIsLeftAlone) {
  fs::create_directories(root_ / "registry");
  // 4096 bytes that form no hive layout.
  const std::string garbage(4096, 'x');
  std::ofstream(MachineHivePath(), std::ios::binary) << garbage;
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.OpenKey(kKey, true));
  // Neither open, not even the one with create, rewrites the damaged file.
  EXPECT_EQ(FileContents(MachineHivePath()), garbage);
}

TEST_F(RegistryHive, AnEmptyHiveFileHasNoKeysUntilOneIsMade) {
  // What a reader sees in the moment between another process making the file and its tables.
  fs::create_directories(root_ / "registry");
  // Creates the file with zero bytes.
  std::ofstream(MachineHivePath()).close();
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey("", false));
  // With create, the open succeeds on the empty file.
  EXPECT_TRUE(reg.OpenKey(kKey, true));
}

// What WriteIntegerUnless finds decides whether it stores: only a REG_DWORD of the integer
// kept stays.
struct UnlessCase {
  const char* name;
  std::optional<StoredCase> before;  // nothing: no such value
  // Whether WriteIntegerUnless should return true and leave 1 stored.
  bool stores;
};
void PrintTo(const UnlessCase& c, std::ostream* out) { *out << c.name; }

class RegistryWriteUnless : public RegistryHive, public testing::WithParamInterface<UnlessCase> {};

TEST_P(RegistryWriteUnless, StoresUnlessTheIntegerKeptIsThere) {
  const UnlessCase& c = GetParam();
  if (c.before) Open()->WriteData("status", c.before->type, c.before->data);
  // Both rights are needed, because the call reads the value before it writes, as the test below
  // checks.
  auto reg = Open(KEY_QUERY_VALUE | KEY_SET_VALUE);
  // Stores 1 under "status" unless the value there is already the Integer 2.
  EXPECT_EQ(reg->WriteIntegerUnless("status", 1, 2), c.stores);
  auto read = Open(KEY_READ);
  // When nothing is stored, the earlier value keeps its type and its bytes.
  if (c.stores) {
    EXPECT_EQ(read->ReadInteger("status"), 1);
  } else {
    EXPECT_EQ(read->GetDataType("status"), c.before->type);
    EXPECT_EQ(read->ReadBinaryData("status"), c.before->data);
  }
}

// Only KeptInteger holds 2 as an Integer. The same four bytes typed Binary, or the text "2", are
// stored over.
INSTANTIATE_TEST_SUITE_P(
    RegistryHive, RegistryWriteUnless,
    testing::Values(UnlessCase{"Missing", std::nullopt, true},
                    UnlessCase{"KeptInteger", StoredCase{"", RegDataType::Integer, Bytes{2, 0, 0, 0}}, false},
                    UnlessCase{"OtherInteger", StoredCase{"", RegDataType::Integer, Bytes{0, 0, 0, 0}}, true},
                    UnlessCase{"SameBytesAsBinary", StoredCase{"", RegDataType::Binary, Bytes{2, 0, 0, 0}}, true},
                    UnlessCase{"String", StoredCase{"", RegDataType::String, BytesOf(std::string("2\0", 2))}, true}),
    [](const testing::TestParamInfo<UnlessCase>& c) { return std::string(c.param.name); });

TEST_F(RegistryHive, WriteIntegerUnlessRaisesAndStoresNothingForAnIntegerItCannotRead) {
  // Eight bytes typed Integer cannot be read as an integer, so the call raises instead of storing
  // over them.
  Open()->WriteData("status", RegDataType::Integer, Bytes(8, 2));
  EXPECT_THROW(Open()->WriteIntegerUnless("status", 1, 2), ERegistryException);
  EXPECT_EQ(Open(KEY_READ)->ReadBinaryData("status"), Bytes(8, 2));
}

TEST_F(RegistryHive, WriteIntegerUnlessNeedsTheRightsToReadAndToWrite) {
  Open()->WriteInteger("status", 0);
  // Either right alone raises, and the value stays 0.
  EXPECT_THROW(Open(KEY_SET_VALUE)->WriteIntegerUnless("status", 1, 2), ERegistryException);
  EXPECT_THROW(Open(KEY_READ)->WriteIntegerUnless("status", 1, 2), ERegistryException);
  EXPECT_EQ(Open(KEY_READ)->ReadInteger("status"), 0);
}

// The look and the store are one transaction: a writer that commits while the call waits for
// the hive is seen, not overwritten.
TEST_F(RegistryHive, WriteIntegerUnlessSeesWhatAnotherWriterCommitsMeanwhile) {
  Open()->WriteInteger("status", 0);
  auto reg = Open(KEY_QUERY_VALUE | KEY_SET_VALUE);
  // The other writer holds the hive with 2 written but not yet committed, as the read of 0 on the
  // next line shows.
  HeldHiveWrite other(MachineHivePath(), kKey, "status", 2);
  EXPECT_EQ(Open(KEY_READ)->ReadInteger("status"), 0);  // not committed yet
  // With the commit 300 ms away, WriteIntegerUnless waits for the hive, then finds 2 and stores
  // nothing.
  other.CommitAfter(std::chrono::milliseconds(300));
  EXPECT_FALSE(reg->WriteIntegerUnless("status", 1, 2));
  // The other writer's 2 stands, not this call's 1.
  EXPECT_EQ(Open(KEY_READ)->ReadInteger("status"), 2);
}

}  // namespace
