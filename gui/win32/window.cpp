// The Windows window: a child of the host's HWND, drawn from the frame's image, with the mouse
// and the keys handled in its window procedure. The host's message loop delivers its messages;
// the host's idle also drains the ones waiting for it, and the frame redraws what changed.
#include <windowsx.h>

#include <string>
#include <vector>

#include "gui/frame.h"
#include "gui/platform_window.h"
#include "gui/win32/image.h"

namespace ombrexa {

namespace {

constexpr const char* kWindowClass = "OmbrexaIEditor";

HINSTANCE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ownModule), &module);
  return module;
}

std::uint32_t modifiersOf(WPARAM keys) {
  std::uint32_t buttons = 0;
  if ((keys & MK_LBUTTON) != 0) buttons |= kLButton;
  if ((keys & MK_MBUTTON) != 0) buttons |= kMButton;
  if ((keys & MK_RBUTTON) != 0) buttons |= kRButton;
  if ((keys & MK_SHIFT) != 0) buttons |= kShift;
  if ((keys & MK_CONTROL) != 0) buttons |= kControl;
  if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
  return buttons;
}

CKeyEvent keyOf(WPARAM virtualKey) {
  CKeyEvent key;
  if (virtualKey == VK_ESCAPE) key.key = CVirtualKey::kEscape;
  if (virtualKey == VK_RETURN) key.key = CVirtualKey::kReturn;
  if (virtualKey == VK_SPACE) key.key = CVirtualKey::kSpace;
  // The character of the key with the current shift state, 0 for keys without one.
  BYTE state[256] = {};
  WORD translated[2] = {};
  if (GetKeyboardState(state) != 0 &&
      ToAscii(static_cast<UINT>(virtualKey), 0, state, translated, 0) == 1) {
    key.character = static_cast<unsigned char>(translated[0] & 0xFF);
  }
  if (GetKeyState(VK_SHIFT) < 0) key.modifiers |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) key.modifiers |= kControl;
  if (GetKeyState(VK_MENU) < 0) key.modifiers |= kAlt;
  return key;
}

// The editor draws its own pixels at the monitor's density, so its window asks the system not to
// scale it: per-monitor aware (version 2 where the system has it, else version 1), set on the
// thread only while the window is created, which fixes the window's awareness for its life; the
// host's own windows and the thread's later ones keep theirs. SetThreadDpiAwarenessContext came
// with Windows 10 1607 and is looked up at run time, so that the DLL still loads before it
// (where the window is then made as the host's are). A host that does not host mixed awareness
// makes our child window its own kind whatever we ask; the density follows the DPI the host's
// window reports (screenUiScale), which is then the right one too.
class DpiAwareCreation {
 public:
  DpiAwareCreation() {
    if (setContext() == nullptr) return;
    previous = setContext()(kPerMonitorAwareV2);
    if (previous == nullptr) previous = setContext()(kPerMonitorAware);
  }
  ~DpiAwareCreation() {
    if (previous != nullptr) setContext()(previous);
  }
  DpiAwareCreation(const DpiAwareCreation&) = delete;
  DpiAwareCreation& operator=(const DpiAwareCreation&) = delete;

 private:
  // DPI_AWARENESS_CONTEXT values, which older headers lack.
  using Context = HANDLE;
  using SetContext = Context(WINAPI*)(Context);
  static inline const Context kPerMonitorAware = reinterpret_cast<Context>(-3);
  static inline const Context kPerMonitorAwareV2 = reinterpret_cast<Context>(-4);

  static SetContext setContext() {
    static const SetContext found = [] {
      HMODULE user32 = GetModuleHandleA("user32.dll");
      FARPROC address =
          user32 != nullptr ? GetProcAddress(user32, "SetThreadDpiAwarenessContext") : nullptr;
      return reinterpret_cast<SetContext>(reinterpret_cast<void*>(address));
    }();
    return found;
  }

  Context previous = nullptr;  // the thread's context before, restored at the end
};

class Win32Window final : public PlatformWindow {
 public:
  Win32Window(HWND parentWindow, const CRect& size) : parent(parentWindow), area(size) {}

