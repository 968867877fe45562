// For the sanitizer builds of the programs that draw text: fontconfig and cairo keep
// process-wide caches (the fonts asked for, the X11 display's font options) that they never
// free. The leak checker is told so; our own leaks are caught by the offscreen GUI tests.
// Include this in one source file of a program only: it defines the checker's hook.
#pragma once

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so.2\n";
}
