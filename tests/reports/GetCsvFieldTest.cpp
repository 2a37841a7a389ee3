/*
 * Checks TfrmPrintLog::GetCsvField against named edge cases and then against ExpectedField, an
 * independent split, over random byte lines. A field counts only when a comma ends it, so trailing
 * text, a negative number and any number past the last comma all give an empty string.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "reports/PrintLog.h"

namespace {

struct FieldCase {
  const char* name;
  std::string line;
  int n;
  std::string field;
};

// Makes gtest print the case's name instead of a byte dump of the struct.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class GetCsvFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GetCsvFieldTest, GivesTheFieldBeforeItsComma) {
  EXPECT_EQ(TfrmPrintLog::GetCsvField(GetParam().line, GetParam().n), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GetCsvFieldTest,
    testing::Values(FieldCase{"First", "2006-03-15 09:05:07,LBP,\\\\PC,alice,12,", 0, "2006-03-15 09:05:07"},
                    FieldCase{"Last", "2006-03-15 09:05:07,LBP,\\\\PC,alice,12,", 4, "12"},
                    FieldCase{"TextAfterTheLastCommaIsNoField", "a,b,c", 2, ""},
                    FieldCase{"BeyondTheCommas", "a,b,", 2, ""},
                    FieldCase{"EmptyFieldKeepsTheNumbersAfterIt", "a,,c,", 2, "c"},
                    FieldCase{"EmptyFieldBetweenCommas", "a,,c,", 1, ""},
                    FieldCase{"EmptyFirstField", ",b,", 0, ""},
                    FieldCase{"EmptyLine", "", 0, ""},
                    FieldCase{"NoComma", "abc", 0, ""},
                    FieldCase{"NegativeNumber", "a,b,", -1, ""},
                    FieldCase{"LargestNumber", "a,b,", INT_MAX, ""},
                    FieldCase{"Japanese", "経理部 プリンタ,山田,", 1, "山田"},
                    FieldCase{"BytesThatAreNoUtf8", "\xff\xfe,\xe3\x81,", 1, "\xe3\x81"},
                    FieldCase{"ZeroByteInside", std::string("a\0b,c,", 6), 0, std::string("a\0b", 3)}),
    [](const auto& c) { return std::string(c.param.name); });

// What the field should be, worked out another way: the pieces between commas, all but
// the last (which no comma ends).
std::string ExpectedField(const std::string& line, int n) {
  // One empty piece to start gives text before the first comma, or a line with no comma, a piece
  // to go into; "a,b," ends as a, b and an empty last piece.
  std::vector<std::string> pieces(1);
  for (const char c : line) {
    if (c == ',') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  // The last piece has no comma after it, so n must stay below pieces.size() - 1; widening n to
  // size_t before adding one keeps INT_MAX from overflowing.
  if (n < 0 || static_cast<size_t>(n) + 1 >= pieces.size()) return {};
  return pieces[static_cast<size_t>(n)];
}

// Lines of every byte, commas dense and sparse, and field numbers around and far beyond
// the commas: nothing crashes and every answer is the field.
TEST(GetCsvFieldFuzzTest, HostileLinesGiveTheirFieldsOrNothing) {
  // A fixed seed repeats the same lines on every run, so a reported case number can be reproduced.
  std::mt19937 random(14);
  for (int i = 0; i < 20000; ++i) {
    std::string line(random() % 400, '\0');
    const unsigned commaEvery = 1 + random() % 16;
    // Zero and non-UTF-8 bytes can appear anywhere, and a comma chance of one in 1 to 16 gives
    // both sparse lines and runs of empty fields.
    for (char& c : line) c = random() % commaEvery == 0 ? ',' : static_cast<char>(random() % 256);
    for (const int n : {-2, -1, 0, 1, 2, 5, static_cast<int>(random() % 64), 1000, INT_MAX}) {
      ASSERT_EQ(TfrmPrintLog::GetCsvField(line, n), ExpectedField(line, n)) << "case " << i << ", n " << n;
    }
  }
}

}  // namespace
