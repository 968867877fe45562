// A fresh folder under /tmp for what one test writes (files, logs, a configuration folder),
// removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace ombrexa::testing {

class TempFolder {
 public:
  explicit TempFolder(const char* stem = "ombrexa-test") {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    path = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TempFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

}  // namespace ombrexa::testing
