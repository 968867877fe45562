/*
 * Turns the various sources of a display scale into a density number, an index into kUiScales.
 * Written scales go through parseUiScale and dots per inch through uiScaleOfDpi; both reject
 * values out of range and leave the choice to nearestUiScale. The user's own choice makes a round
 * trip through a settings file: rememberUiScale writes one line that rememberedUiScale finds and
 * parses again. An empty optional means that a source has nothing usable, so a caller can try the
 * next one.
 */
#include "gui/scale.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace ombrexa {

// "150%" becomes 1.5 and density 1. "1.75" lies midway between two offered scales and takes the
// smaller, density 1 again. "5" is read as a factor and refused as above 4, and "2%" is refused as
// 0.02.
std::optional<std::int32_t> parseUiScale(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  }
  // Digits with at most one point, nothing else: strtod alone would take "1e3", "inf", "0x2".
  if (text.empty() || text.size() > 16) return std::nullopt;
  int points = 0;
  for (const char c : text) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // A lone point passes the character check but holds no digit.
  if (points > 1 || text == ".") return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string owned(text);
  double value = std::strtod(owned.c_str(), nullptr);
  // Bare numbers from 10 up can only be percentages.
  if (percent || value >= 10.0) value /= 100.0;
  if (!(value >= 0.5 && value <= 4.0)) return std::nullopt;
  return nearestUiScale(value);
}

// 144 dpi gives 1.5 and density 1; 120 dpi gives 1.25, a tie that goes to density 0.
std::optional<std::int32_t> uiScaleOfDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi < 24.0 || dpi > 1000.0) return std::nullopt;
  return nearestUiScale(dpi / 96.0);
}

std::optional<std::int32_t> uiScaleOfXResources(std::string_view resources) {
  // Lines "name:<blanks>value"; the last Xft.dpi line wins, as in the resource manager.
  std::optional<std::int32_t> found;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // Without a newline the rest is the last line, and emptying the view ends the loop.
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    constexpr std::string_view kKey = "Xft.dpi:";
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // Digits and points only, so signs, exponents and words never reach strtod. A line refused
    // here leaves an earlier valid one in force.
    if (line.empty() || line.size() > 12 ||
        line.find_first_not_of("0123456789.") != std::string_view::npos) {
      continue;
    }
    const std::string owned(line);
    if (std::optional<std::int32_t> scale = uiScaleOfDpi(std::strtod(owned.c_str(), nullptr))) {
      found = scale;
    }
  }
  return found;
}

std::optional<std::int32_t> environmentUiScale() {
  const char* value = std::getenv("OMBREXA_UI_SCALE");
  if (value == nullptr) return std::nullopt;
  return parseUiScale(value);
}

namespace {

// Shared by the writer and the reader, which must agree on it exactly.
constexpr std::string_view kScaleKey = "ui-scale=";

}  // namespace

// An empty path means that no base folder is known; the reader and the writer both test for it
// before touching the disk.
std::string uiSettingsPath() {
#if defined(_WIN32)
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return {};
  return (std::filesystem::path(appData) / "ombrexa" / "settings").string();
#else
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path folder;
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  if (config != nullptr && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') return {};
    folder = std::filesystem::path(home) / ".config";
  }
  return (folder / "ombrexa" / "settings").string();
#endif
}

std::optional<std::int32_t> rememberedUiScale() {
  const std::string path = uiSettingsPath();
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // A few lines at most; anything longer is no file of ours.
  std::string text(4096, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream into a failed state, so gcount, not the
  // stream's state, tells how much arrived.
  text.resize(static_cast<std::size_t>(file.gcount()));
  std::optional<std::int32_t> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kScaleKey)) continue;
    // The last matching line decides even when it does not parse; the result is then empty.
    found = parseUiScale(std::string_view(line).substr(kScaleKey.size()));
  }
  return found;
}

bool rememberUiScale(std::int32_t density) {
  if (density < 0 || density >= kUiScaleCount) return false;
  const std::string path = uiSettingsPath();
  if (path.empty()) return false;
  const std::filesystem::path target(path);
  std::error_code error;
  // The error code is tested because the return value is also false when the folder already
  // exists.
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return false;
  // Written beside and renamed over, so that a reader never sees half a file.
  const std::filesystem::path written = target.string() + ".new";
  {
    std::ofstream file(written, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    char line[32];
    // The key is a view of a whole literal, so data() ends in the null that %s needs. Density 1
    // writes "ui-scale=1.5".
    std::snprintf(line, sizeof line, "%s%g\n", kScaleKey.data(),
                  kUiScales[static_cast<std::size_t>(density)]);
    file << line;
    // Output is buffered, so a full disk may show only at the flush. Leaving the block then closes
    // the file before it is renamed.
    if (!file.flush()) return false;
  }
  std::filesystem::rename(written, target, error);
  if (error) {
    std::filesystem::remove(written, error);
    return false;
  }
  return true;
}

}  // namespace ombrexa
