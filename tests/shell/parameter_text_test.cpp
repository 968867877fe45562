// The host's texts for parameters: names, labels and displays for the values that matter.
#include <cmath>
#include <string>

#include "core/value_text.h"
#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

class TextTest : public InstrumentTest {
 protected:
  // Runs one of the host's text callbacks, passed as a member pointer, on a buffer of 31 '#' and a
  // terminator. A callback that writes nothing thus comes back as 31 '#', which tells it apart
  // from one that writes an empty string.
  std::string text(void (Kolvane::*op)(VstInt32, char*), VstInt32 index) {
    char buffer[32];
    for (char& c : buffer) c = '#';
    buffer[31] = '\0';
    (instrument.get()->*op)(index, buffer);
    return buffer;
  }
  std::string name(VstInt32 i) { return text(&Kolvane::getParameterName, i); }
  std::string label(VstInt32 i) { return text(&Kolvane::getParameterLabel, i); }
  std::string display(VstInt32 i) { return text(&Kolvane::getParameterDisplay, i); }
};

// Index 97 is one past the last parameter: its name and display come back empty, while its label
// buffer is left alone. Parameter 4 has a label although its display is empty.
TEST_F(TextTest, NamesAndMissingLabels) {
  EXPECT_EQ(name(96), "MIX Mod");
  EXPECT_EQ(name(48), "VC2 Fre");
  EXPECT_EQ(name(97), "");
  const std::string untouched(31, '#');
  EXPECT_EQ(label(0), untouched);  // nothing written
  EXPECT_EQ(label(96), untouched);
  EXPECT_EQ(label(97), untouched);
  EXPECT_EQ(label(4), "Secs");
  EXPECT_EQ(display(4), "");
  EXPECT_EQ(label(7), "%");
  EXPECT_EQ(display(97), "");
}

TEST_F(TextTest, DisplaysAndLabelsForSetValues) {
  struct Case {
    // Applied in order before the texts are read, since one parameter can change how another
    // reads: parameter 1 at 0.25 shows "-12" while parameter 0 is 0.0, but "2500.000" once it is
    // 1.0.
    std::vector<std::pair<VstInt32, float>> settings;
    VstInt32 index;
    const char* display;
    const char* label;  // null: nothing written
  };
  // 0.7f is held as about 0.69999999, so the expected "0.699999" has its digits cut off, not
  // rounded.
  const Case cases[] = {
      {{{0, 0.0f}, {1, 0.26f}}, 1, "-11", "Octave"},
      {{{0, 0.0f}, {1, 0.25f}}, 1, "-12", "Octave"},
      {{{0, 1.0f}, {1, 0.25f}}, 1, "2500.000", "Hz"},
      {{{0, 0.0f}, {2, 0.25f}}, 2, "-50", "Cents"},
      {{{0, 1.0f}, {2, 0.25f}}, 2, "125", "Hz"},
      {{{3, 0.5f}}, 3, "50", "Percent"},
      {{{10, 0.007f}}, 10, "sine", "Shape"},
      {{{10, 0.04f}}, 10, "DIG  1", "Shape"},
      {{{10, 1.0f}}, 10, "DIG200", "Shape"},
      {{{10, 0.0f}}, 10, "none", "Shape"},
      {{{9, 1.0f}}, 9, "128", nullptr},
      {{{19, 0.0f}, {18, 0.5f}}, 18, "125.0000", nullptr},
      {{{19, 1.0f}, {18, 0.5f}}, 18, "1/1", nullptr},
      {{{19, 1.0f}, {18, 1.0f}}, 18, "1/16", nullptr},
      {{{28, 0.0f}, {23, 0.5f}}, 23, "5.000000", "Hz"},
      {{{28, 1.0f}, {23, 0.5f}}, 23, "1/2", "Hz"},
      {{{22, 1.0f}}, 22, "nois", "Shape"},
      {{{25, 0.5f}}, 25, "0.250000", "Hz"},
      {{{27, 0.33f}}, 27, "33", "%"},
      {{{36, 0.0f}}, 36, "0.000500", nullptr},
      {{{37, 0.7f}}, 37, "0.699999", nullptr},
      {{{96, 2.0f}}, 96, "on", nullptr},
      {{{96, 0.3f}}, 96, "off", nullptr},
      {{{96, 0.9f}}, 96, "on", nullptr},
      {{{48 + 0, 1.0f}, {48 + 1, 0.5f}}, 49, "5000.000", "Hz"},
  };
  // The cases share one instrument and nothing is reset between them, so those for 1, 2, 18, 23
  // and 49 set their switch as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    for (auto [index, value] : c.settings) instrument->setParameter(index, value);
    EXPECT_EQ(display(c.index), c.display);
    EXPECT_EQ(label(c.index), c.label != nullptr ? c.label : std::string(31, '#'));
  }
}

TEST(FormatShapeName, ChoicesAndOutOfRangeSelectors) {
  struct Case {
    double select;
    std::int32_t count;
    const char* text;
  };
  // The texts fit select * (count - 1) cut to a whole number: 0.021 of 208 gives 4.3, so choice 4,
  // and 0.5 of 8 gives 3.5, so choice 3. NaN and values below the range give the first choice,
  // values above it the last.
  const Case cases[] = {{0.0, 208, "none"}, {0.021, 208, "sw u"}, {0.035, 208, "nois"},
                        {1.0, 8, "nois"},   {0.5, 8, "tri"},      {-1.0, 208, "none"},
                        {NAN, 208, "none"}, {7.0, 208, "DIG200"}, {INFINITY, 8, "nois"},
                        {0.5, 0, "none"}};
  for (const Case& c : cases) {
    char text[16];
    formatShapeName(c.select, c.count, text);
    EXPECT_STREQ(text, c.text) << c.select << " of " << c.count;
  }
}

}  // namespace
}  // namespace ombrexa::testing
