// The X11 backend under a virtual X server: a child window inside the host's window that shows
// the frame's pixels, takes its events in idle, survives a parent the host destroyed first, and
// is gone after close. Without a usable parent the frame still works, offscreen.
#include <cairo.h>

#include <chrono>
#include <thread>
#include <vector>

#include "gui/anim_knob.h"
#include "gui/on_off_button.h"
#include "gui/scale.h"
#include "gui/xvfb_server.h"
// cairo's Xlib backend keeps one 32-byte record per process from its first paint on a
// window, freed by nothing (the count stays at one however many windows open and close); the
// offscreen tests keep checking our own cairo objects for leaks.
#define OMBREXA_LSAN_EXTRA "leak:libcairo.so.2\n"
#include "gui_fixture.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) would rewrite its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x_desk.h"

namespace ombrexa::testing {
namespace {

class X11Test : public ::testing::Test {
 protected:
  static constexpr CRect kRect{0, 0, 200, 120};

  void SetUp() override {
    if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(desk.open(300, 200, error)) << error;
    display = desk.getDisplay();
    parent = desk.getWindow();
    image = CBitmap(makeStrip(64, 36, 2, false, [](int f) {
      return f == 0 ? CColor{0, 128, 0, 255} : CColor{255, 0, 0, 255};
    }));
  }
  void TearDown() override { desk.close(); }

  unsigned childCount() {
    XSync(display, False);
    return childWindowCount(display, parent);
  }
  Window child() {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    const Window found = count > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return found;
  }
  // The window's pixel as the server holds it.
  CColor shown(Window window, int x, int y) {
    XSync(display, False);
    XImage* shot = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (shot == nullptr) return {};
    const unsigned long p = XGetPixel(shot, 0, 0);
    XDestroyImage(shot);
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(p), 255};
  }
  void* parentHandle() const { return reinterpret_cast<void*>(parent); }
  // Idle until the condition holds; the server works asynchronously.
  template <typename Condition>
  bool idleUntil(CFrame& frame, Condition condition) {
    for (int i = 0; i < 200; ++i) {
      frame.idle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  XDesk desk;
  Display* display = nullptr;
  Window parent = 0;  // the desk's window, until a test destroys it and makes another
  CBitmap image;
  RecordingListener listener;
};

TEST_F(X11Test, AChildWindowShowsTheFrameAndTakesItsClicksInIdle) {
  auto frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  ASSERT_FALSE(frame->isOffscreen());
  ASSERT_EQ(childCount(), 1u);
  auto* button = new COnOffButton({10, 10, 74, 46}, &listener, 3, &image);
  frame->addView(button);
  const Window window = child();
  EXPECT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{0, 128, 0, 255}; }));

  XEvent press{};
  press.xbutton.type = ButtonPress;
  press.xbutton.display = display;
  press.xbutton.window = window;
  press.xbutton.button = Button1;
  press.xbutton.x = 30;
  press.xbutton.y = 30;
  press.xbutton.same_screen = True;
  XSendEvent(display, window, False, ButtonPressMask, &press);
  XFlush(display);
  EXPECT_TRUE(idleUntil(*frame, [&] { return button->getValue() == 1.0f; }));
  EXPECT_EQ(listener.values, std::vector<float>{1.0f});
  EXPECT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{255, 0, 0, 255}; }));

  frame.reset();
  EXPECT_EQ(childCount(), 0u);
}

// A quick drag, all of it waiting in the queue at one idle (a host whose idle comes late): the
// knob ends where the pointer was at the release, not where it went afterwards.
TEST_F(X11Test, AQueuedDragEndsWhereTheButtonWasReleased) {
  // The strip outlives the frame and its knob.
  const CBitmap strip(makeStrip(40, 40, 128, true, [](int) { return CColor{0, 0, 0, 255}; }));
  auto frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  ASSERT_FALSE(frame->isOffscreen());
  auto* knob = new CAnimKnob({10, 10, 50, 50}, &listener, 4, &strip, 128, 40);
  knob->setValue(1.0f);
  frame->addView(knob);
  const Window window = child();
  ASSERT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{0, 0, 0, 255}; }));

  auto send = [&](int type, int y) {
    XEvent event{};
    event.xany.type = type;
    event.xany.display = display;
    event.xany.window = window;
    if (type == MotionNotify) {
      event.xmotion.x = 30;
      event.xmotion.y = y;
      event.xmotion.state = y <= 70 ? Button1Mask : 0;
      event.xmotion.same_screen = True;
    } else {
      event.xbutton.button = Button1;
      event.xbutton.x = 30;
      event.xbutton.y = y;
      event.xbutton.same_screen = True;
    }
    XSendEvent(display, window, False, NoEventMask, &event);
  };
  send(ButtonPress, 30);
  for (int y = 40; y <= 70; y += 10) send(MotionNotify, y);  // 40 pixels down, held
  send(ButtonRelease, 70);
  send(MotionNotify, 110);  // then on, the button up
  send(MotionNotify, 115);
  XSync(display, False);
  frame->idle();
  // 40 of the 200 pixels of the whole range, down from 1.
  EXPECT_NEAR(knob->getValue(), 0.8f, 1e-5f);
  EXPECT_EQ(listener.values.empty() ? -1.0f : listener.values.back(), knob->getValue());
}

