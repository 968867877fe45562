// Libraries that look like plug-ins and are not, one per failure the host has to survive.
// Built once per kind: BROKEN_NO_ENTRY, BROKEN_NULL_EFFECT, BROKEN_BAD_MAGIC.
#include "vst/vst2.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

#if defined(BROKEN_NO_ENTRY)

// Exports something, just not an entry point.
EXPORTED int notAPlugin() { return 1; }

#elif defined(BROKEN_NULL_EFFECT)

EXPORTED AEffect* VSTPluginMain(audioMasterCallback /*host*/) { return nullptr; }

#elif defined(BROKEN_BAD_MAGIC)

namespace {
// A host that trusted this header would call a dispatcher that crashes.
VstIntPtr crashingDispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
  __builtin_trap();
}
AEffect badHeader{};
}  // namespace

EXPORTED AEffect* VSTPluginMain(audioMasterCallback /*host*/) {
  badHeader.magic = fourCharCode('P', 't', 's', 'V');
  badHeader.dispatcher = crashingDispatcher;
  return &badHeader;
}

#else
#error "say which kind of broken plug-in to build"
#endif