  bool create() {
    if (!win32::startGdiplus() || IsWindow(parent) == 0 || !registerClass()) return false;
    const DpiAwareCreation aware;
    window = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                             area.getWidth(), area.getHeight(), parent, nullptr, ownModule(), this);
    return window != nullptr;
  }

  ~Win32Window() override {
    if (window != nullptr && IsWindow(window) != 0) {
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
  }

  void pollEvents(CFrame& owner) override {
    frame = &owner;
    image = owner.getImage();
    if (window == nullptr) return;
    // Only our own window's messages: everything else is the host's to dispatch.
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
      if (window == nullptr) break;
    }
  }

  void present(cairo_surface_t* frameImage, std::span<const CRect> areas) override {
    image = frameImage;
    if (window == nullptr || image == nullptr || areas.empty()) return;
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    for (const CRect& shown : areas) {
      win32::blitImage(*image, dc, RECT{shown.left, shown.top, shown.right, shown.bottom});
    }
    ReleaseDC(window, dc);
  }

  bool isOffscreen() const override { return false; }

  bool askYesNo(const std::string& caption, const std::string& text, bool& answer) override {
    HWND owner = window != nullptr ? window : parent;
    answer = MessageBoxA(owner, text.c_str(), caption.c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_APPLMODAL) == IDYES;
    return true;
  }

 private:
  static bool registerClass() {
    static const bool registered = [] {
      WNDCLASSEXA windowClass{};
      windowClass.cbSize = sizeof windowClass;
      // CS_DBLCLKS is left out: a double click arrives as two presses, as on Linux.
      windowClass.lpfnWndProc = &Win32Window::procedure;
      windowClass.hInstance = ownModule();
      windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
      windowClass.lpszClassName = kWindowClass;
      return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* created = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* owner = static_cast<Win32Window*>(created->lpCreateParams);
      owner->window = hwnd;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      LRESULT result = 0;
      if (self->handle(message, wParam, lParam, result)) return result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  // True when the message was ours; result is then its answer.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Device pixels in, logical pixels to the frame.
    const CPoint where =
        frame != nullptr ? frame->toLogical(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) : CPoint{};
    switch (message) {
      case WM_ERASEBKGND:
        // Our pixels only, never a flash of a cleared background.
        result = 1;
        return true;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (image != nullptr) win32::blitImage(*image, dc, paint.rcPaint);
        EndPaint(window, &paint);
        return true;
      }
      case WM_GETDLGCODE: result = DLGC_WANTALLKEYS; return true;
      case WM_LBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_RBUTTONDOWN: {
        SetFocus(window);
        if (message == WM_LBUTTONDOWN) SetCapture(window);
        if (frame != nullptr) frame->handleMouseDown({where, modifiersOf(wParam)});
        return true;
      }
      case WM_MOUSEMOVE:
        if (frame != nullptr) frame->handleMouseMoved({where, modifiersOf(wParam)});
        return true;
      case WM_LBUTTONUP:
        if (GetCapture() == window) ReleaseCapture();
        if (frame != nullptr) frame->handleMouseUp({where, modifiersOf(wParam)});
        return true;
      case WM_MOUSEWHEEL: {
        // Wheel positions come in screen coordinates.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window, &point);
        const float notches =
            static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / static_cast<float>(WHEEL_DELTA);
        const bool used =
            frame != nullptr && frame->handleWheel({frame->toLogical(point.x, point.y),
                                                    modifiersOf(GET_KEYSTATE_WPARAM(wParam))},
                                                   notches);
        return used;  // unused, DefWindowProc hands the wheel on to the host's window
      }
      case WM_KEYDOWN:
      case WM_KEYUP: {
        const CKeyEvent key = keyOf(wParam);
        const bool used = frame != nullptr && (message == WM_KEYDOWN ? frame->handleKeyDown(key)
                                                                     : frame->handleKeyUp(key));
        // Keys we do not use belong to the host (it may play notes with them).
        if (!used) PostMessageA(parent, message, wParam, lParam);
        return true;
      }
      case WM_DESTROY:
        // The host destroyed its window (and ours with it) before closing the editor.
        window = nullptr;
        return false;
      default: return false;
    }
  }

  HWND parent;
  HWND window = nullptr;
  CRect area;
  CFrame* frame = nullptr;
  cairo_surface_t* image = nullptr;
};

}  // namespace

std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, const CRect& size) {
  auto window = std::make_unique<Win32Window>(static_cast<HWND>(parent), size);
  if (!window->create()) return createOffscreenWindow();
  return window;
}

}  // namespace ombrexa
