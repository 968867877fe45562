// What ombrexa-render and ombrexa-measure both do to a VST 2.4 plug-in file before and around
// its entry point: open the file, find the entry point, check the header's channel counts, and
// the two calls that change what an instance plays. One copy, so that both tools accept and
// refuse the same files and settings in the same words. Everything here runs on the caller's
// (main) thread. Header only: the gallery builds the render tool's host from its sources.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vst/vst2.h"

namespace ombrexa::render {

using PluginEntryPoint = AEffect* (*)(audioMasterCallback host);

struct PluginFile {
  void* library = nullptr;  // the dlopen handle; the caller decides when, if ever, to close it
  PluginEntryPoint entry = nullptr;
};

// Channel counts beyond these are a corrupt header rather than a real instrument.
constexpr int kMaxChannels = 64;

// The regular file at `path`, loaded with its symbols bound now, and its VSTPluginMain (or the
// older main). On failure answers false with a one-line reason, having closed what it opened.
inline bool openPluginFile(const std::string& path, PluginFile& file, std::string& error) {
  file = PluginFile{};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = "cannot load plug-in " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot load plug-in " + path + ": not a regular file";
    return false;
  }

  // A bare file name would send dlopen searching the library path instead of this folder.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = "cannot load plug-in " + path + ": " + (reason != nullptr ? reason : "dlopen failed");
    return false;
  }

  void* symbol = ::dlsym(library, "VSTPluginMain");
  if (symbol == nullptr) symbol = ::dlsym(library, "main");
  if (symbol == nullptr) {
    ::dlclose(library);
    error = path + " is not a VST 2.4 plug-in: it exports neither VSTPluginMain nor main";
    return false;
  }
  file.library = library;
  file.entry = reinterpret_cast<PluginEntryPoint>(symbol);
  return true;
}

// False with a one-line reason (naming `path`) when the header's channel counts are implausible.
inline bool checkChannelCounts(const AEffect& effect, const std::string& path, std::string& error) {
  if (effect.numOutputs < 1 || effect.numOutputs > kMaxChannels || effect.numInputs < 0 ||
      effect.numInputs > kMaxChannels) {
    error = path + ": the plug-in reports " + std::to_string(effect.numInputs) + " inputs and " +
            std::to_string(effect.numOutputs) + " outputs (outputs must be 1..64, inputs 0..64)";
    return false;
  }
  return true;
}

// Program and parameter changes as hosts make them; an index the plug-in does not have is
// refused with a one-line reason and nothing is sent.
inline bool selectProgram(AEffect& effect, int program, std::string& error) {
  if (program < 0 || program >= effect.numPrograms) {
    error = "program " + std::to_string(program) + " is out of range: the plug-in has " +
            std::to_string(effect.numPrograms) + " programs";
    return false;
  }
  effect.dispatcher(&effect, effBeginSetProgram, 0, 0, nullptr, 0.0f);
  effect.dispatcher(&effect, effSetProgram, 0, program, nullptr, 0.0f);
  effect.dispatcher(&effect, effEndSetProgram, 0, 0, nullptr, 0.0f);
  return true;
}

inline bool setParameter(AEffect& effect, int index, float value, std::string& error) {
  if (effect.setParameter == nullptr || index < 0 || index >= effect.numParams) {
    error = "parameter " + std::to_string(index) + " is out of range: the plug-in has " +
            std::to_string(effect.setParameter == nullptr ? 0 : effect.numParams) + " parameters";
    return false;
  }
  effect.setParameter(&effect, index, value);
  return true;
}

}  // namespace ombrexa::render
