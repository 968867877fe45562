// What ombrexa-render and ombrexa-measure both do to a VST 2.4 plug-in file before and around
// its entry point: open the file, find the entry point, check the header's channel counts, and
// the two calls that change what an instance plays. One copy, so that both tools accept and
// refuse the same files and settings in the same words. Everything here runs on the caller's
// (main) thread.
#pragma once

#include <string>

#include "vst/vst2.h"

namespace ombrexa::render {

using PluginEntryPoint = AEffect* (*)(audioMasterCallback host);

struct PluginFile {
  void* library = nullptr;  // the dlopen handle; the caller decides when, if ever, to close it
  PluginEntryPoint entry = nullptr;
};

// The regular file at `path`, loaded with its symbols bound now, and its VSTPluginMain (or the
// older main). On failure answers false with a one-line reason, having closed what it opened.
bool openPluginFile(const std::string& path, PluginFile& file, std::string& error);

// Channel counts beyond these are a corrupt header rather than a real instrument.
constexpr int kMaxChannels = 64;

// False with a one-line reason (naming `path`) when the header's channel counts are implausible.
bool checkChannelCounts(const AEffect& effect, const std::string& path, std::string& error);

// Program and parameter changes as hosts make them; an index the plug-in does not have is
// refused with a one-line reason and nothing is sent.
bool selectProgram(AEffect& effect, int program, std::string& error);
bool setParameter(AEffect& effect, int index, float value, std::string& error);

}  // namespace ombrexa::render
