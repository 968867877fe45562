// ombrexa's window under Xvfb, played through a JACK server of the test's own: it opens with
// the strip's program menu above the editor; a program chosen with the strip's buttons, the
// arrow keys or the menu's list shows in the editor; a note from the computer keyboard sounds
// in the recording of out_1. The clicks and keys are real X input events (XTest).
// GoogleTest before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui/frame.h"
#include "gui/option_menu.h"
#include "gui/popup_list.h"
#include "gui/xvfb_server.h"
#include "standalone/app_window.h"
#include "standalone/jack_fixture.h"
#include "support/x_desk.h"
#include "tools/font_cache_leaks.h"

namespace ombrexa::testing {
namespace {

using standalone::StripLayout;

constexpr int kEditorWidth = 976;
constexpr int kEditorHeight = 685;

Window findNamed(Display* display, Window window, const char* name) {
  char* found = nullptr;
  if (XFetchName(display, window, &found) != 0 && found != nullptr) {
    const bool same = std::string(found) == name;
    XFree(found);
    if (same) return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window result = 0;
  for (unsigned i = 0; i < count && result == 0; ++i)
    result = findNamed(display, children[i], name);
  if (children != nullptr) XFree(children);
  return result;
}

// The pixels of a rectangle of the window as the screen shows them.
std::vector<unsigned long> grab(Display* display, Window window, const CRect& area) {
  XImage* image =
      XGetImage(display, window, area.left, area.top, static_cast<unsigned>(area.getWidth()),
                static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (image == nullptr) return pixels;
  for (int y = 0; y < area.getHeight(); ++y) {
    for (int x = 0; x < area.getWidth(); ++x) pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
  }
  XDestroyImage(image);
  return pixels;
}

// One recorder of out_1, from when it is connected.
class Recorder {
 public:
  explicit Recorder(const std::string& server) : samples(20 * kRate) {
    jack_status_t status{};
    client = jack_client_open("ombrexa-test-ear",
                              static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                              &status, server.c_str());
    if (client == nullptr) return;
    input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, entry, this);
    ready = input != nullptr && jack_activate(client) == 0 &&
            jack_connect(client, "Ombrexa I:out_1", "ombrexa-test-ear:in") == 0;
  }
  ~Recorder() {
    if (client != nullptr) jack_client_close(client);
  }
  // The loudest sample since the frame `from`.
  float peakSince(std::int64_t from) const {
    float peak = 0.0f;
    const std::int64_t end = recorded.load();
    for (std::int64_t i = from; i < end; ++i) {
      peak = std::max(peak, std::fabs(samples[static_cast<std::size_t>(i)]));
    }
    return peak;
  }
  std::int64_t frames() const { return recorded.load(); }
  bool ready = false;

 private:
  static int entry(jack_nframes_t n, void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder->input, n));
    const std::int64_t at = recorder->recorded.load();
    const std::int64_t take =
        std::min<std::int64_t>(n, static_cast<std::int64_t>(recorder->samples.size()) - at);
    std::copy(in, in + take, recorder->samples.begin() + at);
    recorder->recorded.store(at + take);
    return 0;
  }
  jack_client_t* client = nullptr;
  jack_port_t* input = nullptr;
  std::vector<float> samples;
  std::atomic<std::int64_t> recorded{0};
};

class Pointer {
 public:
  explicit Pointer(Display* connection) : display(connection) {}
  void click(Window window, CPoint where) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), where.x, where.y, &x, &y,
                          &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  void key(KeySym symbol, bool press) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), press ? True : False,
                      CurrentTime);
    XSync(display, False);
  }
  void tap(KeySym symbol) {
    key(symbol, true);
    key(symbol, false);
  }

 private:
  Display* display;
};

