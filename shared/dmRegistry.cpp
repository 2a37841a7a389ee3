#include "shared/dmRegistry.h"

#include <exception>

using platform::RegDataType;
using platform::TRegistry;

TdmRegistryCtl* dmRegistryCtl = nullptr;

TdmRegistryCtl::TdmRegistryCtl(QObject* owner) : QObject(owner) {}

TdmRegistryCtl::~TdmRegistryCtl() = default;

std::string TdmRegistryCtl::ReadString(platform::RootKey root, std::string keyPath, std::string valueName) {
  TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(root);
  std::string result;
  if (reg.OpenKey(keyPath, false)) {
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
  try {
    TRegistry reg(platform::KEY_SET_VALUE);
    reg.SetRootKey(root);
    if (!reg.OpenKey(keyPath, true)) return false;
    reg.WriteInteger(valueName, value);
    reg.CloseKey();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TdmRegistryCtl::WriteString(platform::RootKey root, std::string keyPath, std::string valueName,
                                 std::string value) {
  try {
    TRegistry reg(platform::KEY_SET_VALUE);
    reg.SetRootKey(root);
    if (!reg.OpenKey(keyPath, true)) return false;
    reg.WriteString(valueName, value);
    reg.CloseKey();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
