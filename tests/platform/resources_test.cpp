/*
 * Compares what findResource returns with the files in the source tree, then probes the numbered
 * RAW range, keys just outside it, and the memory protection of the returned bytes. The tests
 * share no state and can run in any order. They need the source tree at OMBREXA_SOURCE_DIR at run
 * time, and Linux's /proc.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ombrexa::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file the build embeds must come back byte for byte, by the type and id of its name.
TEST(Resources, EveryFileUnderResourcesIsEmbeddedByTypeAndId) {
  // The whole name must match: "201.raw" gives id 201 and type "raw", while names of another shape
  // are skipped.
  const std::regex name("([0-9]+)\\.([A-Za-z0-9]+)");
  int checked = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(OMBREXA_SOURCE_DIR) / "resources")) {
    if (!entry.is_regular_file()) continue;
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, match, name)) continue;
    std::string type = match[2];
    // Types are looked up in upper case; a later test expects "raw" to find nothing.
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int id = std::stoi(match[1]);

    const auto bytes = findResource(type, id);
    const auto expected = readFile(entry.path());
    // Stops here on a mismatch, since the comparison below reads as many expected bytes as were
    // found.
    ASSERT_EQ(bytes.size(), expected.size()) << entry.path();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin())) << entry.path();
    ++checked;
  }
  // Without a minimum, a folder with no matching files would pass.
  EXPECT_GE(checked, 200);
}

TEST(Resources, AllTwoHundredWavetablesAreThere) {
  for (int id = 201; id <= 400; ++id) {
    EXPECT_EQ(findResource("RAW", id).size(), 16384u) << id;
  }
}

TEST(Resources, AnythingNotEmbeddedAnswersEmpty) {
  // Ids just outside 201 to 400, then types that are too short, too long, empty or in the wrong
  // case.
  struct Case {
    const char* type;
    int id;
  } cases[] = {
      {"RAW", 200}, {"RAW", 401}, {"RAW", 0},    {"RAW", -201}, {"PNG", 999999},    {"WAV", 201},
      {"raw", 201}, {"RA", 201},  {"RAWX", 201}, {"", 201},     {"RAWRAWRAW", 201},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(findResource(c.type, c.id).empty()) << c.type << " " << c.id;
  }
}

// The bytes live in a mapping of the binary that nothing can write to.
TEST(Resources, BytesAreInReadOnlyMemory) {
  const auto bytes = findResource("RAW", 201);
  ASSERT_FALSE(bytes.empty());
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool found = false;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const auto dash = range.find('-');
    const auto low = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto high = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The end of a range is exclusive, so a resource may stop exactly at high.
    if (address < low || address + bytes.size() > high) continue;
    found = true;
    // Permissions read like "r--p": index 1 is write, index 2 execute.
    EXPECT_EQ(permissions[1], '-') << line;
    EXPECT_EQ(permissions[2], '-') << line;
  }
  // If no mapping matched, the checks above never ran.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace ombrexa::platform
