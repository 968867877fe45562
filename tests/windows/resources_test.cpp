// The DLL carries every file under resources/ as a real Windows resource of its type and id,
// byte for byte: read here with the system's resource calls from the DLL loaded as data.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Module {
  Module() : handle(LoadLibraryExA(OMBREXA_PLUGIN, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Module() {
    if (handle != nullptr) FreeLibrary(handle);
  }
  HMODULE handle;
};

std::vector<unsigned char> resourceBytes(HMODULE module, const char* type, int id) {
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, info);
  const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
  if (bytes == nullptr) return {};
  return {bytes, bytes + SizeofResource(module, info)};
}

BOOL CALLBACK countName(HMODULE, LPCSTR, LPSTR name, LONG_PTR count) {
  // Integer ids only: a named resource would not be found by the plug-in's lookup.
  if (!IS_INTRESOURCE(name)) return FALSE;
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int countOfType(HMODULE module, const char* type) {
  int count = 0;
  EnumResourceNamesA(module, type, countName, reinterpret_cast<LONG_PTR>(&count));
  return count;
}

TEST(Resources, EveryFileIsAResourceOfItsTypeAndId) {
  Module dll;
  ASSERT_NE(dll.handle, nullptr);
  EXPECT_EQ(countOfType(dll.handle, "RAW"), 200);
  EXPECT_EQ(countOfType(dll.handle, "PNG"), 3 * 27) << "the images at 100, 150 and 200 %";

  int checked = 0;
  const std::filesystem::path root = OMBREXA_SOURCE_DIR "/resources";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string stem = entry.path().stem().string();
    std::string type = entry.path().extension().string().substr(1);
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<unsigned char> expected{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(resourceBytes(dll.handle, type.c_str(), std::stoi(stem)), expected);
    ++checked;
  }
  EXPECT_EQ(checked, 200 + 3 * 27);
  // Wrong type or id: nothing.
  EXPECT_TRUE(resourceBytes(dll.handle, "RAW", 200).empty());
  EXPECT_TRUE(resourceBytes(dll.handle, "PNG", 201 + 200).empty());
}

}  // namespace
