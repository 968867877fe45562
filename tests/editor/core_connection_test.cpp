// The editor over nothing but an EditorConnection: a door that is not VST builds the core, a
// CoreConnection over it, and the editor over that, and hears the gestures and size requests a
// host would. And CoreConnection's own answers: texts cut to the caller's buffer, the program
// list, and harmless answers outside both.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/core_connection.h"
#include "core/factory_bank.h"
#include "core/instrument_core.h"
#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/gui_fixture.h"

namespace ombrexa::testing {
namespace {

// What the door's host would hear.
struct DoorEvent {
  enum Kind { begin, end, size } kind;
  std::int32_t a;
  std::int32_t b;
  bool operator==(const DoorEvent&) const = default;
};

class RecordingConnection final : public CoreConnection {
 public:
  using CoreConnection::CoreConnection;
  void beginEdit(std::int32_t index) override { events.push_back({DoorEvent::begin, index, 0}); }
  void endEdit(std::int32_t index) override { events.push_back({DoorEvent::end, index, 0}); }
  bool requestSize(std::int32_t width, std::int32_t height) override {
    events.push_back({DoorEvent::size, width, height});
    return true;
  }
  std::vector<DoorEvent> events;
};

// A door without a plug-in format: the core's notifications mark the editor's indices.
class Door final : public InstrumentListener {
 public:
  Door() {
    core.setListener(this);
    core.loadFactoryPrograms();
  }
  ~Door() { core.setListener(nullptr); }
  void parameterChanged(std::int32_t index, float value) override {
    if (editor != nullptr) editor->setParameter(index, value);
  }
  void programChanged(std::int32_t /*program*/) override {}

  InstrumentCore core;
  RecordingConnection connection{core};
  std::unique_ptr<KolvaneEditor> editor;
};

constexpr std::int32_t kModSpeedKnob = 6;  // plan number of half 1's modulation speed knob

TEST(EditorOverConnection, ControlsGesturesAndSizeReachOnlyTheConnection) {
  Door door;
  door.editor = std::make_unique<KolvaneEditor>(door.connection);
  KolvaneEditor& editor = *door.editor;
  ASSERT_TRUE(editor.openOffscreen());
  editor.idle();

  // A value applied by the door reaches the control at the next idle.
  door.core.applyParameter(kMfSpd, 0.25f);
  editor.idle();
  EXPECT_EQ(editor.findControl(0, kMfSpd)->getValue(), 0.25f);

  // A drag is one gesture: begin, the value applied to the core, end.
  const layout::Rect& r = layout::findControl(kModSpeedKnob)->rect;
  const CPoint from{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  const CPoint to{from.x, from.y - 100};  // linear mode: 200 pixels for the whole range
  editor.getFrame()->handleMouseDown({from, kLButton});
  editor.getFrame()->handleMouseMoved({to, kLButton});
  editor.getFrame()->handleMouseUp({to, 0});
  editor.idle();
  EXPECT_FLOAT_EQ(door.core.getParameter(kMfSpd), 0.75f);
  const std::vector<DoorEvent> gesture = {{DoorEvent::begin, kMfSpd, 0},
                                          {DoorEvent::end, kMfSpd, 0}};
  EXPECT_EQ(door.connection.events, gesture);
  EXPECT_EQ(editor.getReadOut(0, layout::ReadOut::modSpeed)->getText(), "7.50");

  // Another density asks the door's window for the new rectangle.
  door.connection.events.clear();
  editor.setDensity(2);
  ERect* rect = nullptr;
  ASSERT_TRUE(editor.getRect(&rect));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right, 2 * KolvaneEditor::kDefaultWidth);
  const std::vector<DoorEvent> resized = {{DoorEvent::size, rect->right, rect->bottom}};
  EXPECT_EQ(door.connection.events, resized);
  editor.close();
}

TEST(EditorOverConnection, TextsAreCutToTheBufferAndEmptyOutside) {
  Door door;
  EditorConnection& connection = door.connection;
  door.core.applyParameter(kVcFre, 1.0f);  // fixed frequency: "2500.000" and "Hz"
  door.core.applyParameter(kVcOct, 0.25f);
  struct Case {
    std::int32_t index;
    std::size_t size;
    const char* text;
    const char* label;
  };
  const Case cases[] = {
      {kVcOct, EditorConnection::kTextSize, "2500.000", "Hz"},
      {kVcOct, 64, "2500.000", "Hz"},  // a larger buffer gets no more than eight characters
      {kVcOct, 4, "250", "Hz"},
      {kVcOct, 2, "2", "H"},
      {kVcOct, 1, "", ""},
      {kMixModIndex, EditorConnection::kTextSize, "off", ""},  // no unit: empty label
      {-1, EditorConnection::kTextSize, "", ""},
      {kParamCount, EditorConnection::kTextSize, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " in " << c.size);
    std::string text(80, '#');
    std::string label(80, '#');
    connection.valueText(c.index, text.data(), c.size);
    connection.valueLabel(c.index, label.data(), c.size);
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_STREQ(label.c_str(), c.label);
    // Nothing written past the buffer.
    EXPECT_EQ(text.find_first_not_of('#', c.size), std::string::npos);
    EXPECT_EQ(label.find_first_not_of('#', c.size), std::string::npos);
  }
  // A buffer of no bytes, or none, is left alone.
  char untouched = '#';
  connection.valueText(kVcOct, &untouched, 0);
  connection.programName(0, &untouched, 0);
  EXPECT_EQ(untouched, '#');
  connection.valueText(kVcOct, nullptr, 9);
  connection.programName(0, nullptr, 25);
}

TEST(EditorOverConnection, TheProgramListSelectsOnlyProgramsItHas) {
  Door door;
  EditorConnection& connection = door.connection;
  EXPECT_EQ(connection.programCount(), 129);
  char name[EditorConnection::kProgramNameTextSize];
  for (std::int32_t p : {0, 64, 128}) {
    connection.programName(p, name, sizeof name);
    EXPECT_STREQ(name, kFactoryBank[static_cast<std::size_t>(p)].name);
  }
  for (std::int32_t p : {-1, 129}) {
    connection.programName(p, name, sizeof name);
    EXPECT_STREQ(name, "");
  }
  connection.programName(1, name, 4);
  EXPECT_EQ(std::string(name), std::string(kFactoryBank[1].name).substr(0, 3));

  connection.selectProgram(7);
  EXPECT_EQ(connection.currentProgram(), 7);
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(connection.getStoredValue(i),
              static_cast<float>(kFactoryBank[7].values[static_cast<std::size_t>(i)]))
        << i;
  }
  door.core.applyParameter(kMfSpd, 0.125f);
  for (std::int32_t p : {-1, 129, 1 << 30}) {
    connection.selectProgram(p);
    EXPECT_EQ(connection.currentProgram(), 7);
    EXPECT_EQ(connection.getStoredValue(kMfSpd), 0.125f);
  }
}

}  // namespace
}  // namespace ombrexa::testing
