/*
 * Reads and writes single registry values, each call on a TRegistry object of its own. Reads open
 * the key for reading without creating it, and give an empty string or 0 when the key is missing
 * or the value has another type; writes all go through Write, which creates missing keys and turns
 * any std::exception into false.
 */
#include "shared/dmRegistry.h"

#include <exception>
#include <functional>

using platform::RegDataType;
using platform::TRegistry;

TdmRegistryCtl* dmRegistryCtl = nullptr;

namespace {

// A write opens the key path, making what is missing, and stores one value; every failure
// becomes false, since no caller can act on it.
bool Write(platform::RootKey root, const std::string& keyPath, const std::function<void(TRegistry&)>& store) {
  try {
    TRegistry reg(platform::KEY_SET_VALUE);
    reg.SetRootKey(root);
    if (!reg.OpenKey(keyPath, true)) return false;
    store(reg);
    reg.CloseKey();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TdmRegistryCtl::TdmRegistryCtl(QObject* owner) : QObject(owner) {}

TdmRegistryCtl::~TdmRegistryCtl() = default;

std::string TdmRegistryCtl::ReadString(platform::RootKey root, std::string keyPath, std::string valueName) {
  TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(root);
  std::string result;
  if (reg.OpenKey(keyPath, false)) {
    // Only a string-typed value is read; any other type leaves result empty, and the key is closed
    // either way.
    if (reg.GetDataType(valueName) == RegDataType::String) result = reg.ReadString(valueName);
    reg.CloseKey();
  }
  return result;
}

int TdmRegistryCtl::ReadInteger(platform::RootKey root, std::string keyPath, std::string valueName) {
  TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(root);
  int result = 0;
  if (reg.OpenKey(keyPath, false)) {
    if (reg.GetDataType(valueName) == RegDataType::Integer) result = reg.ReadInteger(valueName);
    reg.CloseKey();
  }
  return result;
}

bool TdmRegistryCtl::WriteInteger(platform::RootKey root, std::string keyPath, std::string valueName, int value) {
  // The lambda captures by reference, which holds because Write calls store before it returns.
  return Write(root, keyPath, [&](TRegistry& reg) { reg.WriteInteger(valueName, value); });
}

bool TdmRegistryCtl::WriteString(platform::RootKey root, std::string keyPath, std::string valueName,
                                 std::string value) {
  return Write(root, keyPath, [&](TRegistry& reg) { reg.WriteString(valueName, value); });
}
