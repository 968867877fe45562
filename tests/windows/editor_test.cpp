// The editor of the Windows plug-in as a Windows host shows it: opened as a child of the
// host's window, drawn, captured from the screen (wine's null driver keeps the pixels), and
// clicked. Talks to the DLL through its entry point and window messages only.
#include <windows.h>
// GDI+ needs min and max in its own namespace (windows.h defines them only as macros).
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/layout.h"
#include "interface/plugin_host.h"

namespace ombrexa::testing {
namespace {

constexpr std::int32_t kWidth = 976;
constexpr std::int32_t kHeight = 685;

// Never a captured pixel (those have no alpha byte).
constexpr std::uint32_t kTransparent = 0xFF000000u;

// Pixels as 0x00RRGGBB, rows top to bottom.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // The share of pixels equal to the other picture's, inside the rectangle.
  double sameAs(const Picture& other, RECT area) const {
    std::size_t same = 0;
    std::size_t all = 0;
    for (LONG y = area.top; y < area.bottom; ++y) {
      for (LONG x = area.left; x < area.right; ++x) {
        same += at(x, y) == other.at(x, y) ? 1 : 0;
        ++all;
      }
    }
    return all == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(all);
  }
  // The share of the opaque pixels of `frame` of a film strip that show at `where`.
  double shows(const Picture& strip, std::int32_t frame, std::int32_t frameHeight,
               POINT where) const {
    std::size_t same = 0;
    std::size_t all = 0;
    for (std::int32_t y = 0; y < frameHeight; ++y) {
      for (std::int32_t x = 0; x < strip.width; ++x) {
        const std::uint32_t wanted = strip.at(x, frame * frameHeight + y);
        if (wanted == kTransparent) continue;
        same += at(where.x + x, where.y + y) == wanted ? 1 : 0;
        ++all;
      }
    }
    return all == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(all);
  }
  // Writes a 24-bit BMP, to look at what the test saw.
  void save(const char* path) const {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + rowBytes * static_cast<std::uint32_t>(height);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    std::vector<char> row(rowBytes, 0);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t p = at(x, y);
        row[static_cast<std::size_t>(x) * 3] = static_cast<char>(p & 0xFF);
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(p >> 8 & 0xFF);
        row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(p >> 16 & 0xFF);
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
};

// What the window shows now, read back through its device context as a screen grab would.
Picture capture(HWND window) {
  Picture picture;
  RECT client{};
  GetClientRect(window, &client);
  picture.width = client.right;
  picture.height = client.bottom;
  if (picture.width <= 0 || picture.height <= 0) return picture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* words = static_cast<const std::uint32_t*>(bits);
  picture.pixels.assign(words, words + picture.width * picture.height);
  for (std::uint32_t& p : picture.pixels) p &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return picture;
}

// An image resource of the plug-in, decoded by the system: what the page's artwork looks like.
Picture artwork(std::int32_t id) {
  Picture picture;
  HMODULE dll = GetModuleHandleA(OMBREXA_PLUGIN);
  HRSRC info = dll != nullptr ? FindResourceA(dll, MAKEINTRESOURCEA(id), "PNG") : nullptr;
  if (info == nullptr) return picture;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(dll, info)));
  IStream* stream = SHCreateMemStream(bytes, SizeofResource(dll, info));
  {
    Gdiplus::Bitmap decoded(stream);
    picture.width = static_cast<std::int32_t>(decoded.GetWidth());
    picture.height = static_cast<std::int32_t>(decoded.GetHeight());
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        Gdiplus::Color colour;
        decoded.GetPixel(x, y, &colour);
        // Partly transparent pixels are marked, to be left out of comparisons.
        picture.pixels.push_back(colour.GetA() == 255 ? colour.GetValue() & 0x00FFFFFF
                                                      : kTransparent);
      }
    }
  }
  stream->Release();
  return picture;
}

// The host's side of the user-interface thread: its messages, then the editor's idle.
void runIdle(const Plugin& plugin, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    plugin.dispatch(effEditIdle);
    Sleep(5);
  }
}

class EditorWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
  }

  void SetUp() override {
    ASSERT_NE(plugin.get(), nullptr);
    ASSERT_NE(plugin->flags & effFlagsHasEditor, 0);
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "OmbrexaTestHost";
    RegisterClassA(&hostClass);
    ERect* rect = nullptr;
    ASSERT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);
    host = CreateWindowExA(0, "OmbrexaTestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           kWidth + 50, kHeight + 80, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host), 1);
    editor = GetWindow(host, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    runIdle(plugin, 5);
  }

  void TearDown() override {
    plugin.dispatch(effEditClose);
    // The editor's window goes with the close; the host's is the host's.
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    DestroyWindow(host);
  }

  static ULONG_PTR token;
  Plugin plugin;
  HWND host = nullptr;
  HWND editor = nullptr;
};

ULONG_PTR EditorWindow::token = 0;

TEST_F(EditorWindow, ShowsTheFirstOscillatorPage) {
  char className[64] = {};
  GetClassNameA(editor, className, sizeof className);
  EXPECT_STREQ(className, "OmbrexaIEditor");
  const Picture shown = capture(editor);
  shown.save("editor-first-page.bmp");
  ASSERT_EQ(shown.width, kWidth);
  ASSERT_EQ(shown.height, kHeight);
  const Picture page1 = artwork(200);
  const Picture page2 = artwork(201);
  ASSERT_EQ(page1.width, kWidth);
  ASSERT_EQ(page2.width, kWidth);
  const RECT all{0, 0, kWidth, kHeight};
  // Most of the window is the page's artwork, pixel for pixel (controls and texts cover the
  // rest), and it is the first page's, not the second's.
  const double first = shown.sameAs(page1, all);
  const double second = shown.sameAs(page2, all);
  EXPECT_GT(first, 0.8) << "first " << first << ", second " << second;
  std::printf("the first page's artwork shows at %.1f%% of the window, the second's at %.1f%%\n",
              100.0 * first, 100.0 * second);
  EXPECT_GT(first, second + 0.3) << "first " << first << ", second " << second;
}

