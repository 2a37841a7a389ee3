/*
 * Checks ReadVersionRecord, which finds a version note in a named ELF section and reads two
 * four-part versions and four texts from its descriptor. The fixture builds each test program by
 * copying /bin/true with objcopy and adding a section of hand-made bytes. Note and Descriptor
 * produce those bytes, so each case states only the name, type, numbers or texts it is about.
 * Every parameterised case breaks one rule and must give no record.
 */
#include "platform/os/VersionRecord.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempRoot.h"

using namespace platform;

namespace {

// A note as vantorel_version_record lays it out, of any name, type and descriptor.
std::string Note(const std::string& name, uint32_t type, const std::string& descriptor) {
  // Each header field is four bytes in this computer's own byte order.
  auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
  auto padded = [](std::string bytes) {
    // Rounds up to a multiple of four with zero bytes: the 8-letter name plus its zero, 9 bytes,
    // becomes 12.
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
  };
  // The name size written in the header counts the terminating zero.
  const std::string nameBytes = name + '\0';
  // The order is name size, descriptor size and type, then the padded name and padded descriptor;
  // the descriptor size is its length before padding.
  return word(static_cast<uint32_t>(nameBytes.size())) + word(static_cast<uint32_t>(descriptor.size())) + word(type) +
         padded(nameBytes) + padded(descriptor);
}

std::string Descriptor(std::vector<uint16_t> parts, const std::string& texts) {
  // The numbers go first as 16-bit values in this computer's byte order, so eight numbers take 16
  // bytes, and the texts follow as raw bytes.
  return std::string(reinterpret_cast<const char*>(parts.data()), parts.size() * 2) + texts;
}

// The length is given because the texts hold zero bytes: four texts, each ended by a zero, which a
// plain literal would cut at the first zero.
const std::string kTexts("Vantorelを終了する。\0VantorelStop\0VantorelStop\0Vantorel\0", 61);

class VersionRecordFile : public testing::Test {
 protected:
  // A copy of a small program of this computer's kind with the given section added.
  std::string ProgramWithSection(const std::string& section, const std::string& contents) {
    const std::string data = root / "section.bin";
    std::ofstream(data, std::ios::binary) << contents;
    const std::string program = root / "program";
    // QProcess::execute waits for objcopy and returns its exit code. On failure the path is still
    // returned, so the read that follows finds no program there.
    const int rc = QProcess::execute("objcopy", {"--add-section", QString::fromStdString(section + "=" + data),
                                                 "/bin/true", QString::fromStdString(program)});
    EXPECT_EQ(rc, 0) << "objcopy failed";
    return program;
  }

  TempRoot root;
};

TEST_F(VersionRecordFile, IsReadWithItsNumbersAndTexts) {
  const std::string file = ProgramWithSection(
      kVersionNoteSection, Note("Vantorel", kVersionNoteType, Descriptor({1, 10, 0, 200, 1, 0, 4, 0}, kTexts)));
  const std::optional<VersionRecord> record = ReadVersionRecord(file);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->fileVersion, (FixedFileVersion{1, 10, 0, 200}));
  EXPECT_EQ(VersionText(record->fileVersion), "1.10.0.200");
  EXPECT_EQ(record->productVersion, (FixedFileVersion{1, 0, 4, 0}));
  EXPECT_EQ(record->fileDescription, "Vantorelを終了する。");
  EXPECT_EQ(record->internalName, "VantorelStop");
  EXPECT_EQ(record->originalFileName, "VantorelStop");
  EXPECT_EQ(record->productName, "Vantorel");
}

TEST_F(VersionRecordFile, IsFoundAmongOtherNotesOfItsSection) {
  const std::string notes = Note("GNU", 3, std::string(20, 'x')) +
                            Note("Vantorel", kVersionNoteType, Descriptor({1, 0, 4, 5, 1, 0, 4, 0}, ""));
  const std::optional<VersionRecord> record = ReadVersionRecord(ProgramWithSection(kVersionNoteSection, notes));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(VersionText(record->fileVersion), "1.0.4.5");
  EXPECT_EQ(record->productName, "");  // no texts: each is empty
}

// What is not a whole record of this kind in this section is no record.
struct NoRecordCase {
  const char* name;
  std::string section;
  std::string contents;
};
void PrintTo(const NoRecordCase& c, std::ostream* out) { *out << c.name; }

class VersionRecordMissing : public VersionRecordFile, public testing::WithParamInterface<NoRecordCase> {};

TEST_P(VersionRecordMissing, GivesNoRecord) {
  EXPECT_FALSE(ReadVersionRecord(ProgramWithSection(GetParam().section, GetParam().contents)).has_value());
}

// Each case breaks one rule: the section name, the owner name, the note type, a descriptor of
// three numbers (6 bytes, fewer than the eight numbers needed), or a section cut in the middle.
INSTANTIATE_TEST_SUITE_P(
    VersionRecordFile, VersionRecordMissing,
    testing::Values(
        NoRecordCase{"OtherSection", ".note.other", Note("Vantorel", kVersionNoteType, Descriptor({1, 0, 4, 5}, ""))},
        NoRecordCase{"OtherOwner", kVersionNoteSection, Note("Vantorex", kVersionNoteType, Descriptor({1, 0, 4, 5}, ""))},
        NoRecordCase{"OtherType", kVersionNoteSection, Note("Vantorel", 2, Descriptor({1, 0, 4, 5, 1, 0, 4, 0}, ""))},
        NoRecordCase{"ShortDescriptor", kVersionNoteSection, Note("Vantorel", kVersionNoteType, Descriptor({1, 0, 4}, ""))},
        NoRecordCase{"CutShort", kVersionNoteSection,
                     Note("Vantorel", kVersionNoteType, Descriptor({1, 0, 4, 5, 1, 0, 4, 0}, kTexts)).substr(0, 30)}),
    [](const testing::TestParamInfo<NoRecordCase>& c) { return std::string(c.param.name); });

TEST_F(VersionRecordFile, AFileThatIsNoProgramOrIsMissingHasNone) {
  const std::string text = root / "text";
  // Starts with the ELF magic but has no valid header after it.
  std::ofstream(text) << "\x7f" "ELF but not really";
  EXPECT_FALSE(ReadVersionRecord(text).has_value());
  EXPECT_FALSE(ReadVersionRecord(root / "missing").has_value());
  EXPECT_FALSE(ReadVersionRecord(root.path()).has_value());  // a folder
  // A real program, but one without the added section.
  EXPECT_FALSE(ReadVersionRecord("/bin/true").has_value());
}

// This test program is built without a record of its own.
TEST(VersionRecordOwn, IsNoneForAProgramBuiltWithoutIt) { EXPECT_FALSE(OwnVersionRecord().has_value()); }

TEST(VersionRecordText, WritesEachPartInDecimalWithoutLeadingZeros) {
  EXPECT_EQ(VersionText({1, 0, 4, 5}), "1.0.4.5");
  EXPECT_EQ(VersionText({1, 10, 0, 200}), "1.10.0.200");
  EXPECT_EQ(VersionText({65535, 0, 65535, 9}), "65535.0.65535.9");
}

}  // namespace
