// The plug-in's only exported symbols: the entry point, under its two names.
#include "platform/module.h"
#include "shell/kolvane.h"

namespace {

AEffect* createPlugin(audioMasterCallback host) {
  if (host == nullptr) return nullptr;
  // A host that answers version 0 is not one we can talk to.
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  ombrexa::platform::keepModuleLoaded(reinterpret_cast<const void*>(&createPlugin));
  AudioEffect* effect = ombrexa::createEffectInstance(host);
  return effect != nullptr ? effect->getAeffect() : nullptr;
}

}  // namespace

#if defined(_WIN32)
#define OMBREXA_EXPORT extern "C" __declspec(dllexport)
#else
#define OMBREXA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

OMBREXA_EXPORT AEffect* VSTPluginMain(audioMasterCallback host) { return createPlugin(host); }

#if !defined(_WIN32)
// Old hosts look for "main"; C++ forbids that name for anything but the program's main, so the
// function gets it as its assembler name. (Windows exports it through the module definition.)
OMBREXA_EXPORT AEffect* vstPluginMainLegacy(audioMasterCallback host) __asm__("main");
AEffect* vstPluginMainLegacy(audioMasterCallback host) { return createPlugin(host); }
#endif
