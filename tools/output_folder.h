// The folders the command-line tools write into: one that is missing is made, with its parents,
// as a user who names a new folder expects; a file in the way is an error.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ombrexa::tools {

// Makes `folder` when it is missing (an empty path is the working folder); on failure answers
// false with "cannot create the folder F: reason".
inline bool makeFolder(const std::filesystem::path& folder, std::string& error) {
  if (folder.empty()) return true;
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (!failure && std::filesystem::is_directory(folder)) return true;
  error = "cannot create the folder " + folder.string() + ": " +
          (failure ? failure.message() : "a file of that name is in the way");
  return false;
}

// The same for the folder a file is written into.
inline bool makeFolderOf(const std::filesystem::path& file, std::string& error) {
  return makeFolder(file.parent_path(), error);
}

}  // namespace ombrexa::tools
