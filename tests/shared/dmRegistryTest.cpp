/*
 * Tests the registry module TdmRegistryCtl against hive files kept under a temporary root, which
 * the tests treat as holding the hive folder root_/"registry". Each test gets a fresh root and
 * module from the RegistryModule fixture, whose helpers go through TRegistry directly, both to
 * plant values the module never writes itself and to inspect what the module stored. Later tests
 * run the registry_client program as separate processes, or run several threads, against one hive
 * at once, and check that no write is lost and no read sees a stale or half-written value.
 */
#include "shared/dmRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/Places.h"
#include "support/TempRoot.h"
#include "tests/helpers/RegistryClient.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The key most tests use, a backslash-separated path under a root key.
const std::string kSetting = "SOFTWARE\\Vantorel\\Setting";

// A value's type and raw bytes, compared as a whole so one check covers both; {None, {}} stands
// for an absent value.
struct Stored {
  RegDataType type;
  Bytes data;
  bool operator==(const Stored&) const = default;
};

class RegistryModule : public testing::Test {
 protected:
  // A value stored directly, of any type, for the module to read.
  static void Store(const std::string& name, RegDataType type, const Bytes& data) {
    // OpenKey with true creates the key, so a value of any type, including ones the module cannot
    // write, can be planted in the machine hive.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSetting, true));
    reg.WriteData(name, type, data);
  }
  // What the hive holds for a value the module wrote.
  static Stored Read(RootKey root, const std::string& path, const std::string& name) {
    // Opened read-only and without creating, so inspecting never adds a key to the hive.
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    // A missing key and a missing value both come back as None with no bytes.
    if (!reg.OpenKey(path, false) || !reg.ValueExists(name)) return {RegDataType::None, {}};
    return {reg.GetDataType(name), reg.ReadBinaryData(name)};
  }
  // OpenKey with false answers whether the key exists without making it.
  static bool KeyExists(RootKey root, const std::string& path) {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    return reg.OpenKey(path, false);
  }

  // Declared before registry_, so the temporary root is built before the module and destroyed
  // after it.
  TempRoot root_;
  TdmRegistryCtl registry_;
};

TEST_F(RegistryModule, ReadsOfAMissingKeyAnswerNothingAndMakeNothing) {
  // Both hives, before any hive file exists.
  for (RootKey root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_EQ(registry_.ReadString(root, kSetting, "DataFileDirectory"), "");
    EXPECT_EQ(registry_.ReadInteger(root, kSetting, "VantorelStatus"), 0);
  }
  // Reads alone never create the hive folder.
  EXPECT_FALSE(fs::exists(root_ / "registry"));

  // With the hive folder there, a read of the other hive still makes no file.
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, "SOFTWARE", "x", 1));
  // Only the machine hive was written, so this read answers 0 and leaves the user hive file
  // uncreated.
  EXPECT_EQ(registry_.ReadInteger(HKEY_CURRENT_USER, "SOFTWARE", "x"), 0);
  EXPECT_FALSE(fs::exists(UserHivePath()));
  // The hive exists but the kSetting path beneath SOFTWARE does not.
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus"), 0);
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE", "missing"), "");
  // The failed reads made none of the missing intermediate keys.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel"));
}

// Only REG_SZ reads as a string and only a 4-byte REG_DWORD as an integer.
struct TypedCase {
  // Also serves as the test name suffix, through the naming lambda and PrintTo.
  const char* name;
  RegDataType type;
  Bytes data;
  std::string asString;
  int asInteger;
};
// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

// Each parameter runs with the fixture's own fresh root and module.
class RegistryModuleTypes : public RegistryModule, public testing::WithParamInterface<TypedCase> {};

TEST_P(RegistryModuleTypes, ReadAsTheirOwnTypeOnly) {
  Store("v", GetParam().type, GetParam().data);
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, kSetting, "v"), GetParam().asString);
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "v"), GetParam().asInteger);
}

// Examples: {'5', 0} stored as String reads "5" but 0 as an integer, so nothing converts; the same
// four bytes 7,0,0,0 read 7 only as Integer, not as Binary; a String with no data reads "".
INSTANTIATE_TEST_SUITE_P(
    RegistryModule, RegistryModuleTypes,
    testing::Values(TypedCase{"String", RegDataType::String, {'5', 0}, "5", 0},
                    TypedCase{"StringWithoutData", RegDataType::String, {}, "", 0},
                    TypedCase{"ExpandString", RegDataType::ExpandString, {'x', 0}, "", 0},
                    TypedCase{"MultiString", RegDataType::MultiString, {'a', 0, 'b', 0, 0}, "", 0},
                    TypedCase{"FourByteBinary", RegDataType::Binary, {7, 0, 0, 0}, "", 0},
                    TypedCase{"Integer", RegDataType::Integer, {7, 0, 0, 0}, "", 7},
                    TypedCase{"OtherType", static_cast<RegDataType>(11), {7, 0, 0, 0, 0, 0, 0, 0}, "", 0}),
    [](const testing::TestParamInfo<TypedCase>& c) { return std::string(c.param.name); });

