// The LV2 module's one export: the descriptor of the instrument, whose functions forward to
// Lv2Instrument (lv2/plugin.h).
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

#include "lv2/plugin.h"

namespace ombrexa::lv2 {

namespace {

Lv2Instrument* self(LV2_Handle handle) { return static_cast<Lv2Instrument*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate,
                       const char* /*bundlePath*/, const LV2_Feature* const* features) {
  return Lv2Instrument::create(rate, features);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  self(handle)->connectPort(port, data);
}

// The instrument keeps sounding notes and its clock across deactivation, as the VST 2.4
// plug-in does across suspend and resume: nothing to do at either.
void activate(LV2_Handle /*handle*/) {}
void deactivate(LV2_Handle /*handle*/) {}

void run(LV2_Handle handle, std::uint32_t frames) { self(handle)->run(frames); }

void cleanup(LV2_Handle handle) { delete self(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      std::uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  return self(handle)->save(store, state);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, std::uint32_t /*flags*/,
                         const LV2_Feature* const* /*features*/) {
  return self(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {save, restore};

const void* extensionData(const char* uri) {
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

}  // namespace ombrexa::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
  return index == 0 ? &ombrexa::lv2::kDescriptor : nullptr;
}