CPoint center(const CRect& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Where item `item` of the strip's open program list lies, asked of the same kit offscreen.
CPoint programItemPoint(std::int32_t item) {
  CFrame frame(CRect{0, 0, kEditorWidth, kEditorHeight + StripLayout::kHeight},
               CFrame::offscreenParent(), nullptr);
  COptionMenu* menu = standalone::makeProgramMenu(nullptr, 0);
  frame.addView(menu);
  CPopupList list(frame, *menu);
  return center(list.getItemRect(item));
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OmbrexaWindow, OpensWithTheProgramMenuShowsProgramsAndPlaysTheComputerKeyboard) {
  XvfbServer xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.start(error)) << error;
  WorkFolder work;
  JackServer server("ombrexa-test-window", 256, work.file("jackd"));
  ASSERT_TRUE(server.start()) << server.log();
  Background ombrexa(OMBREXA_APP, {"--no-connect"},
                     {"DISPLAY=" + xvfb.getDisplay(), "JACK_DEFAULT_SERVER=" + server.name,
                      "XDG_CONFIG_HOME=" + work.file("config"), "OMBREXA_UI_SCALE=1"},
                     work.file("ombrexa"));
  ASSERT_TRUE(ombrexa.waitFor("ombrexa: playing through JACK")) << ombrexa.err();

  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(xvfb.getDisplay().c_str()),
                                                      XCloseDisplay);
  ASSERT_NE(display, nullptr);
  Display* x = display.get();
  Window window = 0;
  ASSERT_TRUE(
      waitUntil([&] { return (window = findNamed(x, DefaultRootWindow(x), "Ombrexa I")) != 0; }));
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, window, &attributes);
  EXPECT_EQ(attributes.width, kEditorWidth);
  EXPECT_EQ(attributes.height, kEditorHeight + StripLayout::kHeight);
  EXPECT_EQ(ombrexa::testing::childWindowCount(x, window), 2u)
      << "the strip and the editor's parent";

  // The strip is drawn in its colours, and the editor below it.
  const CRect stripGap{StripLayout::kTempoUp.right + 8, 6, StripLayout::kTempoUp.right + 40, 20};
  ASSERT_TRUE(waitUntil([&] {
    std::vector<unsigned long> gap = grab(x, window, stripGap);
    return !gap.empty() && gap.front() == 0x1c1e22 && gap.back() == 0x1c1e22;
  })) << "the strip's background never showed";
  const CRect editorArea{0, StripLayout::kHeight, kEditorWidth,
                         StripLayout::kHeight + kEditorHeight};
  std::vector<unsigned long> initPixels;
  ASSERT_TRUE(waitUntil([&] {
    initPixels = grab(x, window, editorArea);
    return std::count(initPixels.begin(), initPixels.end(), 0ul) < 1000;  // drawn, not black
  }));

  Pointer input(x);
  Recorder ear(server.name);
  ASSERT_TRUE(ear.ready);

  // Next: program 1, which the editor shows.
  input.click(window, center(StripLayout::kNext));
  ASSERT_TRUE(ombrexa.waitFor("program 1 \"")) << ombrexa.out();
  EXPECT_TRUE(waitUntil([&] { return grab(x, window, editorArea) != initPixels; }))
      << "the editor does not show program 1";
  // The left arrow key goes back to "init" (the start-up line named it once), and the editor
  // shows it as it did.
  input.tap(XK_Left);
  ASSERT_TRUE(waitUntil([&] { return countOf(ombrexa.out(), "program 0 \"init\"") == 2; }))
      << ombrexa.out();
  EXPECT_TRUE(waitUntil([&] { return grab(x, window, editorArea) == initPixels; }))
      << "the editor does not show \"init\" again";

  // The menu: its list opens over the editor, and an item chosen there is selected.
  input.click(window, center(StripLayout::kProgram));
  EXPECT_TRUE(waitUntil([&] { return grab(x, window, editorArea) != initPixels; }))
      << "the program list never opened";
  input.click(window, programItemPoint(40));
  ASSERT_TRUE(ombrexa.waitFor("program 40 \"")) << ombrexa.out();
  input.tap(XK_Right);
  ASSERT_TRUE(ombrexa.waitFor("program 41 \"")) << ombrexa.out();
  input.click(window, center(StripLayout::kPrevious));
  EXPECT_TRUE(waitUntil([&] { return countOf(ombrexa.out(), "program 40 \"") == 2; }))
      << ombrexa.out();
  input.tap(XK_Left);
  input.tap(XK_Left);
  ASSERT_TRUE(waitUntil([&] { return countOf(ombrexa.out(), "program 38 \"") == 1; }));

  // Back on "init": silence until the key "a" is pressed, then middle C sounds.
  for (int i = 0; i < 38; ++i) input.tap(XK_Left);
  ASSERT_TRUE(waitUntil([&] { return countOf(ombrexa.out(), "program 0 \"init\"") == 3; }))
      << ombrexa.out();
  ASSERT_TRUE(waitUntil([&] { return ear.frames() > kRate / 2; }));
  const std::int64_t beforeKey = ear.frames();
  EXPECT_EQ(ear.peakSince(0), 0.0f) << "sound before any key";
  input.key(XK_a, true);
  EXPECT_TRUE(waitUntil([&] { return ear.peakSince(beforeKey) > 0.05f; }))
      << "the key did not sound; peak " << ear.peakSince(beforeKey);
  input.key(XK_a, false);

  EXPECT_EQ(ombrexa.stop(SIGTERM), 0) << ombrexa.err();
  EXPECT_NE(ombrexa.out().find("state saved"), std::string::npos) << ombrexa.out();
  EXPECT_NE(readText(work.file("config/ombrexa/last-state")).find("page=0\n"), std::string::npos);
}

}  // namespace
}  // namespace ombrexa::testing
