#pragma once
#include <QObject>
#include <string>

#include "platform/registry/Registry.h"

// The registry module: the only way either program reads or writes the registry. Every call
// stands alone (a registry object of its own), so one instance serves any thread.
class TdmRegistryCtl : public QObject {
 public:
  explicit TdmRegistryCtl(QObject* owner = nullptr);
  ~TdmRegistryCtl() override;

  // "" / 0 when the key or value is missing or of another type; an error the registry
  // raises after those checks passes to the caller.
  std::string ReadString(platform::RootKey root, std::string keyPath, std::string valueName);
  int ReadInteger(platform::RootKey root, std::string keyPath, std::string valueName);
  // Create the key path; true when the value was stored. Never raise.
  bool WriteInteger(platform::RootKey root, std::string keyPath, std::string valueName, int value);
  bool WriteString(platform::RootKey root, std::string keyPath, std::string valueName, std::string value);
};

// The global instance made by each program's start-up.
extern TdmRegistryCtl* dmRegistryCtl;
