// The Windows build: the resources are real module resources of the plug-in DLL (compiled in
// from the script cmake/WindowsPlugin.cmake writes), found through the DLL's own handle.
#if defined(_WIN32)

#include <windows.h>

#include <cstddef>

#include "platform/resources.h"

namespace ombrexa::platform {

namespace {

// The module this code lives in, which is the plug-in DLL and not the host's executable (which
// GetModuleHandle(nullptr) would give). The reference count is left alone: this is a lookup,
// not a hold (keepModuleLoaded pins the module).
HMODULE ownModule() {
  HMODULE module = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ownModule), &module) == 0) {
    return nullptr;
  }
  return module;
}

}  // namespace

std::span<const std::uint8_t> findResource(std::string_view type, int id) {
  // Integer ids only (MAKEINTRESOURCE takes 16 bits), type names as short as the Linux table's.
  char typeName[8] = {};
  if (type.empty() || type.size() >= sizeof typeName) return {};
  if (id < 1 || id > 0xFFFF) return {};
  // Windows compares type names without case; the embedded table of the Linux build has
  // upper-case letters and digits only, and both builds must answer the same.
  for (std::size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    typeName[i] = c;
  }

  HMODULE module = ownModule();
  if (module == nullptr) return {};
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), typeName);
  if (info == nullptr) return {};
  const DWORD size = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  if (loaded == nullptr) return {};
  // The bytes are mapped with the module and stay valid until it unloads; nothing to free.
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) return {};
  return {static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)};
}

}  // namespace ombrexa::platform

#endif  // defined(_WIN32)