TEST_F(EditorWindow, AClickFlipsASwitchAndItsPicture) {
  // The first switch of the first page that sets a parameter, from the panel's layout table.
  const layout::Control* control = nullptr;
  for (const layout::Control& candidate : layout::kPanel) {
    if (candidate.kind == layout::Kind::onOffSwitch && candidate.onPage(0) &&
        candidate.param[0] != layout::kNoParam) {
      control = &candidate;
      break;
    }
  }
  ASSERT_NE(control, nullptr);
  const VstInt32 index = control->param[0];
  const RECT area{control->rect.left, control->rect.top, control->rect.right, control->rect.bottom};
  const Picture before = capture(editor);
  const float valueBefore = plugin->getParameter(plugin.get(), index);

  const LPARAM at = MAKELPARAM((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(editor, WM_LBUTTONUP, 0, at);
  runIdle(plugin, 5);

  const float valueAfter = plugin->getParameter(plugin.get(), index);
  EXPECT_NE(valueAfter >= 0.5f, valueBefore >= 0.5f) << control->name;
  // The host heard the edit as a gesture with the new value.
  EXPECT_GE(hostState().count(audioMasterAutomate), 1);
  EXPECT_GE(hostState().count(audioMasterBeginEdit), 1);
  EXPECT_GE(hostState().count(audioMasterEndEdit), 1);
  const Picture after = capture(editor);
  after.save("editor-after-click.bmp");
  // The switch shows the other frame of its own image, in its own place.
  const Picture strip = artwork(control->image);
  ASSERT_EQ(strip.height, 2 * control->frameHeight);
  const POINT corner{control->rect.left, control->rect.top};
  const std::int32_t shownFrame = valueAfter >= 0.5f ? 1 : 0;
  EXPECT_GT(after.shows(strip, shownFrame, control->frameHeight, corner), 0.99);
  EXPECT_GT(before.shows(strip, 1 - shownFrame, control->frameHeight, corner), 0.99);
  EXPECT_LT(after.sameAs(before, area), 0.9) << "the switch did not change its picture";
  // Only the switch was redrawn: the rest of the page is as it was.
  EXPECT_GT(after.sameAs(before, RECT{0, 0, kWidth, area.top}), 0.999);

  // A second click flips it back.
  PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(editor, WM_LBUTTONUP, 0, at);
  runIdle(plugin, 5);
  EXPECT_EQ(plugin->getParameter(plugin.get(), index) >= 0.5f, valueBefore >= 0.5f);
  EXPECT_GT(capture(editor).sameAs(before, area), 0.999);
}

// Answers the system's Yes/No box from another thread, as a user would click, and notes what
// the box showed.
class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(int button) : thread([this, button] { answer(button); }) {}
  ~MessageBoxAnswerer() { thread.join(); }
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  bool found = false;
  std::string text;
  bool hasYes = false;
  bool hasNo = false;
  bool hasCancel = false;

 private:
  void answer(int button) {
    // A second at most; the box appears while the click is being handled.
    for (int i = 0; i < 200 && !found; ++i) {
      HWND box = FindWindowA("#32770", "Ombrexa I");
      if (box == nullptr) {
        Sleep(5);
        continue;
      }
      found = true;
      // The message is the box's static text (id 0xFFFF).
      char shown[128] = {};
      GetDlgItemTextA(box, 0xFFFF, shown, sizeof shown);
      text = shown;
      hasYes = GetDlgItem(box, IDYES) != nullptr;
      hasNo = GetDlgItem(box, IDNO) != nullptr;
      hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    }
  }

  std::thread thread;
};

// On Windows the question is the system message box, answered before the click returns.
TEST_F(EditorWindow, CopyAsksWithTheSystemMessageBoxAndWaitsForTheAnswer) {
  const layout::Control* copy = nullptr;
  for (const layout::Control& candidate : layout::kShared) {
    if (candidate.tag[0] == layout::kTagCopy1To2) copy = &candidate;
  }
  ASSERT_NE(copy, nullptr);
  const LPARAM at = MAKELPARAM((copy->rect.left + copy->rect.right) / 2,
                               (copy->rect.top + copy->rect.bottom) / 2);
  // Oscillator 1's octave differs from oscillator 2's: a copy shows.
  plugin->setParameter(plugin.get(), 1, 0.75f);
  plugin->setParameter(plugin.get(), 49, 0.25f);
  runIdle(plugin, 2);

  for (const int button : {IDNO, IDYES}) {
    SCOPED_TRACE(button == IDYES ? "yes" : "no");
    MessageBoxAnswerer user(button);
    hostState().calls.clear();
    // The click is handled inside the dispatch below; the box's own loop runs until answered.
    SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(editor, WM_LBUTTONUP, 0, at);
    // The answer took effect before the click returned: no idle in between.
    EXPECT_EQ(plugin->getParameter(plugin.get(), 49), button == IDYES ? 0.75f : 0.25f);
    // And the host was told of the one value Yes changed, as one edit; of nothing after No.
    std::vector<std::pair<VstInt32, VstInt32>> told;
    for (const HostCall& call : hostState().calls) {
      if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate ||
          call.opcode == audioMasterEndEdit) {
        told.emplace_back(call.opcode, call.index);
      }
    }
    using Edits = std::vector<std::pair<VstInt32, VstInt32>>;
    const Edits edit = {
        {audioMasterBeginEdit, 49}, {audioMasterAutomate, 49}, {audioMasterEndEdit, 49}};
    EXPECT_EQ(told, button == IDYES ? edit : Edits{});
    runIdle(plugin, 2);
    ASSERT_TRUE(user.found) << "no message box captioned \"Ombrexa I\"";
    EXPECT_EQ(user.text, "copy OSC1 settings to OSC2?");
    EXPECT_TRUE(user.hasYes && user.hasNo && !user.hasCancel);
  }
}

// Hosts get the window handle wrong, or destroy their window first: the editor carries on.
TEST(EditorWindowMisuse, NoWindowOrAGoneWindowIsHarmless) {
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  // Not a window: the editor opens without one and draws offscreen.
  ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 1);
  runIdle(plugin, 2);
  plugin.dispatch(effEditClose);

  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host), 1);
  ASSERT_NE(GetWindow(host, GW_CHILD), nullptr);
  runIdle(plugin, 2);
  // The host's window goes first, taking ours with it; idle and close still work.
  DestroyWindow(host);
  runIdle(plugin, 2);
  plugin.dispatch(effEditClose);
  // And the editor opens again afterwards.
  host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host), 1);
  EXPECT_NE(GetWindow(host, GW_CHILD), nullptr);
  plugin.dispatch(effEditClose);
  EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
  DestroyWindow(host);
}

}  // namespace
}  // namespace ombrexa::testing
