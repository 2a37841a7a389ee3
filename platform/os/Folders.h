#pragma once
#include <string>

namespace platform {

// True when the path names an existing folder; false for an empty path.
bool IsFolder(const std::string& path);

// Makes every missing level of the folder path. The data folders are shared by every user
// of the computer, each appending to a file of their own: a level made here can be written
// by everyone, whatever the process's umask. Returns 0, or the error code of the first
// level that could not be made (a caller that only needs the folder tried may ignore it).
int MakeFolderPath(const std::string& path);

// Lets whoever may write the file's folder (its group, everyone) write the file too: 0644
// and the folder's write bits for group and others, whatever the process's umask. Given to
// the files that every user of a shared folder writes (the machine hive, the data files)
// where they are made. Nothing when the folder cannot be looked at.
void MakeWritableAsItsFolder(const std::string& file);

// Why no file can be made in the folder, made first where missing: the system's text of
// the error, without a line break; empty when one can be made.
std::string FolderWriteError(const std::string& path);

// Why the existing file cannot be opened for writing: the system's text of the error,
// without a line break; empty when it can, or when it does not exist yet.
std::string FileWriteError(const std::string& path);

}  // namespace platform
