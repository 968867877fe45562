// The editor over the LV2 UI's connection, offscreen: what a person's gestures and commands
// become on the host's channel, and what the plug-in's messages change on the panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "lv2/protocol.h"
#include "lv2/ui_connection.h"
#include "lv2ui/fake_host.h"
#include "tools/font_cache_leaks.h"

namespace ombrexa::lv2 {
namespace {

using Log = std::vector<std::string>;

// The editor as the UI module holds it: the connection's notices mark its parameters.
class EditorOverTheChannel : public ::testing::Test, public UiConnection::Observer {
 protected:
  EditorOverTheChannel() : messages(fake), connection(fake.map, fake.host()) {
    connection.setObserver(this);
    editor = std::make_unique<KolvaneEditor>(connection);
  }
  ~EditorOverTheChannel() override {
    editor->close();
    connection.setObserver(nullptr);
  }

  void valueShown(std::int32_t index) override { editor->setParameter(index, 0.0f); }
  void driftShown(bool) override {}
  bool sizeRequested(std::int32_t, std::int32_t) override { return true; }

  void receive(const std::vector<std::uint8_t>& bytes) {
    connection.portEvent(kPortNotify, static_cast<std::uint32_t>(bytes.size()),
                         fake.id(LV2_ATOM__eventTransfer), bytes.data());
  }
  static CPoint centreOf(std::int32_t number) {
    const layout::Rect& r = layout::findControl(number)->rect;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  testing::FakeHost fake;
  testing::Messages messages;
  UiConnection connection;
  std::unique_ptr<KolvaneEditor> editor;
};

TEST_F(EditorOverTheChannel, AKnobsDragIsPortWritesInsideOneTouch) {
  ASSERT_TRUE(editor->openOffscreen());
  editor->idle();
  fake.take();
  // The modulation-oscillator speed knob of half 1, 100 pixels up: linear, 200 for the range.
  const CPoint from = centreOf(6);
  const CPoint to{from.x, from.y - 100};
  editor->getFrame()->handleMouseDown({from, kLButton});
  editor->getFrame()->handleMouseMoved({{from.x, from.y - 50}, kLButton});
  editor->getFrame()->handleMouseMoved({to, kLButton});
  editor->getFrame()->handleMouseUp({to, 0});
  editor->idle();
  const std::string port = std::to_string(portOfParameter(kMfSpd));
  EXPECT_EQ(fake.take(), (Log{"touch " + port + " on", "port " + port + " 0.25",
                              "port " + port + " 0.5", "touch " + port + " off"}));
  EXPECT_EQ(connection.getValue(kMfSpd), 0.5f);
}

TEST_F(EditorOverTheChannel, TheRandomButtonsAreCommandsToThePlugin) {
  ASSERT_TRUE(editor->openOffscreen());
  editor->idle();
  fake.take();
  const CPoint at = centreOf(90);  // RANDOM of half 1, on page 1
  editor->getFrame()->handleMouseDown({at, kLButton});
  editor->getFrame()->handleMouseUp({at, 0});
  editor->idle();
  const Log log = fake.take();
  EXPECT_EQ(log, (Log{"message 0 Command 2 1"}));
}

TEST_F(EditorOverTheChannel, ThePluginsValuesAndReadingsShowAtTheNextIdle) {
  ASSERT_TRUE(editor->openOffscreen());
  editor->idle();
  receive(messages.value(kMfSpd, 0.75f, kOriginShow));
  HalfReadings readings;
  readings.modRate = 7.5;
  receive(messages.readings(0, &readings, sizeof readings));
  editor->idle();
  EXPECT_EQ(editor->findControl(0, kMfSpd)->getValue(), 0.75f);
  EXPECT_EQ(editor->getReadOut(0, layout::ReadOut::modSpeed)->getText(), "7.50");

  // A randomization's values are shown and then told to the host, each as one edit.
  fake.take();
  receive(messages.value(kFfCut, 0.375f, kOriginRandomized));
  editor->idle();
  const std::string port = std::to_string(portOfParameter(kFfCut));
  EXPECT_EQ(fake.take(),
            (Log{"touch " + port + " on", "port " + port + " 0.375", "touch " + port + " off"}));
  EXPECT_EQ(editor->findControl(0, kFfCut)->getValue(), 0.375f);
}

}  // namespace
}  // namespace ombrexa::lv2
