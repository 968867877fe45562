// The density of the monitor the host's window is on: GetDpiForWindow where the system has it
// (Windows 10 1607 and later; looked up at run time so that the plug-in still loads on older
// systems), else the screen's logical DPI. 96 dots per inch is 100 %.
#include <windows.h>

#include "gui/scale.h"

namespace ombrexa {

std::optional<std::int32_t> screenUiScale(void* parent) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = [] {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    FARPROC found = user32 != nullptr ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(found));
  }();
  auto* window = static_cast<HWND>(parent);
  if (dpiForWindow != nullptr && window != nullptr && IsWindow(window)) {
    const UINT dpi = dpiForWindow(window);
    if (dpi > 0) return uiScaleOfDpi(static_cast<double>(dpi));
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (dpi <= 0) return std::nullopt;
  return uiScaleOfDpi(dpi);
}

}  // namespace ombrexa
