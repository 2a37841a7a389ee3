/*
 * Reads a program's version record out of an ELF file. ReadVersionRecord checks the magic, byte
 * order and class, then NoteSection finds the named note section through the section headers,
 * FromNotes walks that section's notes to the one with the record's name and type, and
 * FromDescriptor splits its descriptor into the two versions and four texts. Every read of the
 * file goes through File, whose reads fail rather than return short data.
 */
#include "platform/os/VersionRecord.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Bounds on what is read, so that a damaged file cannot make the reader take much memory.
constexpr size_t kMaxSectionNames = 1 << 20;
constexpr size_t kMaxNoteSection = 1 << 16;

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // True only when the whole size was read at that offset; a file that failed to open leaves fd_
  // negative, so every read fails.
  bool Read(void* into, size_t size, uint64_t offset) const {
    return fd_ >= 0 && ::pread(fd_, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }
  // The size is checked against the limit before any memory is taken, so a damaged size field is
  // refused without an allocation.
  std::optional<std::string> Bytes(uint64_t offset, uint64_t size, size_t limit) const {
    if (size > limit) return std::nullopt;
    std::string bytes(size, '\0');
    if (!Read(bytes.data(), bytes.size(), offset)) return std::nullopt;
    return bytes;
  }

 private:
  int fd_;
};

// The contents of the record's note section, found by name among the section headers.
template <class Header, class SectionHeader>
std::optional<std::string> NoteSection(const File& file) {
  Header header{};
  // The header size must match the type used and the name table's index must lie among the
  // headers, or the indexing below would run out of bounds.
  if (!file.Read(&header, sizeof header, 0) || header.e_shentsize != sizeof(SectionHeader) ||
      header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  std::vector<SectionHeader> sections(header.e_shnum);
  if (!file.Read(sections.data(), sections.size() * sizeof(SectionHeader), header.e_shoff)) return std::nullopt;
  const SectionHeader& namesHeader = sections[header.e_shstrndx];
  const std::optional<std::string> names = file.Bytes(namesHeader.sh_offset, namesHeader.sh_size, kMaxSectionNames);
  if (!names) return std::nullopt;
  for (const SectionHeader& section : sections) {
    // std::string's own terminating zero keeps strcmp within the table even when the last name
    // lacks one.
    if (section.sh_type != SHT_NOTE || section.sh_name >= names->size()) continue;
    if (std::strcmp(names->c_str() + section.sh_name, kVersionNoteSection) != 0) continue;
    return file.Bytes(section.sh_offset, section.sh_size, kMaxNoteSection);
  }
  return std::nullopt;
}

// Note fields are aligned to 4 bytes: a size of 9 pads to 12, while 8 stays 8.
uint64_t Padded(uint64_t size) { return (size + 3) / 4 * 4; }

uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

VersionRecord FromDescriptor(const std::string& descriptor) {
  VersionRecord record;
  uint16_t parts[8] = {};
  // Needs at least 16 bytes; FromNotes only calls it with that many.
  std::memcpy(parts, descriptor.data(), sizeof parts);
  record.fileVersion = {parts[0], parts[1], parts[2], parts[3]};
  record.productVersion = {parts[4], parts[5], parts[6], parts[7]};
  // The texts in their order; a short descriptor leaves the rest empty.
  size_t at = sizeof parts;
  for (std::string* text : {&record.fileDescription, &record.internalName, &record.originalFileName,
                            &record.productName}) {
    if (at >= descriptor.size()) break;
    // A text without a closing zero runs to the descriptor's end; at then passes the size and the
    // loop stops.
    const size_t end = std::min(descriptor.find('\0', at), descriptor.size());
    *text = descriptor.substr(at, end - at);
    at = end + 1;
  }
  return record;
}

std::optional<VersionRecord> FromNotes(const std::string& notes) {
  constexpr size_t kHeader = 3 * sizeof(uint32_t);
  size_t at = 0;
  // at never passes the size, because each next is checked before it is taken, so the subtraction
  // cannot wrap.
  while (notes.size() - at >= kHeader) {
    const uint32_t nameSize = Word(notes, at);
    const uint32_t descriptorSize = Word(notes, at + 4);
    const uint32_t type = Word(notes, at + 8);
    const uint64_t nameAt = at + kHeader;
    // Sums in 64 bits, so sizes near the 32-bit maximum cannot wrap past the check below.
    const uint64_t descriptorAt = nameAt + Padded(nameSize);
    const uint64_t next = descriptorAt + Padded(descriptorSize);
    if (next > notes.size()) return std::nullopt;
    // The name's size counts its zero byte, so comparing nameSize bytes also checks the
    // terminator.
    if (type == kVersionNoteType && nameSize == sizeof kVersionNoteName &&
        std::memcmp(notes.data() + nameAt, kVersionNoteName, nameSize) == 0 && descriptorSize >= 8 * sizeof(uint16_t)) {
      return FromDescriptor(notes.substr(descriptorAt, descriptorSize));
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VersionRecord> ReadVersionRecord(const std::string& path) {
  const File file(path);
  unsigned char ident[EI_NIDENT] = {};
  if (!file.Read(ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  // The record is written in the byte order of the computer that built it; only a file of
  // this computer's order is read.
  constexpr unsigned char kOwnOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != kOwnOrder) return std::nullopt;
  std::optional<std::string> notes;
  // Any other class leaves notes empty, and the result is nothing.
  if (ident[EI_CLASS] == ELFCLASS64) notes = NoteSection<Elf64_Ehdr, Elf64_Shdr>(file);
  if (ident[EI_CLASS] == ELFCLASS32) notes = NoteSection<Elf32_Ehdr, Elf32_Shdr>(file);
  return notes ? FromNotes(*notes) : std::nullopt;
}

std::optional<VersionRecord> OwnVersionRecord() {
  // The kernel's link to the program's file: still that file when its path has since been
  // replaced or removed.
  return ReadVersionRecord("/proc/self/exe");
}

std::string VersionText(const FixedFileVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.release) +
         "." + std::to_string(version.build);
}

}  // namespace platform