// The first write makes the key exist, so the reads below face only missing values.
TEST_F(RegistryModule, AMissingValueInAnExistingKeyReadsAsNothing) {
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", 1));
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, kSetting, "DataFileDirectory"), "");
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff"), 0);
}

// A wrongly sized DWORD throws ERegistryException instead of reading 0 the way a wrong type does;
// each round overwrites the same value.
TEST_F(RegistryModule, ADwordThatIsNotFourBytesRaisesToTheCaller) {
  for (const Bytes& data : {Bytes{1, 0}, Bytes(8, 0)}) {
    Store("VantorelStatus", RegDataType::Integer, data);
    EXPECT_THROW(registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus"), ERegistryException)
        << data.size() << " bytes";
  }
}

// Both writes create every missing key along the path; the reads then show key and value names
// match regardless of case.
TEST_F(RegistryModule, WritesMakeTheWholePathAndReadBackWhateverTheCase) {
  EXPECT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", 2));
  EXPECT_TRUE(registry_.WriteString(HKEY_LOCAL_MACHINE, kSetting, "DataFileDirectory", "/var/lib/データ"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel"));
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, "Software\\vantorel\\setting", "vantorelstatus"), 2);
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, "software\\VANTOREL\\Setting", "DATAFILEDIRECTORY"),
            "/var/lib/データ");
}

// Each write replaces the stored type: the integer 1 becomes four little-endian bytes, and the
// string "x" becomes 'x' plus a terminating zero.
TEST_F(RegistryModule, WritesStoreTheirOwnTypeOverAnyOther) {
  ASSERT_TRUE(registry_.WriteString(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff", "1"));
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff", 1));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff"), (Stored{RegDataType::Integer, {1, 0, 0, 0}}));

  ASSERT_TRUE(registry_.WriteString(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff", "x"));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kSetting, "PGSpoolOnOff"), (Stored{RegDataType::String, {'x', 0}}));
}

// Stored as two's complement and read back signed, not as a large unsigned number.
TEST_F(RegistryModule, MinusOneIsStoredAsFourFFBytesAndReadsBack) {
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "PrinterComboIndex", -1));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kSetting, "PrinterComboIndex"),
            (Stored{RegDataType::Integer, {0xFF, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "PrinterComboIndex"), -1);
}

// The empty string keeps only its terminator, one zero byte.
TEST_F(RegistryModule, AnEmptyStringIsOneZeroByteAndReadsBackEmpty) {
  ASSERT_TRUE(registry_.WriteString(HKEY_CURRENT_USER, "Software\\Vantorel", "PrinterName", ""));
  EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\Vantorel", "PrinterName"), (Stored{RegDataType::String, {0}}));
  EXPECT_EQ(registry_.ReadString(HKEY_CURRENT_USER, "Software\\Vantorel", "PrinterName"), "");
}

// Same path and name in both hives, yet separate files and separate values.
TEST_F(RegistryModule, TheMachineAndUserHivesAreApart) {
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, "Software\\Vantorel", "PagesPrinted", 5));
  ASSERT_TRUE(registry_.WriteInteger(HKEY_CURRENT_USER, "Software\\Vantorel", "PagesPrinted", 9));
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, "Software\\Vantorel", "PagesPrinted"), 5);
  EXPECT_EQ(registry_.ReadInteger(HKEY_CURRENT_USER, "Software\\Vantorel", "PagesPrinted"), 9);
  EXPECT_TRUE(fs::is_regular_file(MachineHivePath()));
  EXPECT_TRUE(fs::is_regular_file(UserHivePath()));
}

// The hive folder cannot be created, so writes answer false rather than throwing and reads still
// answer 0.
TEST_F(RegistryModule, AWriteThatCannotMakeTheHiveAnswersFalse) {
  // A regular file where the hive folder would be: no user, root included, can make it.
  std::ofstream(root_ / "registry") << "not a folder";
  for (RootKey root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(registry_.WriteInteger(root, kSetting, "VantorelStatus", 1));
    EXPECT_FALSE(registry_.WriteString(root, kSetting, "DataFileDirectory", "/x"));
    EXPECT_EQ(registry_.ReadInteger(root, kSetting, "VantorelStatus"), 0);
  }
}

// Path of the registry_client program, taken from the REGISTRY_CLIENT definition.
QString ClientPath() { return QString::fromUtf8(REGISTRY_CLIENT); }

// The registry_client program's output, or a failure when it did not end well in time.
std::string RunClient(const QStringList& arguments) {
  QProcess client;
  client.start(ClientPath(), arguments);
  // Waits up to 120 seconds; EXPECT rather than ASSERT lets the output still be returned for the
  // caller's check.
  const bool finished = client.waitForFinished(120000);
  EXPECT_TRUE(finished) << arguments.join(' ').toStdString();
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  // On a nonzero exit the client's standard error is shown.
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  return client.readAllStandardOutput().toStdString();
}