TEST_F(X11Test, AnIdleWithNothingChangedDrawsAndSendsNothing) {
  auto frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  ASSERT_FALSE(frame->isOffscreen());
  auto* button = new COnOffButton({10, 10, 74, 46}, &listener, 3, &image);
  frame->addView(button);
  const Window window = child();
  // The first paint, and the expose of the window's mapping, settle within a few idles.
  ASSERT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{0, 128, 0, 255}; }));
  for (int i = 0; i < 20; ++i) frame->idle();

  const CFrame::DrawStats before = frame->getDrawStats();
  const std::uint64_t requests = frame->getWindowRequestCount();
  for (int i = 0; i < 50; ++i) frame->idle();
  EXPECT_EQ(frame->getDrawStats().operations, before.operations);
  EXPECT_EQ(frame->getDrawStats().presents, before.presents);
  EXPECT_EQ(frame->getWindowRequestCount(), requests) << "an idle sent X requests";

  // A change is drawn, and shown, at the next idle.
  button->setValue(1.0f);
  button->setDirty();
  frame->idle();
  EXPECT_GT(frame->getDrawStats().operations, before.operations);
  EXPECT_EQ(frame->getDrawStats().presents, before.presents + 1);
  EXPECT_GT(frame->getWindowRequestCount(), requests);
  EXPECT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{255, 0, 0, 255}; }));
}

// Every pixel of the window is the frame's, after the first full paint and after a change in
// one area, at a density whose device size is no multiple of the logical one: the window's
// copy of each row starts at the right place of the right row of the frame's image.
TEST_F(X11Test, TheWindowHoldsTheFramesPixelsExactly) {
  constexpr CRect kPage{0, 0, 190, 121};
  constexpr double kScale = 1.5;
  // A page whose every pixel tells its place: red the column, green the row, blue both.
  std::vector<std::uint8_t> rgb;
  const int pageWidth = toDevice(kPage.getWidth(), kScale);
  const int pageHeight = toDevice(kPage.getHeight(), kScale);
  for (int y = 0; y < pageHeight; ++y) {
    for (int x = 0; x < pageWidth; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(x));
      rgb.push_back(static_cast<std::uint8_t>(y * 3));
      rgb.push_back(static_cast<std::uint8_t>(x ^ (y * 7)));
    }
  }
  CBitmap page(encodePng(pageWidth, pageHeight, false, rgb));
  ASSERT_EQ(page.getWidth(), pageWidth);
  page.setLogicalSize(kPage.getWidth(), kPage.getHeight());

  auto frame = std::make_unique<CFrame>(kPage, parentHandle(), nullptr, kScale);
  ASSERT_FALSE(frame->isOffscreen());
  frame->addView(std::make_unique<CViewContainer>(kPage, &page));
  auto* button = new COnOffButton({13, 11, 77, 47}, &listener, 3, &image);
  frame->addView(button);
  const Window window = child();

  // How many of the window's pixels differ from the frame's image.
  const auto differing = [&] {
    XSync(display, False);
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(pageWidth),
                             static_cast<unsigned>(pageHeight), AllPlanes, ZPixmap);
    if (shot == nullptr) return -1;
    cairo_surface_t* drawn = frame->getImage();
    cairo_surface_flush(drawn);
    const unsigned char* data = cairo_image_surface_get_data(drawn);
    const int stride = cairo_image_surface_get_stride(drawn);
    int count = 0;
    for (int y = 0; y < pageHeight; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      for (int x = 0; x < pageWidth; ++x) {
        count += (XGetPixel(shot, x, y) & 0xFFFFFF) != (row[x] & 0xFFFFFF);
      }
    }
    XDestroyImage(shot);
    return count;
  };
  EXPECT_TRUE(idleUntil(*frame, [&] { return differing() == 0; }));
  // The frame's image is the page with the button's first frame on it, not a blank.
  EXPECT_EQ(frame->getPixel({100, 100}), page.getPixel(150, 150));

  button->setValue(1.0f);
  button->setDirty();
  EXPECT_TRUE(idleUntil(*frame, [&] {
    return differing() == 0 &&
           shown(window, toDevice(20, kScale), toDevice(20, kScale)) == CColor{255, 0, 0, 255};
  }));
}

