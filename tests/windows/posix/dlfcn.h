// The few dlfcn calls the interface tests' host makes, on Windows: the tests load the plug-in
// DLL through LoadLibrary and find its entry point with GetProcAddress, as a Windows host does.
// Only the Windows build of the tests puts this folder on the include path.
#pragma once

#include <windows.h>

#define RTLD_NOW 2
#define RTLD_LOCAL 0

inline void* dlopen(const char* path, int /*mode*/) {
  return reinterpret_cast<void*>(LoadLibraryA(path));
}

inline void* dlsym(void* library, const char* name) {
  // GetProcAddress answers a generic function pointer; the caller casts it back to its type.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

inline int dlclose(void* library) {
  return FreeLibrary(static_cast<HMODULE>(library)) != 0 ? 0 : -1;
}
