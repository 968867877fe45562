// ombrexa-host: opens a VST 2.4 plug-in's editor in a real X11 window, calls its idle
// regularly, renders it on an audio thread of its own and plays notes from the computer
// keyboard. With --screenshot it writes a PNG of the window after a while and exits, which is
// how the editor is tested under a virtual X server; with --script it plays user actions
// against the window first (script.h).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/font_cache_leaks.h"
#include "tools/host/audio_thread.h"
#include "tools/host/host_window.h"
#include "tools/host/loaded_plugin.h"
#include "tools/host/options.h"
#include "tools/host/screenshot.h"
#include "tools/host/script.h"
#include "tools/version.h"

namespace {

using namespace ombrexa::host;

int fail(const std::string& message) {
  std::fprintf(stderr, "ombrexa-host: %s\n", message.c_str());
  return 1;
}

int run(const Options& options) {
  LoadedPlugin plugin;
  std::string error;
  if (!plugin.load(options.plugin, error)) return fail(error);
  if (!plugin.hasEditor()) return fail(options.plugin + " has no editor");
  std::vector<ScriptAction> script;
  if (!options.script.empty() && !readScript(options.script, script, error)) return fail(error);

  ERect* rect = nullptr;
  if (plugin.dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr ||
      rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0) {
    return fail("the plug-in gave no editor size");
  }
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;

  char name[kVstMaxEffectNameLen + 1] = {};
  plugin.dispatch(effGetEffectName, 0, 0, name);
  HostWindow window;
  if (!window.open(width, height,
                   std::string(name[0] != '\0' ? name : "plug-in") + " - ombrexa-host", error)) {
    return fail(error);
  }

  std::unique_ptr<AudioThread> audio;
  if (options.audio) {
    audio = std::make_unique<AudioThread>(plugin.get());
    audio->start();
  }

  // The parent is passed as the X11 Window id in the pointer argument, as Linux hosts do.
  plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window.getWindow()));
  if (options.verbose) std::fprintf(stderr, "ombrexa-host: editor open, %d x %d\n", width, height);

  const auto period = std::chrono::milliseconds(options.idleMs);
  auto next = std::chrono::steady_clock::now();
  bool stillOpen = true;
  // One turn of the host's loop: the window's events, then the editor's idle.
  auto turn = [&] {
    stillOpen = stillOpen && window.handleEvents([&](int note, int velocity) {
      if (audio != nullptr) audio->queueNote(note, velocity);
      if (options.verbose)
        std::fprintf(stderr, "ombrexa-host: note %d velocity %d\n", note, velocity);
    });
    if (stillOpen) plugin.dispatch(effEditIdle);
    // The editor changed its size (its size menu): the host's window follows.
    HostCounters& counters = LoadedPlugin::counters();
    if (const int w = counters.wantedWidth.exchange(0); w > 0) {
      window.resize(w, counters.wantedHeight.exchange(0));
    }
  };
  int status = 0;
  if (!options.script.empty()) {
    auto idleFor = [&](int milliseconds) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      do {
        turn();
        next += period;
        std::this_thread::sleep_until(next);
      } while (stillOpen && std::chrono::steady_clock::now() < until);
    };
    idleFor(options.idleMs);
    if (!playScript(script, window.getDisplay(), window.getWindow(), width, height, plugin.get(),
                    idleFor, error)) {
      status = fail(error);
    }
    stillOpen = false;
  }
  const auto opened = std::chrono::steady_clock::now();
  while (stillOpen) {
    turn();
    if (!stillOpen) break;
    if (!options.screenshot.empty() &&
        std::chrono::steady_clock::now() - opened >= std::chrono::milliseconds(options.afterMs)) {
      // One more idle so that whatever the last events changed is drawn.
      plugin.dispatch(effEditIdle);
      if (!writeScreenshot(window.getDisplay(), window.getWindow(), width, height,
                           options.screenshot, error)) {
        status = fail(error);
      }
      break;
    }
    next += period;
    std::this_thread::sleep_until(next);
  }

  plugin.dispatch(effEditClose);
  if (audio != nullptr) audio->stop();
  if (options.verbose) {
    HostCounters& counters = LoadedPlugin::counters();
    std::fprintf(stderr,
                 "ombrexa-host: %d automation values, %d begin and %d end edits, %lld blocks\n",
                 counters.automated.load(), counters.beginEdits.load(), counters.endEdits.load(),
                 audio != nullptr ? static_cast<long long>(audio->getBlocks()) : 0LL);
  }
  window.close();
  plugin.unload();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) return 2;
  if (options->showHelp) {
    printUsage(stdout);
    return 0;
  }
  if (options->showVersion) {
    ombrexa::tools::printVersion("ombrexa-host");
    return 0;
  }
  return run(*options);
}
