// The plug-in's only exported symbols: the entry point, under its two names. It builds the
// instrument and then, over the finished instrument's connection, its editor, which it hands
// to the instrument; the instrument owns the editor from then on.
#include <memory>

#include "platform/module.h"
#include "shell/kolvane.h"
#if OMBREXA_EDITOR
#include "editor/kolvane_editor.h"
#endif

namespace {

AEffect* createPlugin(audioMasterCallback host) {
  if (host == nullptr) return nullptr;
  // A host that answers version 0 is not one we can talk to.
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  ombrexa::platform::keepModuleLoaded(reinterpret_cast<const void*>(&createPlugin));
  ombrexa::Kolvane* instrument = ombrexa::createEffectInstance(host);
  if (instrument == nullptr) return nullptr;
#if OMBREXA_EDITOR
  try {
    instrument->setEditor(new ombrexa::KolvaneEditor(instrument->getEditorConnection()));
  } catch (...) {
    // A host out of memory gets null, never an exception; the editor was not attached.
    delete instrument;
    return nullptr;
  }
#endif
  return instrument->getAeffect();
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
