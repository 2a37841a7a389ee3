#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A program's version record: its version numbers and texts, kept as data in the built file
// itself. CMake generates it for each program (vantorel_version_record, from
// platform/os/VersionNote.cpp.in) as an ELF note in the section kVersionNoteSection: the note's
// name is kVersionNoteName, its type kVersionNoteType, and its descriptor holds the file
// version's four 16-bit parts, then the product version's, in the file's byte order, then
// the four texts of VersionRecord in their order, each ending in a zero byte.
namespace platform {

inline constexpr const char* kVersionNoteSection = ".note.vantorel.version";
inline constexpr const char kVersionNoteName[] = "Vantorel";
inline constexpr uint32_t kVersionNoteType = 1;

// Four parts, the most significant first.
struct FixedFileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
  bool operator==(const FixedFileVersion&) const = default;
};

struct VersionRecord {
  FixedFileVersion fileVersion;
  FixedFileVersion productVersion;
  std::string fileDescription;
  std::string internalName;
  std::string originalFileName;
  std::string productName;
};

// Nothing when the file cannot be read, is not an ELF file of this computer's kind, or
// carries no record.
std::optional<VersionRecord> ReadVersionRecord(const std::string& file);

// The running program's own record, read from the file the process was started from.
std::optional<VersionRecord> OwnVersionRecord();

// "1.0.4.5": each part in decimal, the most significant first.
std::string VersionText(const FixedFileVersion& version);

}  // namespace platform
