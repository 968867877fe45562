// The LV2 UI's connection over a host of the test's own: what it writes to the host (port
// writes, touch, messages to the plug-in, in order) for each editor call, and what it shows for
// what the host passes on, bad input included.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/factory_bank.h"
#include "lv2/protocol.h"
#include "lv2/ui_connection.h"
#include "lv2ui/fake_host.h"

namespace ombrexa::lv2 {
namespace {

using testing::FakeHost;
using testing::Messages;

// What the connection asked the editor to show.
class Shown : public UiConnection::Observer {
 public:
  // Every call is recorded, repeats included, so tests can check both the order and the number of
  // calls.
  void valueShown(std::int32_t index) override { values.push_back(index); }
  void driftShown(bool state) override { drift.push_back(state); }
  bool sizeRequested(std::int32_t width, std::int32_t height) override {
    sizes.push_back({width, height});
    // Accepting every size means that a false from requestSize() is the connection's own answer.
    return true;
  }
  std::vector<std::int32_t> values;
  std::vector<bool> drift;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
};

class UiConnectionTest : public ::testing::Test {
 protected:
  // The observer is attached after construction, so shown records what the test itself causes.
  UiConnectionTest() : messages(fake), connection(fake.map, fake.host()) {
    connection.setObserver(&shown);
  }

  // Hands over an atom the way a host does for ui:portEvent, with the format atom:eventTransfer.
  // The port can be changed to show that a good message on the wrong port is ignored.
  void receive(const std::vector<std::uint8_t>& bytes, std::uint32_t port = kPortNotify) {
    connection.portEvent(port, static_cast<std::uint32_t>(bytes.size()),
                         fake.id(LV2_ATOM__eventTransfer), bytes.data());
  }
  void portValue(std::uint32_t port, float value) {
    // Format 0 is LV2's plain float for a control port.
    connection.portEvent(port, sizeof value, 0, &value);
  }
  // A snapshot of all parameters, compared before and after bad input so that a change to the
  // wrong parameter is noticed too.
  std::vector<float> values() {
    std::vector<float> all;
    for (std::int32_t i = 0; i < kParamCount; ++i) all.push_back(connection.getValue(i));
    return all;
  }