// What another client paints over the window comes back at the next idle after the server's
// expose; only the expose before the first paint is left to that paint.
TEST_F(X11Test, AnExposeAfterTheFirstPaintShowsTheFramesPixelsAgain) {
  auto frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  ASSERT_FALSE(frame->isOffscreen());
  frame->addView(new COnOffButton({10, 10, 74, 46}, &listener, 3, &image));
  const Window window = child();
  ASSERT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{0, 128, 0, 255}; }));
  const std::uint64_t presents = frame->getDrawStats().presents;

  GC paint = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, paint, 0x0000FF);
  XFillRectangle(display, window, paint, 0, 0, 100, 60);
  XFreeGC(display, paint);
  EXPECT_EQ(shown(window, 20, 20), (CColor{0, 0, 255, 255}));
  // The server tells the frame's connection that the area needs drawing.
  XClearArea(display, window, 0, 0, 100, 60, True);
  XSync(display, False);
  EXPECT_TRUE(idleUntil(*frame, [&] { return shown(window, 20, 20) == CColor{0, 128, 0, 255}; }));
  EXPECT_EQ(frame->getDrawStats().presents, presents) << "sent from the image, nothing redrawn";
}

int hostHandler(Display*, XErrorEvent*) { return 0; }

TEST_F(X11Test, AParentDestroyedFirstIsNoCrash) {
  // The host's own error handler, which ours must leave in place between our calls.
  XSetErrorHandler(hostHandler);
  auto frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  ASSERT_FALSE(frame->isOffscreen());
  frame->addView(new COnOffButton({10, 10, 74, 46}, &listener, 3, &image));
  frame->idle();
  XDestroyWindow(display, parent);
  XSync(display, False);
  // Our calls on the vanished window fail quietly; the default handler would end the process.
  for (int i = 0; i < 5; ++i) {
    frame->setDirty();
    frame->idle();
  }
  frame.reset();
  EXPECT_EQ(XSetErrorHandler(nullptr), &hostHandler);

  // And the next window opens as usual.
  parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);
  frame = std::make_unique<CFrame>(kRect, parentHandle(), nullptr);
  EXPECT_FALSE(frame->isOffscreen());
  EXPECT_EQ(childCount(), 1u);
}

TEST_F(X11Test, AParentThatDoesNotExistGivesAnOffscreenFrame) {
  // An id no client created: the server refuses, and the frame draws into its image only.
  auto frame = std::make_unique<CFrame>(kRect, reinterpret_cast<void*>(0x3fffff0UL), nullptr);
  EXPECT_TRUE(frame->isOffscreen());
  frame->addView(new COnOffButton({10, 10, 74, 46}, &listener, 3, &image));
  frame->idle();
  EXPECT_EQ(frame->getPixel({20, 20}), (CColor{0, 128, 0, 255}));
  EXPECT_EQ(childCount(), 0u);
}

// The screen's density as a desktop publishes it: Xft.dpi in the resource database on the root
// window (what xrdb writes), unless GDK_SCALE says otherwise.
TEST_F(X11Test, TheScreensDensityComesFromXftDpiOrGdkScale) {
  const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
  auto publish = [&](const std::string& text) {
    XChangeProperty(display, DefaultRootWindow(display), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(display, False);
  };
  ::unsetenv("GDK_SCALE");
  EXPECT_EQ(screenUiScale(nullptr), std::nullopt) << "a fresh server publishes no Xft.dpi";
  publish("Xft.antialias:\t1\nXft.dpi:\t192\n");
  EXPECT_EQ(screenUiScale(nullptr), 2);
  publish("Xft.dpi:\t144\n");
  EXPECT_EQ(screenUiScale(nullptr), 1);
  publish("Xft.dpi:\tnonsense\n");
  EXPECT_EQ(screenUiScale(nullptr), std::nullopt);
  ::setenv("GDK_SCALE", "2", 1);
  EXPECT_EQ(screenUiScale(nullptr), 2) << "GDK_SCALE before Xft.dpi";
  ::setenv("GDK_SCALE", "seven", 1);
  publish("Xft.dpi:\t96\n");
  EXPECT_EQ(screenUiScale(nullptr), 0) << "a bad GDK_SCALE is ignored";
  ::unsetenv("GDK_SCALE");
}

}  // namespace
}  // namespace ombrexa::testing