TEST_F(RegistryModule, AUserWhoMayNotWriteTheMachineHiveReadsItButWritesNothing) {
  // Running the client as a different user needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, "VantorelStatus", 2));
  // The folder and hive are root's and the others' to read only (0755 / 0644).
  fs::permissions(root_ / "registry", fs::perms(0755));
  // Other users may read the folder and hive but not write them.
  fs::permissions(MachineHivePath(), fs::perms(0644));

  // The client reads 2, and neither its overwrite nor its creation of a key takes effect.
  EXPECT_EQ(RunClient({"as-user", "65534", "VantorelStatus"}), "read=2 overwrite=0 create=0\n");
  EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, "VantorelStatus"), 2);
  // The subkey the client tried to create does not exist.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(registry_client::kKey) + "\\New"));
}

// Writers of one hive each add to their own counter and write a shared text that the others
// read meanwhile; afterwards no addition is lost and no read saw half a text.
TEST_F(RegistryModule, ThreadsWriteAndReadOneHiveAtOnce) {
  // 4 threads of 60 rounds each; every thread's own counter must end at 60.
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  // One slot per thread, written only by that thread; empty means no fault, and a thread stops at
  // its first fault.
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value so each thread keeps its own index while the loop moves on.
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds && faults[t].empty(); ++round)
          faults[t] = registry_client::HammerRound(registry_, "Thread" + std::to_string(t), round);
      } catch (const ERegistryException& error) {
        // An exception escaping a std::thread would terminate the whole process, so it is kept as
        // that thread's fault text.
        faults[t] = error.what();
      }
    });
  }
  // All threads are joined before their fault slots and counters are read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "");
    EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, "Thread" + std::to_string(t)), kRounds);
  }
}

// A thread keeps its connection to a hive between calls: every change committed meanwhile,
// by another process (the stop tool) or another thread, shows at the very next read.
TEST_F(RegistryModule, EachReadSeesWhatOthersWroteJustBefore) {
  const auto status = [this] { return registry_.ReadInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, "Status"); };
  // No hive yet, so 0.
  EXPECT_EQ(status(), 0);  // no hive yet
  // The sequence goes back to 0 and repeats 1, so every step is a real change to observe.
  for (int value : {1, 2, 0, 1}) {
    SCOPED_TRACE(value);
    // Another process commits the value.
    RunClient({"write", "Status", QString::number(value)});
    EXPECT_EQ(status(), value);
    // Read twice to show the first read did not disturb the second.
    EXPECT_EQ(status(), value);
    // Another thread writes value + 10, for example 12 after 2, and is joined before the read.
    std::thread([&] { registry_.WriteInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, "Status", value + 10); }).join();
    EXPECT_EQ(status(), value + 10);
  }
}

// A hive file replaced or deleted between two reads is read as the path names it now.
TEST_F(RegistryModule, AHiveReplacedOrDeletedMeanwhileIsReadAsItIsNow) {
  const auto status = [this] { return registry_.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus"); };
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", 1));
  const std::string copy = root_ / "copy.db";
  // The copy keeps the hive as it was with VantorelStatus 1.
  fs::copy_file(MachineHivePath(), copy);  // holds 1
  ASSERT_TRUE(registry_.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", 2));
  EXPECT_EQ(status(), 2);

  // Renaming over the path swaps in the older file, so the next read must give 1, not 2.
  fs::rename(copy, MachineHivePath());
  EXPECT_EQ(status(), 1);
  fs::remove(MachineHivePath());
  // With the file deleted the read gives 0 and recreates nothing.
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(fs::exists(MachineHivePath()));
}

// Three client processes, 150 rounds each, all started before any is waited for, so they run
// together.
TEST_F(RegistryModule, ProcessesWriteAndReadOneHiveAtOnce) {
  constexpr int kRounds = 150;
  const QStringList names{"ProcessA", "ProcessB", "ProcessC"};
  std::vector<std::unique_ptr<QProcess>> clients;
  for (const QString& name : names) {
    clients.push_back(std::make_unique<QProcess>());
    clients.back()->start(ClientPath(), {"hammer", name, QString::number(kRounds)});
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    QProcess& client = *clients[i];
    // ASSERT ends the test on a timeout, since a counter from an unfinished client would mislead.
    ASSERT_TRUE(client.waitForFinished(120000)) << names[i].toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(registry_.ReadInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, names[i].toStdString()), kRounds);
  }
  // The shared text must be one whole text written by a client, never a mix of parts.
  EXPECT_TRUE(registry_client::IsSharedText(registry_.ReadString(HKEY_LOCAL_MACHINE, registry_client::kKey, "Shared")));
}

}  // namespace
