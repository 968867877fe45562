// The editor of the Windows plug-in as a Windows host shows it: opened as a child of the
// host's window, drawn, captured from the screen (wine's null driver keeps the pixels), and
// clicked. Talks to the DLL through its entry point and window messages only. Runs at the
// size OMBREXA_UI_SCALE asks for (100 % when unset; CI runs it at 150 % too): the window, the
// artwork it must show and the clicks are then in the density's device pixels.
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

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/layout.h"
#include "gui/scale.h"
#include "interface/plugin_host.h"

namespace ombrexa::testing {
namespace {

// The density the test asks the DLL for, by the same variable the user has.
std::int32_t askedDensity() {
  const char* asked = std::getenv("OMBREXA_UI_SCALE");
  if (asked == nullptr) return 0;
  const std::string text = asked;
  return text == "2" ? 2 : (text == "1.5" ? 1 : 0);
}

const std::int32_t kDensity = askedDensity();
const double kScale = kUiScales[static_cast<std::size_t>(kDensity)];
const std::int32_t kWidth = toDevice(976, kScale);
const std::int32_t kHeight = toDevice(685, kScale);

// The device pixel whose centre lies in the middle of a logical pixel.
std::int32_t device(std::int32_t logical) {
  return static_cast<std::int32_t>(std::floor((logical + 0.5) * kScale));
}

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

// An image resource of the plug-in drawn for a density (the test's unless told), decoded by the
// system: what the page's artwork looks like.
Picture artwork(std::int32_t id, std::int32_t density = kDensity) {
  Picture picture;
  HMODULE dll = GetModuleHandleA(OMBREXA_PLUGIN);
  const std::int32_t resource = layout::densityImageId(id, density);
  HRSRC info = dll != nullptr ? FindResourceA(dll, MAKEINTRESOURCEA(resource), "PNG") : nullptr;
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
  // What a screen grab can see of the window: wine's null display is a 1024 x 768 screen, less
  // than the whole window at 150 %; the part beyond it reads back black.
  RECT onScreen{};
  GetWindowRect(editor, &onScreen);
  const RECT all{0, 0, std::min<LONG>(kWidth, GetSystemMetrics(SM_CXSCREEN) - onScreen.left),
                 std::min<LONG>(kHeight, GetSystemMetrics(SM_CYSCREEN) - onScreen.top)};
  ASSERT_GT(all.right * all.bottom, 600 * 500);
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
  const RECT area{toDevice(control->rect.left, kScale), toDevice(control->rect.top, kScale),
                  toDevice(control->rect.right, kScale), toDevice(control->rect.bottom, kScale)};
  const Picture before = capture(editor);
  const float valueBefore = plugin->getParameter(plugin.get(), index);

  const LPARAM at = MAKELPARAM(device((control->rect.left + control->rect.right) / 2),
                               device((control->rect.top + control->rect.bottom) / 2));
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
  const std::int32_t frameHeight = toDevice(control->frameHeight, kScale);
  ASSERT_EQ(strip.height, 2 * frameHeight);
  const POINT corner{area.left, area.top};
  const std::int32_t shownFrame = valueAfter >= 0.5f ? 1 : 0;
  EXPECT_GT(after.shows(strip, shownFrame, frameHeight, corner), 0.99);
  EXPECT_GT(before.shows(strip, 1 - shownFrame, frameHeight, corner), 0.99);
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
  const LPARAM at = MAKELPARAM(device((copy->rect.left + copy->rect.right) / 2),
                               device((copy->rect.top + copy->rect.bottom) / 2));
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

// The DPI awareness calls of newer systems, looked up as the DLL looks them up; null where the
// system has none.
template <typename Function>
Function user32Function(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  FARPROC found = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}
using DpiContext = HANDLE;
const auto threadDpiContext =
    user32Function<DpiContext(WINAPI*)(void)>("GetThreadDpiAwarenessContext");
const auto windowDpiContext =
    user32Function<DpiContext(WINAPI*)(HWND)>("GetWindowDpiAwarenessContext");
const auto awarenessOf =
    user32Function<int(WINAPI*)(DpiContext)>("GetAwarenessFromDpiAwarenessContext");
const auto setThreadDpiContext =
    user32Function<DpiContext(WINAPI*)(DpiContext)>("SetThreadDpiAwarenessContext");
const auto setThreadHosting = user32Function<int(WINAPI*)(int)>("SetThreadDpiHostingBehavior");
constexpr int kUnaware = 0;          // DPI_AWARENESS_UNAWARE
constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

const auto sameContext =
    user32Function<BOOL(WINAPI*)(DpiContext, DpiContext)>("AreDpiAwarenessContextsEqual");
const DpiContext kPerMonitorV2Context = reinterpret_cast<DpiContext>(-4);

// Whether the system takes per-monitor awareness version 2 (Windows 10 1703 and later).
bool systemHasPerMonitorV2() {
  if (setThreadDpiContext == nullptr || sameContext == nullptr) return false;
  const DpiContext previous = setThreadDpiContext(kPerMonitorV2Context);
  if (previous == nullptr) return false;
  setThreadDpiContext(previous);
  return true;
}

// The thread's DPI awareness at the moment the editor's window is made, seen by a hook that the
// system calls on the creating thread inside CreateWindowEx. One watch at a time.
class CreationWatch {
 public:
  CreationWatch() {
    current = this;
    hook = SetWindowsHookExA(WH_CBT, &CreationWatch::seen, nullptr, GetCurrentThreadId());
  }
  ~CreationWatch() {
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    current = nullptr;
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  int windows = 0;               // editor windows made while watched
  DpiContext context = nullptr;  // the thread's context when the last of them was made

 private:
  static LRESULT CALLBACK seen(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && current != nullptr) {
      char name[64] = {};
      GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
      if (std::string(name) == "OmbrexaIEditor") {
        ++current->windows;
        current->context = threadDpiContext != nullptr ? threadDpiContext() : nullptr;
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline CreationWatch* current = nullptr;
  HHOOK hook = nullptr;
};

// The test's thread as an old host's, which knows nothing of DPI, but hosts windows of other
// awareness (mixed hosting): what a per-monitor aware plug-in window needs to be one. Undone at
// the end.
class HostAwareness {
 public:
  HostAwareness() {
    if (setThreadDpiContext != nullptr) previous = setThreadDpiContext(kUnawareContext);
    if (setThreadHosting != nullptr) previousHosting = setThreadHosting(kMixedHosting);
  }
  ~HostAwareness() {
    if (setThreadHosting != nullptr && previousHosting >= 0) setThreadHosting(previousHosting);
    if (previous != nullptr) setThreadDpiContext(previous);
  }
  HostAwareness(const HostAwareness&) = delete;
  HostAwareness& operator=(const HostAwareness&) = delete;

 private:
  static inline const DpiContext kUnawareContext = reinterpret_cast<DpiContext>(-1);
  static constexpr int kMixedHosting = 1;  // DPI_HOSTING_BEHAVIOR_MIXED
  DpiContext previous = nullptr;
  int previousHosting = -1;
};

// The size menu of the Windows editor and the user's remembered choice, with a settings folder
// of the test's own as %APPDATA% (inside the build's wine prefix) and no OMBREXA_UI_SCALE, so
// that the size is the menu's and the remembered one's alone.
class EditorSizeMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"APPDATA", "OMBREXA_UI_SCALE"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    appData =
        std::filesystem::path(temp) / ("ombrexa-appdata-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(appData);
    ASSERT_TRUE(std::filesystem::create_directories(appData));
    // The CRT's copy of the environment, which the DLL's getenv reads, and the process's.
    _putenv_s("APPDATA", appData.string().c_str());
    _putenv_s("OMBREXA_UI_SCALE", "");
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "OmbrexaSizeHost";
    RegisterClassA(&hostClass);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved) _putenv_s(name.c_str(), value ? value->c_str() : "");
    std::error_code ignored;
    std::filesystem::remove_all(appData, ignored);
  }

  HWND makeHost() {
    return CreateWindowExA(0, "OmbrexaSizeHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           1000, 720, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }

  static std::pair<LONG, LONG> clientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
  }

  static std::pair<LONG, LONG> editRect(const Plugin& plugin) {
    ERect* rect = nullptr;
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr) return {0, 0};
    return {rect->right - rect->left, rect->bottom - rect->top};
  }

  std::filesystem::path appData;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A right-click on the header's plain panel opens the size menu; choosing 200 % rebuilds the
// editor's window at 1952 x 1370 showing the 200 % artwork, asks the host for that size, and
// writes the choice into %APPDATA%\ombrexa\settings, where the next editor built finds it.
// The editor's window is made per-monitor DPI aware, and the host's thread keeps its own
// awareness.
TEST_F(EditorSizeMenu, ChoosingTwoHundredPercentResizesTheWindowAndTheNextEditorStartsThere) {
  {
    Plugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(editRect(plugin), (std::pair<LONG, LONG>(976, 685))) << "nothing remembered yet";
    const HostAwareness oldHost;
    HWND host = makeHost();
    const CreationWatch creation;
    ASSERT_NE(host, nullptr);
    const DpiContext threadBefore = threadDpiContext != nullptr ? threadDpiContext() : nullptr;

    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host), 1);
    HWND editor = GetWindow(host, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    std::printf("DPI awareness calls %s\n",
                threadDpiContext != nullptr && windowDpiContext != nullptr && awarenessOf != nullptr
                    ? "found: the window's awareness is checked"
                    : "missing: the window's awareness is not checked");
    if (threadDpiContext != nullptr && windowDpiContext != nullptr && awarenessOf != nullptr) {
      EXPECT_EQ(awarenessOf(windowDpiContext(host)), kUnaware);
      EXPECT_EQ(awarenessOf(threadBefore), kUnaware);
      // While the editor's window was being made, the thread was per-monitor aware, version 2
      // where the system has it; afterwards the host's thread is as it was.
      EXPECT_EQ(creation.windows, 1);
      EXPECT_EQ(awarenessOf(creation.context), kPerMonitorAware);
      if (systemHasPerMonitorV2()) {
        EXPECT_TRUE(sameContext(creation.context, kPerMonitorV2Context)) << "version 2";
      }
      EXPECT_EQ(awarenessOf(threadDpiContext()), kUnaware)
          << "the host's thread got its own awareness back";
      // The window keeps that awareness where the host hosts mixed awareness. (Wine has no
      // mixed hosting: there a child window takes its top-level window's awareness.)
      if (setThreadHosting != nullptr) {
        EXPECT_EQ(awarenessOf(windowDpiContext(editor)), kPerMonitorAware);
      }
    }
    EXPECT_EQ(clientSize(editor), (std::pair<LONG, LONG>(976, 685)));
    runIdle(plugin, 5);

    // The menu opens under the pointer: rows of the menu font's size + 5 (17 logical pixels)
    // inside a 1-pixel border, 100 % first; the third row is 200 %.
    const POINT header{8, 40};
    const POINT item200{header.x + 12, header.y + 1 + 2 * 17 + 8};
    hostState().calls.clear();
    PostMessageA(editor, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(header.x, header.y));
    runIdle(plugin, 3);
    PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item200.x, item200.y));
    PostMessageA(editor, WM_LBUTTONUP, 0, MAKELPARAM(item200.x, item200.y));
    runIdle(plugin, 5);

    editor = GetWindow(host, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(clientSize(editor), (std::pair<LONG, LONG>(1952, 1370)));
    EXPECT_EQ(editRect(plugin), (std::pair<LONG, LONG>(1952, 1370)));
    std::vector<std::pair<VstInt32, VstIntPtr>> sizes;
    for (const HostCall& call : hostState().calls) {
      if (call.opcode == audioMasterSizeWindow) sizes.emplace_back(call.index, call.value);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<VstInt32, VstIntPtr>>{{1952, 1370}}));
    if (awarenessOf != nullptr) {
      EXPECT_EQ(creation.windows, 2);
      EXPECT_EQ(awarenessOf(creation.context), kPerMonitorAware) << "the rebuilt window";
    }

    // What shows is the 200 % page (as far as wine's 1024 x 768 screen lets it be read).
    const Picture shown = capture(editor);
    const Picture page1 = artwork(200, 2);
    ASSERT_EQ(shown.width, 1952);
    ASSERT_EQ(page1.width, 1952);
    RECT onScreen{};
    GetWindowRect(editor, &onScreen);
    const RECT visible{0, 0, std::min<LONG>(1952, GetSystemMetrics(SM_CXSCREEN) - onScreen.left),
                       std::min<LONG>(1370, GetSystemMetrics(SM_CYSCREEN) - onScreen.top)};
    ASSERT_GT(visible.right * visible.bottom, 600 * 500);
    shown.save("editor-at-200-after-the-menu.bmp");
    // The top left quarter of the page holds more controls than the whole: less of the page's
    // artwork shows there than in the whole window at 100 %. The 100 % page's pixels, taken as
    // they are, match almost nowhere.
    const double ownArtwork = shown.sameAs(page1, visible);
    std::printf("the 200 %% page's artwork shows at %.1f%% of what the screen holds\n",
                100.0 * ownArtwork);
    EXPECT_GT(ownArtwork, 0.7);
    const Picture page1At100 = artwork(200, 0);
    ASSERT_EQ(page1At100.width, 976);
    const RECT both{0, 0, std::min<LONG>(976, visible.right), std::min<LONG>(685, visible.bottom)};
    EXPECT_LT(shown.sameAs(page1At100, both), 0.3);

    std::ifstream settings(appData / "ombrexa" / "settings");
    std::string line;
    std::getline(settings, line);
    EXPECT_EQ(line, "ui-scale=2");

    plugin.dispatch(effEditClose);
    DestroyWindow(host);
  }
  // A new instance, as at the next start of the host: its editor is 200 % before it opens.
  Plugin next;
  ASSERT_NE(next.get(), nullptr);
  EXPECT_EQ(editRect(next), (std::pair<LONG, LONG>(1952, 1370)));
  HWND host = makeHost();
  ASSERT_EQ(next.dispatch(effEditOpen, 0, 0, host), 1);
  EXPECT_EQ(clientSize(GetWindow(host, GW_CHILD)), (std::pair<LONG, LONG>(1952, 1370)));
  next.dispatch(effEditClose);
  DestroyWindow(host);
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
