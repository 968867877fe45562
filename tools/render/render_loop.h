// The offline render: blocks of audio with their MIDI events, from the first frame to the last.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/midi_events.h"
#include "tools/render/plugin_host.h"
#include "tools/render/wav_writer.h"

namespace ombrexa::render {

struct RenderJob {
  const MidiSequence* sequence = nullptr;
  std::int64_t totalFrames = 0;
  int blockSize = 512;
  int sampleRate = 48000;
  bool showProgress = false;  // a progress line on stderr
};

// Renders `job.totalFrames` frames through a resumed plug-in in blocks of at most
// `job.blockSize` frames. Each message goes out with effProcessEvents just before the block that
// holds its frame, with deltaFrames its offset in that block; messages at or past the end are
// not sent. Program changes are selected before that block's events. Every block is written to
// `wav` and measured by `meter`.
bool renderToFile(PluginHost& host, const RenderJob& job, WavWriter& wav, LevelMeter& meter,
                  std::string& error);

}  // namespace ombrexa::render
