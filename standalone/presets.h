// Preset files over the instrument: its state chunk into a .fxp or .fxb file and back.
#pragma once

#include <string>

#include "core/instrument_core.h"

namespace ombrexa::standalone {

// UI thread. Writes the current program: a bank (.fxb) when the path ends in ".fxb", a program
// (.fxp) otherwise. False with a one-line reason when the file cannot be written.
bool savePreset(InstrumentCore& core, const std::string& path, std::string& error);

// UI thread. Loads a .fxp or .fxb file made for this instrument. A file that is damaged,
// truncated, foreign or holds a chunk of another size changes nothing and answers false with a
// one-line reason.
bool loadPreset(InstrumentCore& core, const std::string& path, std::string& error);

}  // namespace ombrexa::standalone
