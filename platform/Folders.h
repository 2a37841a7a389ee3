#pragma once
#include <string>

namespace platform {

// True when the path names an existing folder; false for an empty path.
bool IsFolder(const std::string& path);

// Makes every missing level of the folder path. The data folders are shared by every user
// of the computer, each appending to a file of their own: a level made here can be written
// by everyone, whatever the process's umask. Failures are not reported; a folder that could
// not be made shows when a file in it is opened.
void MakeFolderPath(const std::string& path);

}  // namespace platform
