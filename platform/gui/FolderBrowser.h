#pragma once
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The modal folder browser: only folders can be chosen, the prompt is its caption, and it
// starts at the given folder when that exists, else at the user's desktop. Gives the chosen
// folder's path, or none when the user cancels.
std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string& initialFolder);

// What the folder browser was opened with, for tests.
struct FolderBrowserCall {
  std::string prompt;
  std::string startFolder;  // where it started: the initial folder, or the desktop
};

// Tests give the browser's answer themselves: while a responder is installed,
// BrowseForFolder calls it instead of showing the browser. Pass nullptr to remove it.
using FolderBrowserResponder = std::function<std::optional<std::string>(const FolderBrowserCall&)>;
void SetFolderBrowserResponder(FolderBrowserResponder responder);

}  // namespace platform
