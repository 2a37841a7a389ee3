#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/FolderBrowser.h"

// The folder browser answers with the given folder (none: the user cancels) and keeps
// what it was opened with.
class BrowserAnswer {
 public:
  explicit BrowserAnswer(std::optional<std::string> answer) {
    platform::SetFolderBrowserResponder([this, answer](const platform::FolderBrowserCall& call) {
      calls.push_back(call);
      return answer;
    });
  }
  ~BrowserAnswer() { platform::SetFolderBrowserResponder(nullptr); }
  BrowserAnswer(const BrowserAnswer&) = delete;
  BrowserAnswer& operator=(const BrowserAnswer&) = delete;

  std::vector<platform::FolderBrowserCall> calls;
};