  // The order of these members matters: messages and connection are built from fake, and
  // connection is destroyed first, while the host and the observer it uses still exist.
  FakeHost fake;
  Messages messages;
  Shown shown;
  UiConnection connection;
};

using Log = std::vector<std::string>;

TEST_F(UiConnectionTest, StartsFromTheInitValuesAsThePortsDo) {
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(connection.getValue(i), initialValue(i)) << i;
    EXPECT_EQ(connection.getStoredValue(i), initialValue(i)) << i;
  }
  // An index just outside either end reads as 0 instead of failing.
  EXPECT_EQ(connection.getValue(-1), 0.0f);
  EXPECT_EQ(connection.getValue(kParamCount), 0.0f);
  // Neither construction nor reading may write to the host.
  EXPECT_TRUE(fake.take().empty());
}

TEST_F(UiConnectionTest, AGestureIsAPortWriteInsideTouch) {
  connection.beginEdit(5);
  connection.setValueFromControl(5, 0.25f);
  connection.setValueFromControl(5, 0.375f);
  connection.endEdit(5);
  // Parameter 5 is on port 9, four further on, as parameter 96 is on port 100 below. The touch
  // must enclose both writes. take() also empties the log, so each check sees what happened since
  // the last one.
  EXPECT_EQ(fake.take(), (Log{"touch 9 on", "port 9 0.25", "port 9 0.375", "touch 9 off"}));
  EXPECT_EQ(connection.getValue(5), 0.375f);
  // The editor's own changes come back through the observer, once per value; beginning and ending
  // the edit show nothing.
  EXPECT_EQ(shown.values, (std::vector<std::int32_t>{5, 5}));

  // A host without ui:touch gets the writes alone.
  FakeHost plain;
  UiConnection untouched(plain.map, plain.host(false));
  untouched.beginEdit(96);
  untouched.setValueFromControl(96, 1.0f);
  untouched.endEdit(96);
  EXPECT_EQ(plain.take(), (Log{"port 100 1"}));
}

// With the cascade off, setValue() sends the plug-in a message and then writes the port, in that
// order; with it on, the port write is enough. tellHost() brings its own touch pair, so it needs
// no beginEdit() around it.
TEST_F(UiConnectionTest, ACommandsValueWithoutTheCascadeIsAMessageAndThePort) {
  connection.setCascadeEnabled(false);
  connection.setValue(12, 0.75f);
  connection.setCascadeEnabled(true);
  connection.setValue(12, 0.5f);
  EXPECT_EQ(fake.take(), (Log{"message 0 Value 12 0.75 0", "port 16 0.75", "port 16 0.5"}));
  connection.tellHost(3, 0.125f);
  EXPECT_EQ(fake.take(), (Log{"touch 7 on", "port 7 0.125", "touch 7 off"}));
  EXPECT_EQ(connection.getStoredValue(3), 0.125f);
}

TEST_F(UiConnectionTest, EditorCommandsAreCommandMessages) {
  struct Case {
    void (*call)(UiConnection&);
    Log expected;
  };
  // Each row is a call and the full log it must leave; an empty log means the argument was
  // refused. Randomize accepts 1 to 3, and programs run from 0 to 128, both ends included. The
  // lambdas capture nothing, so they convert to plain function pointers.
  const Case cases[] = {
      {[](UiConnection& c) { c.setDriftEnabled(true); }, {"message 0 Command 1 1"}},
      {[](UiConnection& c) { c.setDriftEnabled(false); }, {"message 0 Command 1 0"}},
      {[](UiConnection& c) { c.requestRandomize(1); }, {"message 0 Command 2 1"}},
      {[](UiConnection& c) { c.requestRandomize(2); }, {"message 0 Command 2 2"}},
      {[](UiConnection& c) { c.requestRandomize(3); }, {"message 0 Command 2 3"}},
      {[](UiConnection& c) { c.requestRandomize(0); }, {}},
      {[](UiConnection& c) { c.requestRandomize(4); }, {}},
      {[](UiConnection& c) { c.requestRandomize(-1); }, {}},
      {[](UiConnection& c) { c.requestRefresh(); }, {"message 0 Command 3 0"}},
      {[](UiConnection& c) { c.selectProgram(0); }, {"message 0 Command 4 0"}},
      {[](UiConnection& c) { c.selectProgram(128); }, {"message 0 Command 4 128"}},
      {[](UiConnection& c) { c.selectProgram(129); }, {}},
      {[](UiConnection& c) { c.selectProgram(-1); }, {}},
  };
  for (const Case& c : cases) {
    c.call(connection);
    EXPECT_EQ(fake.take(), c.expected) << (c.expected.empty() ? "nothing" : c.expected[0]);
  }
  // The switch shows the user's choice at once.
  connection.setDriftEnabled(true);
  // The table's last drift call switched it off, so true can come only from the call above, with
  // no answer from the plug-in.
  EXPECT_TRUE(connection.getDriftEnabled());
}

TEST_F(UiConnectionTest, BadValuesFromTheEditorWriteNothingAndLoseNothing) {
  const std::vector<float> before = values();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // With the cascade off, setValue() would send a message as well as a port write, so the empty
  // log below rules out both.
  connection.setCascadeEnabled(false);
  for (std::int32_t index : {-1, kParamCount, 1000}) {
    connection.setValue(index, 0.5f);
    connection.setValueFromControl(index, 0.5f);
    connection.tellHost(index, 0.5f);
    connection.beginEdit(index);
    connection.endEdit(index);
  }
  // NaN and the infinities are refused outright, not clamped: an infinity does not become 1 or 0.
  for (float bad : {nan, inf, -inf}) {
    connection.setValue(4, bad);
    connection.setValueFromControl(4, bad);
    connection.tellHost(4, bad);
  }
  EXPECT_EQ(fake.take(), Log{});
  EXPECT_EQ(values(), before);
  // Out of range is clamped: the port carries what the UI shows.
  connection.setValueFromControl(4, 1.5f);
  connection.setValueFromControl(5, -0.5f);
  // 1.5 arrives as 1 and -0.5 as 0. The cascade is still off, yet a control's value goes to the
  // port alone.
  EXPECT_EQ(fake.take(), (Log{"port 8 1", "port 9 0"}));
}

TEST_F(UiConnectionTest, PortEventsShowTheirParameterOnly) {
  portValue(portOfParameter(0), 0.5f);
  portValue(portOfParameter(96), 0.25f);
  EXPECT_EQ(connection.getValue(0), 0.5f);
  EXPECT_EQ(connection.getValue(96), 0.25f);
  EXPECT_EQ(shown.values, (std::vector<std::int32_t>{0, 96}));
  portValue(portOfParameter(7), 3.0f);
  // The host's values are clamped as the editor's are: 3 shows as 1.
  EXPECT_EQ(connection.getValue(7), 1.0f);
  // Cleared so that the check after the table counts the bad events alone.
  shown.values.clear();

  const std::vector<float> before = values();
  const float value = 0.75f;
  const double wide = 0.75;
  struct Case {
    std::uint32_t port;
    std::uint32_t size;
    std::uint32_t format;
    const void* data;
  };
  const std::uint32_t transfer = fake.id(LV2_ATOM__eventTransfer);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first six rows are good floats on ports that carry no parameter. The others name a real
  // parameter port, but with a wrong size, null data, a format other than 0, or NaN as the value.
  const Case cases[] = {
      {kPortEventsIn, sizeof value, 0, &value},
      {kPortNotify, sizeof value, 0, &value},
      {kPortOutLeft, sizeof value, 0, &value},
      {kPortOutRight, sizeof value, 0, &value},
      {kPortCount, sizeof value, 0, &value},
      {0xFFFFFFFFu, sizeof value, 0, &value},
      {portOfParameter(1), 0, 0, &value},
      {portOfParameter(1), sizeof wide, 0, &wide},
      {portOfParameter(1), sizeof value, 0, nullptr},
      {portOfParameter(1), sizeof value, transfer, &value},
      {portOfParameter(1), sizeof value, 12345, &value},
      {portOfParameter(1), sizeof nan, 0, &nan},
  };
  for (const Case& c : cases) connection.portEvent(c.port, c.size, c.format, c.data);
  EXPECT_EQ(values(), before);
  EXPECT_TRUE(shown.values.empty());
  // No take() came before this one, so it covers the good events at the top as well: a value the
  // host passes in is not written back to it.
  EXPECT_EQ(fake.take(), Log{});
}

// All four values are shown, but only those with the randomized origin are collected for
// takeRandomized(); a message without an origin counts as shown.
TEST_F(UiConnectionTest, ValuesFromThePluginShowAndRandomizedOnesAreToldToTheHost) {
  receive(messages.value(10, 0.625f, kOriginShow));
  receive(messages.value(20, 0.125f, kOriginRandomized));
  receive(messages.value(21, 0.875f, kOriginRandomized));
  receive(messages.valueWithoutOrigin(30, 0.5f));
  EXPECT_EQ(connection.getValue(10), 0.625f);
  EXPECT_EQ(connection.getValue(20), 0.125f);
  EXPECT_EQ(connection.getValue(30), 0.5f);
  EXPECT_EQ(shown.values, (std::vector<std::int32_t>{10, 20, 21, 30}));
  std::bitset<kParamCount> expected;
  expected.set(20).set(21);
  EXPECT_EQ(connection.takeRandomized(), expected);
  // Taking the set empties it, so each randomized value is reported once.
  EXPECT_TRUE(connection.takeRandomized().none());
  // Showing is all: the host hears of the randomized values when the editor tells it.
  EXPECT_EQ(fake.take(), Log{});

  const std::vector<float> before = values();
  shown.values.clear();
  // Each of these is wrong in one way: an index off either end, NaN, an Int where a Float belongs,
  // or the wrong port. Parameter 11 was not used above, so its value in the snapshot is still the
  // initial one.
  receive(messages.value(-1, 0.5f, kOriginShow));
  receive(messages.value(kParamCount, 0.5f, kOriginRandomized));
  receive(messages.value(11, std::numeric_limits<float>::quiet_NaN(), kOriginShow));
  receive(messages.valueAsInt(11, 1));
  receive(messages.value(11, 0.5f, kOriginShow), kPortEventsIn);  // not the notify port
  EXPECT_EQ(values(), before);
  EXPECT_TRUE(shown.values.empty());
  EXPECT_TRUE(connection.takeRandomized().none());
}

TEST_F(UiConnectionTest, ProgramsAreNamedByThePluginOrTheFactoryBank) {
  EXPECT_EQ(connection.programCount(), 129);
  EXPECT_EQ(connection.currentProgram(), 0);
  // One message does two things: it makes program 5 current and replaces the name shown for it.
  receive(messages.program(5, "Renamed sound"));
  EXPECT_EQ(connection.currentProgram(), 5);
  char text[kProgramNameSize];
  connection.programName(5, text, sizeof text);
  EXPECT_STREQ(text, "Renamed sound");
  connection.programName(6, text, sizeof text);
  // The plug-in has not named program 6, so its name comes from the factory bank.
  EXPECT_STREQ(text, kFactoryBank[6].name);
  connection.programName(129, text, sizeof text);
  // 129 is one past the last program; the buffer is still written, with an empty string, so the
  // previous name does not linger.
  EXPECT_STREQ(text, "");
  char small[4];
  connection.programName(5, small, sizeof small);
  // Four bytes hold three characters and the terminator.
  EXPECT_STREQ(small, "Ren");

  receive(messages.program(129, "no such program"));
  receive(messages.program(-1, "no such program"));
  // A refused program number leaves the current program as it was.
  EXPECT_EQ(connection.currentProgram(), 5);
  // A name longer than a program's is cut, never read past.
  receive(messages.program(7, "a name much longer than any program name may be"));
  connection.programName(7, text, sizeof text);
  // What is left is the first 23 characters, "a name much longer than".
  EXPECT_EQ(std::string(text), std::string("a name much longer than any").substr(0, 23));
}

TEST_F(UiConnectionTest, TheDriftSwitchFollowsThePlugin) {
  receive(messages.drift(true));
  EXPECT_TRUE(connection.getDriftEnabled());
  receive(messages.drift(false));
  EXPECT_FALSE(connection.getDriftEnabled());
  // Each message also reaches the observer, in order, so the editor can redraw the switch.
  EXPECT_EQ(shown.drift, (std::vector<bool>{true, false}));
}

TEST_F(UiConnectionTest, ReadingsAreKeptPerHalfAndRewriteTheHalfsReadOuts) {
  HalfReadings sent;
  sent.fixedHertz = 440.0;
  sent.semitones = -3;
  sent.cents = 12;
  sent.patternRate = 2.5;
  // Fills the whole field, to show that the connection does not rely on a terminator in what it
  // receives.
  std::memset(sent.patternDivision, 'x', sizeof sent.patternDivision);  // no terminator
  std::snprintf(sent.modDivision, sizeof sent.modDivision, "1/16");
  receive(messages.readings(1, &sent, sizeof sent));
  const HalfReadings got = connection.readHalf(1);
  EXPECT_EQ(got.fixedHertz, 440.0);
  EXPECT_EQ(got.semitones, -3);
  EXPECT_EQ(got.cents, 12);
  EXPECT_EQ(got.patternRate, 2.5);
  EXPECT_STREQ(got.modDivision, "1/16");
  // The last byte has been replaced by a terminator: the text is one character shorter than the
  // field, and strlen() stays inside it.
  EXPECT_EQ(std::strlen(got.patternDivision), sizeof got.patternDivision - 1);
  EXPECT_EQ(connection.readHalf(0).fixedHertz, 0.0);
  // The read-outs belong to the half as a whole, so new readings ask for every parameter of that
  // half to be shown again, from its first to its last, and for none of the other half.
  ASSERT_EQ(shown.values.size(), static_cast<std::size_t>(kHalfParamCount));
  EXPECT_EQ(shown.values.front(), paramIndex(1, 0));
  EXPECT_EQ(shown.values.back(), paramIndex(1, kHalfParamCount - 1));

  // The same readings again change nothing on the screen; broken ones are not taken.
  shown.values.clear();
  receive(messages.readings(1, &sent, sizeof sent));
  HalfReadings other = sent;
  // Differs from what is stored, so if one of the next three were taken it would show. Two name a
  // half that does not exist, and the third is one byte short for half 0.
  other.fixedHertz = 1.0;
  receive(messages.readings(2, &other, sizeof other));
  receive(messages.readings(-1, &other, sizeof other));
  receive(messages.readings(0, &other, sizeof other - 1));
  EXPECT_TRUE(shown.values.empty());
  EXPECT_EQ(connection.readHalf(0).fixedHertz, 0.0);
  // Asking for a half other than 0 or 1 gives empty readings.
  EXPECT_EQ(connection.readHalf(2).fixedHertz, 0.0);
  EXPECT_EQ(connection.readHalf(-1).fixedHertz, 0.0);
}

TEST_F(UiConnectionTest, DamagedMessagesAreIgnoredWhateverTheirLength) {
  // The randomized origin makes a wrongly accepted message show up twice, in the values and in
  // takeRandomized().
  const std::vector<std::uint8_t> whole = messages.value(40, 0.0625f, kOriginRandomized);
  const std::vector<float> before = values();
  // Every shorter buffer, with the atom's own size claiming the whole message: read past
  // nothing (the sanitizer build watches), take nothing.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // Each prefix gets a vector of its own with exactly that length, so the sanitizer can notice a
    // read one byte too far. Length 0 is passed as a null pointer.
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    connection.portEvent(kPortNotify, static_cast<std::uint32_t>(cut.size()),
                         fake.id(LV2_ATOM__eventTransfer), cut.empty() ? nullptr : cut.data());
  }
  // The object's size cut short of the value's property, inside a buffer that holds it all:
  // the properties past the claimed size are not there.
  const std::uint32_t holdsValue =
      sizeof(LV2_Atom_Object_Body) + 2 * sizeof(LV2_Atom_Property_Body) + 8 + sizeof(float);
  // holdsValue is 52: 8 for the object's body, two property headers of 16, 8 for the padded index
  // and 4 for the float. A claim of 51 still cuts off the float's last byte, so all sizes from 0
  // to 51 must be refused.
  for (std::uint32_t claimed = 0; claimed < holdsValue; ++claimed) {
    std::vector<std::uint8_t> shrunk = whole;
    // The size is the first field of an atom, so it is overwritten at offset 0.
    std::memcpy(shrunk.data(), &claimed, sizeof claimed);
    receive(shrunk);
  }
  // A property whose value claims more bytes than the object has.
  std::vector<std::uint8_t> swollen = whole;
  const std::uint32_t huge = 0xFFFFFF00u;
  // This comes to 24: the object's header and body take 16 bytes, the first property's key and
  // context 8. There lies the size of the index value, and a reader that trusted it would look for
  // the next property far outside the buffer.
  const std::size_t firstValueSize = sizeof(LV2_Atom_Object) + sizeof(std::uint32_t) * 2;
  std::memcpy(swollen.data() + firstValueSize, &huge, sizeof huge);
  receive(swollen);
  EXPECT_EQ(values(), before);
  EXPECT_TRUE(connection.takeRandomized().none());
  // Cut right after the value, the message has no origin: shown, not taken as randomized.
  std::vector<std::uint8_t> noOrigin = whole;
  // Exactly 52 is the smallest size that still holds the value, while the origin lies beyond it.
  std::memcpy(noOrigin.data(), &holdsValue, sizeof holdsValue);
  receive(noOrigin);
  EXPECT_EQ(connection.getValue(40), 0.0625f);
  EXPECT_TRUE(connection.takeRandomized().none());
  // And the whole message still works after all of them.
  receive(messages.value(40, 0.125f, kOriginRandomized));
  // 0.125 differs from the 0.0625 shown just before, so this proves that the new message was
  // taken.
  EXPECT_EQ(connection.getValue(40), 0.125f);
  EXPECT_TRUE(connection.takeRandomized().test(40));
}

TEST_F(UiConnectionTest, SizeRequestsGoToTheWindowThatHoldsTheEditor) {
  EXPECT_TRUE(connection.requestSize(1464, 1028));
  // A zero or negative side is refused before the observer is asked, which is why sizes holds the
  // first request alone.
  EXPECT_FALSE(connection.requestSize(0, 685));
  EXPECT_FALSE(connection.requestSize(976, -1));
  EXPECT_EQ(shown.sizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1464, 1028}}));
  // Without an observer there is no window to ask, so even a good size is answered with false.
  UiConnection alone(fake.map, fake.host());
  EXPECT_FALSE(alone.requestSize(976, 685));
}

}  // namespace
}  // namespace ombrexa::lv2
