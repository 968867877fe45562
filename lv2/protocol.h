// What the LV2 plug-in and its UI agree on: the URIs, the port indices and the atom messages
// that travel between them through the host. The plug-in (lv2/plugin.cpp), the Turtle
// generator and the UI (lv2/ui*.cpp) all take their names from here, so that none of them
// keeps a second copy.
#pragma once

#include <cstdint>

#include "core/parameters.h"

namespace ombrexa::lv2 {

// The plug-in, class lv2:InstrumentPlugin.
#define OMBREXA_LV2_URI "urn:ombrexa:ombrexa-i"

inline constexpr const char* kPluginUri = OMBREXA_LV2_URI;
// The editor, a ui:X11UI in OmbrexaI_ui.so inside the bundle.
inline constexpr const char* kUiUri = OMBREXA_LV2_URI "#ui";

// The state: one atom:Chunk under this key, exactly the 816 bytes of
// InstrumentCore::getChunkData (the VST 2.4 plug-in's chunk), stored POD | PORTABLE.
inline constexpr const char* kStateChunkUri = OMBREXA_LV2_URI "#chunk";

// Presets are OMBREXA_LV2_URI "#preset-NNN" with NNN the program number, 000..128, three
// digits; their rdfs:label is the program's name exactly.
inline constexpr const char* kPresetPrefix = OMBREXA_LV2_URI "#preset-";

// Ports.
inline constexpr std::uint32_t kPortEventsIn = 0;  // atom:Sequence in: MIDI, time:Position, UI
inline constexpr std::uint32_t kPortNotify = 1;    // atom:Sequence out: messages to the UI
inline constexpr std::uint32_t kPortOutLeft = 2;   // audio out, left
inline constexpr std::uint32_t kPortOutRight = 3;  // audio out, right
// Parameter i of core/parameters.h is the control input kPortFirstParameter + i (0..1).
inline constexpr std::uint32_t kPortFirstParameter = 4;
inline constexpr std::uint32_t kPortCount = kPortFirstParameter + kParamCount;

constexpr std::uint32_t portOfParameter(std::int32_t index) {
  return kPortFirstParameter + static_cast<std::uint32_t>(index);
}
// -1 for a port that is no parameter.
constexpr std::int32_t parameterOfPort(std::uint32_t port) {
  return port >= kPortFirstParameter && port < kPortCount
             ? static_cast<std::int32_t>(port - kPortFirstParameter)
             : -1;
}

// Messages: atom:Object of these otypes, with these properties.

// Value {index: Int, value: Float, origin: Int}.
//   UI -> plug-in: apply this value with no step cascade (an editor command's value, such as
//   the copy of one half's steps into the other); origin is ignored.
//   Plug-in -> UI: the instrument now holds this value. kOriginShow: show it only (program
//   select, state restore, step cascade, drift, refresh). kOriginRandomized: a randomization
//   changed it, and the UI tells the host (a port write inside ui:touch begin/end), as the VST
//   editor tells its host after a randomization.
inline constexpr const char* kValueUri = OMBREXA_LV2_URI "#Value";
inline constexpr const char* kIndexUri = OMBREXA_LV2_URI "#index";
inline constexpr const char* kValuePropertyUri = OMBREXA_LV2_URI "#value";
inline constexpr const char* kOriginUri = OMBREXA_LV2_URI "#origin";
inline constexpr std::int32_t kOriginShow = 0;
inline constexpr std::int32_t kOriginRandomized = 1;

// Command {command: Int, argument: Int}, UI -> plug-in.
inline constexpr const char* kCommandUri = OMBREXA_LV2_URI "#Command";
inline constexpr const char* kCommandPropertyUri = OMBREXA_LV2_URI "#command";
inline constexpr const char* kArgumentUri = OMBREXA_LV2_URI "#argument";
// Switches the drift: argument 0 off, 1 on.
inline constexpr std::int32_t kCommandDrift = 1;
// Randomizes: argument 1 the first half, 2 the second half, 3 everything.
inline constexpr std::int32_t kCommandRandomize = 2;
// Asks for everything: the plug-in answers with every Value (origin kOriginShow), Program,
// Drift and both halves' Readings.
inline constexpr std::int32_t kCommandRefresh = 3;
// Selects a program: argument 0..128.
inline constexpr std::int32_t kCommandSelectProgram = 4;

// Program {index: Int, name: String}, plug-in -> UI: after a program change or a state
// restore, and on refresh. The index property is kIndexUri.
inline constexpr const char* kProgramUri = OMBREXA_LV2_URI "#Program";
inline constexpr const char* kNameUri = OMBREXA_LV2_URI "#name";

// Drift {value: Bool}, plug-in -> UI: when the drift switch changed, and on refresh. The value
// property is kValuePropertyUri.
inline constexpr const char* kDriftUri = OMBREXA_LV2_URI "#Drift";

// Readings {half: Int, readings: Chunk}, plug-in -> UI: the bytes of ombrexa::HalfReadings
// (core/editor_connection.h) of half 0 or 1, whenever they differ from the last ones sent
// (checked once per run), and on refresh.
inline constexpr const char* kReadingsUri = OMBREXA_LV2_URI "#Readings";
inline constexpr const char* kHalfUri = OMBREXA_LV2_URI "#half";
inline constexpr const char* kReadingsPropertyUri = OMBREXA_LV2_URI "#readings";

}  // namespace ombrexa::lv2
