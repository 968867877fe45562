// The whole panel in a real X11 window under a virtual X server, at 100 % and at 200 %: once
// the first page is shown, the host's idle with nothing changed draws nothing and sends the X
// server nothing; a parameter change is drawn and shown at the next idle.
#include <string>

#include "gui/xvfb_server.h"
// cairo's Xlib backend keeps one record per process from its first paint on a window (see
// tests/gui/x11_window_test.cpp).
#define OMBREXA_LSAN_EXTRA "leak:libcairo.so.2\n"
#include "editor_fixture.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) would rewrite its headers.
#include "support/x_desk.h"

namespace ombrexa::testing {
namespace {

class EditorWindowTest : public PanelTest {
 protected:
  void SetUp() override {
    if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(desk.open(976, 685, error)) << error;
    display = desk.getDisplay();
    parent = desk.getWindow();
    PanelTest::SetUp();
  }
  void TearDown() override {
    instrument.reset();
    desk.close();
  }

  XDesk desk;
  Display* display = nullptr;
  Window parent = 0;
};

// At 100 % and at 200 %: four times the pixels, and still nothing when nothing changed.
TEST_F(EditorWindowTest, AnIdleWithNothingChangedDrawsAndSendsNothing) {
  for (const std::int32_t density : {0, 2}) {
    SCOPED_TRACE("density " + std::to_string(density));
    editor->setDensity(density);
    ASSERT_EQ(instrument->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.0f), 1);
    ASSERT_FALSE(frame()->isOffscreen());
    ASSERT_EQ(frame()->getDeviceWidth(), density == 2 ? 1952 : 976);
    // The first paint, and the expose of the window's mapping, within a few idles.
    for (int i = 0; i < 20; ++i) {
      instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
      XSync(display, False);
    }
    const CFrame::DrawStats before = frame()->getDrawStats();
    ASSERT_GT(before.operations, 0u);
    const std::uint64_t requests = frame()->getWindowRequestCount();
    for (int i = 0; i < 50; ++i) instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(frame()->getDrawStats().operations, before.operations);
    EXPECT_EQ(frame()->getDrawStats().presents, before.presents);
    EXPECT_EQ(frame()->getWindowRequestCount(), requests);

    set(kFfCut, density == 2 ? 0.75f : 0.25f);
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_GT(frame()->getDrawStats().operations, before.operations);
    EXPECT_EQ(frame()->getDrawStats().presents, before.presents + 1);
    EXPECT_GT(frame()->getWindowRequestCount(), requests);
    instrument->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
  }
}

}  // namespace
}  // namespace ombrexa::testing
