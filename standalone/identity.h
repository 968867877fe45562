// Who the application is to the preset files it reads and writes: the same unique ID, version
// and counts as the VST 2.4 plug-in, so that files pass freely between the two.
#pragma once

#include <cstdint>

#include "core/factory_bank.h"
#include "core/parameters.h"
#include "fxfile/fx_file.h"

namespace ombrexa::standalone {

constexpr fxfile::PluginIdentity kIdentity{fxfile::fourCc('q', 'v', '7', 'k'), 1, kParamCount,
                                           kProgramCount};
constexpr const char* kClientName = "Ombrexa I";

}  // namespace ombrexa::standalone
