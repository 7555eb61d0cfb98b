// Typed reading of XML texts.
#include "xml/text.h"

#include "test_util.h"

namespace vo {
namespace {

// An empty mask requests no type, so the reader infers one from the text. Under it "FALSE" and "1"
// convert, but "null" stays a string.
constexpr JsonTypeMask kNone = 0;

// In each row, text is read under a mask and compared as compact JSON. The null words convert only
// under the null bit and ignore case. Under the boolean bit, 1 and 0 are booleans even with the
// integer bit set. A string bit beside integer keeps "42" as text. Any text that fits no requested
// type falls back to a JSON string, e.g. "1.5" under integer alone, padded " 5", or "0x10".
TEST(XmlText, ReadsByMask) {
  struct Case {
    const char* text;
    JsonTypeMask mask;
    const char* expected;  // compact JSON
  } cases[] = {
      {"NULL", kTypeNull | kTypeString, "null"},
      {"Null", kTypeNull, "null"},
      {"null", kTypeString, "\"null\""},
      {"null", kNone, "\"null\""},
      {"TRUE", kTypeBoolean, "true"},
      {"1", kTypeBoolean, "true"},
      {"0", kTypeBoolean, "false"},
      {"yes", kTypeBoolean, "\"yes\""},
      {"1", kTypeBoolean | kTypeInteger, "true"},
      {"true", kTypeBoolean | kTypeString, "true"},
      {"1", kNone, "1"},
      {"FALSE", kNone, "false"},
      {"+007", kTypeInteger, "7"},
      {"-0", kTypeInteger, "0"},
      {"9223372036854775807", kTypeInteger, "9223372036854775807"},
      // Integers of any length stay integers, under the integer or number bit and without a
      // mask.
      {"9223372036854775808", kTypeInteger, "9223372036854775808"},
      {"9223372036854775808", kTypeInteger | kTypeNumber, "9223372036854775808"},
      {"-64128039816225420134580224", kTypeInteger, "-64128039816225420134580224"},
      {"+00018446744073709551616", kNone, "18446744073709551616"},
      {"9223372036854775808", kTypeNumber, "9223372036854775808"},
      {"18446744073709551618", kTypeNumber, "18446744073709551618"},
      {"1.5", kTypeInteger, "\"1.5\""},
      {"5", kTypeNumber, "5"},
      {"+007", kTypeNumber, "7"},
      {"1.50", kTypeNumber, "1.5"},
      {"5", kTypeInteger | kTypeNumber, "5"},
      {"5.0", kTypeInteger | kTypeNumber, "5.0"},
      {"1e400", kTypeNumber, "\"1e400\""},
      {"NaN", kTypeNumber, "\"NaN\""},
      {"inf", kTypeNumber, "\"inf\""},
      {"1e-400", kTypeNumber, "0.0"},
      {" 5", kTypeInteger, "\" 5\""},
      {"5 ", kNone, "\"5 \""},
      {"", kTypeInteger, "\"\""},
      {"", kNone, "\"\""},
      {"42", kTypeInteger | kTypeString, "\"42\""},
      {"12.50", kNone, "12.5"},
      {"5.", kTypeNumber, "5.0"},
      {".5", kTypeNumber, "0.5"},
      {"1_000", kNone, "\"1_000\""},
      {"0x10", kNone, "\"0x10\""},
      {"x", kTypeArray | kTypeObject, "\"x\""},
  };
  for (const Case& c : cases) {
    // The message names the text and the numeric mask, so a failing row can be found among the
    // many cases.
    EXPECT_EQ(compact(parse_xml_text(c.text, c.mask)), c.expected)
        << "text '" << c.text << "' mask " << int(c.mask);
  }
}

// Doubles print in fixed notation with ".0" up to 1e15, and in exponent form with a signed
// exponent from 1e16. Small values switch below 0.00001, so 0.000001 prints as 1e-6. Negative zero
// keeps its sign, and the smallest subnormal round-trips.
TEST(XmlText, NumberTexts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"100.0", "100.0"},           {"1e15", "1000000000000000.0"}, {"1e16", "1e+16"},
      {"0.00001", "0.00001"},       {"0.000001", "1e-6"},           {"1.25E20", "1.25e+20"},
      {"0.1", "0.1"},               {"5e-324", "5e-324"},           {"-0.0", "-0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact(parse_xml_text(c.text, kTypeNumber)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vo
