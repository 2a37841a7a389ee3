#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The registry: a tree of keys holding typed values, in two hives — one for the machine
// (HKEY_LOCAL_MACHINE) and one for the user running the program (HKEY_CURRENT_USER).
// Each hive is an SQLite file (platform/os/Places.h says where). Key paths use backslashes
// and are compared without regard to letter case, as are value names.
// Safe between threads and processes: each thread works over connections of its own, and a
// key opened sees every change committed before it was opened, whoever committed it.
namespace platform {

enum class RootKey { LocalMachine, CurrentUser };
inline constexpr RootKey HKEY_LOCAL_MACHINE = RootKey::LocalMachine;
inline constexpr RootKey HKEY_CURRENT_USER = RootKey::CurrentUser;

// Access rights a registry object is made with.
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types; the numbers are the ones stored in the hive.
enum class RegDataType : uint32_t {
  None = 0,
  String = 1,        // REG_SZ: the text and its terminating zero byte
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Integer = 4,       // REG_DWORD: 4 bytes, little-endian, signed round trip
  MultiString = 7,   // REG_MULTI_SZ
};

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
 public:
  explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void SetRootKey(RootKey root);

  // Opens a key path relative to the root (no leading backslash). With canCreate every
  // missing key of the path is made, when the object was made with a right to write
  // (KEY_SET_VALUE or KEY_CREATE_SUB_KEY). False when the key does not exist (and may not
  // be made) or the hive cannot be opened; without canCreate nothing is ever made.
  bool OpenKey(const std::string& path, bool canCreate);
  void CloseKey();

  // Of the open key.
  bool ValueExists(const std::string& name);
  // RegDataType::None when the value does not exist.
  RegDataType GetDataType(const std::string& name);

  // Raise ERegistryException when the value is missing, not of the type asked for, or its
  // data does not fit it (a REG_DWORD that is not 4 bytes). ReadBinaryData gives the stored
  // bytes of a value of any type. Reading needs KEY_QUERY_VALUE (part of KEY_READ).
  std::string ReadString(const std::string& name);
  int32_t ReadInteger(const std::string& name);
  std::vector<uint8_t> ReadBinaryData(const std::string& name);

  // Store a value, replacing one of the same name whatever its type. Raise
  // ERegistryException when the value cannot be stored or the object lacks KEY_SET_VALUE.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteData(const std::string& name, RegDataType type, const std::vector<uint8_t>& data);

  // Stores the integer unless the value holds `keep` already (a REG_DWORD of that integer),
  // the look and the store one transaction of the hive, so that no other connection writes
  // in between. False when it held `keep` and nothing was stored. A missing value or one of
  // another type is replaced. Raises ERegistryException, storing nothing, for a REG_DWORD
  // whose data is not 4 bytes (as ReadInteger does), when the object lacks KEY_QUERY_VALUE
  // or KEY_SET_VALUE, or when the hive cannot be written.
  bool WriteIntegerUnless(const std::string& name, int32_t value, int32_t keep);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
