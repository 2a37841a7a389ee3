#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "platform/os/FileSearch.h"
#include "reports/Option.h"
#include "shared/dmRegistry.h"
#include "support/ModalAnswerer.h"
#include "tests/monitor/TestForm.h"

// One data-file line as the monitor's writer leaves it on disk.
inline std::string DataFileLine(int id, const std::string& stamp, const std::string& printer = "LBP") {
  return std::to_string(id) + "," + stamp + "," + printer + ",\\\\HOST,alice,2,2\r\r\n";
}

// The options dialog over a test main form (data folder <root>/data) and a global registry
// module of the test's own; message boxes answered OK and kept.
class OptionDialogTest : public testing::Test {
 protected:
  OptionDialogTest() { dmRegistryCtl = new TdmRegistryCtl(); }
  ~OptionDialogTest() override {
    delete dmRegistryCtl;
    dmRegistryCtl = nullptr;
  }

  std::string Folder() const { return test.form.dataFileDirectory; }

  void WriteFile(const std::string& name, const std::string& bytes, const std::string& folder = {}) {
    std::ofstream((folder.empty() ? Folder() : folder) + "/" + name, std::ios::binary) << bytes;
  }
  std::string FileBytes(const std::string& name, const std::string& folder = {}) const {
    return TestForm::Bytes((folder.empty() ? Folder() : folder) + "/" + name);
  }
  // What the folder holds, data files and anything else alike.
  std::vector<std::string> FolderNames(const std::string& folder = {}) const {
    return platform::FindFiles(folder.empty() ? Folder() : folder, "*");
  }

  std::string RegisteredFolder() const {
    return dmRegistryCtl->ReadString(platform::HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory");
  }

  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  TestForm test;
  MessageBoxRecorder boxes;
  TdlgOption dialog;
};
