// The editor's costs: the images (decoding, and what each further editor adds), opening the
// window up to the first full paint, offscreen and in a real X11 window, and the host's idle
// with nothing changed, at 100 % and at the denser sizes (the argument: the density number of
// gui/scale.h, 0 = 100 %, 1 = 150 %, 2 = 200 %). The window benchmarks start a private Xvfb
// and skip without one.
//
//   ninja -C build-rel bench_editor_bench && build-rel/bench/bench_editor_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/bitmap.h"
#include "platform/resources.h"
#include "shell/kolvane.h"

// After the kit's headers: Xlib's macros (None, Bool, Status) would rewrite them.
#include "tests/support/x_desk.h"

#include <X11/extensions/Xdamage.h>
#include <dlfcn.h>
#include <poll.h>

namespace {

using ombrexa::Kolvane;
using ombrexa::KolvaneEditor;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Resident set size of this process in bytes, from the kernel's count of pages.
double residentBytes() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0.0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

KolvaneEditor* editorOf(Kolvane& instrument) {
  return dynamic_cast<KolvaneEditor*>(instrument.getEditor());
}

// An instrument with its editor, as the entry point makes one.
std::unique_ptr<Kolvane> instrumentWithEditor() {
  auto instrument = std::make_unique<Kolvane>(benchHost);
  new KolvaneEditor(*instrument);
  return instrument;
}

// A private X server and a host window the size of the panel, for the window benchmarks; false
// with the benchmark skipped (and why) where there is none.
bool openDesk(benchmark::State& state, ombrexa::testing::XDesk& desk) {
  std::string error;
  if (desk.open(976, 685, error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The same with a host window and a screen that hold the whole 1952 x 1370 window of 200 %.
bool openDeskAt200(benchmark::State& state, ombrexa::testing::XDesk& desk) {
  std::string error;
  if (desk.open(1952, 1370, error, "2048x1536x24")) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The first effEditOpen in the process, with a real parent window, through to the page shown:
// the fonts are looked up and the glyphs rendered for the first time here. Registered first so
// that no other benchmark has warmed anything; one shot, timed by hand.
void BM_FirstOpenInX11Window(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDesk(state, desk)) return;
  auto instrument = instrumentWithEditor();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    instrument->dispatcher(effEditOpen, 0, 0, desk.windowHandle(), 0.0f);
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    instrument->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
  }
}
BENCHMARK(BM_FirstOpenInX11Window)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The worst first open at 200 %: the process's first instrument and editor built and its window
// opened at once, through to the page shown, so that the open waits for the 200 % images being
// made and meets every first-time cost (fonts, glyphs, the X connection). One shot, timed by
// hand from the instrument's construction; the first in the process only when run alone
// (--benchmark_filter=BM_FirstBuildAndOpenAt200InX11Window), a process per figure.
// The host's window and the screen hold the whole 1952 x 1370 window, as on a screen that
// wants 200 %: every pixel is sent and drawn.
void BM_FirstBuildAndOpenAt200InX11Window(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDeskAt200(state, desk)) return;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto instrument = instrumentWithEditor();
    editorOf(*instrument)->setDensity(2);
    instrument->dispatcher(effEditOpen, 0, 0, desk.windowHandle(), 0.0f);
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    instrument.reset();
  }
}
BENCHMARK(BM_FirstBuildAndOpenAt200InX11Window)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a host sees of the first editor of a process at 200 %: from loading the plug-in file
// (dlopen, VSTPluginMain, effOpen, effEditGetRect) through effEditOpen and the first
// effEditIdle to the moment the X server has put every pixel of the editor's window on the
// screen, which the host learns from the server's damage reports on that window (its own
// connection; the editor's requests go through a connection of the editor's own). One shot, a
// process per figure: run it alone (--benchmark_filter=BM_FirstOpenAt200AsAHostSeesIt).
// OMBREXA_UI_SCALE=2 picks the size, as a user's override would; the screen and the host's
// window hold the whole 1952 x 1370 window. OMBREXA_BENCH_PLUGIN names another plug-in file to
// load (another build's, to compare), else it is this build's.
void BM_FirstOpenAt200AsAHostSeesIt(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDeskAt200(state, desk)) return;
  Display* display = desk.getDisplay();
  int damageEvent = 0;
  int damageError = 0;
  if (XDamageQueryExtension(display, &damageEvent, &damageError) == 0) {
    state.SkipWithError("the X server has no DAMAGE extension");
    return;
  }
  setenv("OMBREXA_UI_SCALE", "2", 1);
  const char* pluginFile = std::getenv("OMBREXA_BENCH_PLUGIN");
  if (pluginFile == nullptr) pluginFile = OMBREXA_PLUGIN_FILE;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    void* module = dlopen(pluginFile, RTLD_NOW | RTLD_LOCAL);
    using Entry = AEffect* (*)(audioMasterCallback);
    auto* entry =
        module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain")) : nullptr;
    AEffect* effect = entry != nullptr ? entry(benchHost) : nullptr;
    if (effect == nullptr) {
      state.SkipWithError("the plug-in file did not load");
      break;
    }
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    ERect* rect = nullptr;
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    const int width = rect != nullptr ? rect->right - rect->left : 0;
    const int height = rect != nullptr ? rect->bottom - rect->top : 0;
    effect->dispatcher(effect, effEditOpen, 0, 0, desk.windowHandle(), 0.0f);
    // The editor's window is the host window's only child; its damage is reported from here on.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, desk.getWindow(), &root, &parent, &children, &count);
    const Window editorWindow = count == 1 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    if (editorWindow == 0 || width <= 0 || height <= 0) {
      state.SkipWithError("no editor window of a size");
      break;
    }
    const Damage damage = XDamageCreate(display, editorWindow, XDamageReportRawRectangles);
    XSync(display, False);
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    // Every pixel reported drawn: the first paint sends each area once, so the areas reported
    // add up to the window's.
    long long drawn = 0;
    const long long whole = static_cast<long long>(width) * height;
    bool late = false;
    while (drawn < whole && !late) {
      if (XPending(display) == 0) {
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        late = poll(&wait, 1, 5000) <= 0;
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damageEvent + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      drawn += static_cast<long long>(notify.area.width) * notify.area.height;
    }
    const auto end = std::chrono::steady_clock::now();
    if (late) {
      state.SkipWithError("the window was not all drawn within 5 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Gone before the editor closes its window, which would take the damage with it.
    XDamageDestroy(display, damage);
    XSync(display, False);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  }
  unsetenv("OMBREXA_UI_SCALE");
}
BENCHMARK(BM_FirstOpenAt200AsAHostSeesIt)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Sum of the images' pixel bytes.
double pixelBytes(const std::vector<ombrexa::CBitmap>& images) {
  double bytes = 0.0;
  for (const ombrexa::CBitmap& image : images) bytes += 4.0 * image.getWidth() * image.getHeight();
  return bytes;
}

// Makes the panel's 27 images with `make` on every iteration; counts their pixel bytes.
template <typename Make>
void makeImages(benchmark::State& state, Make make) {
  double bytes = 0.0;
  for (auto _ : state) {
    std::vector<ombrexa::CBitmap> images;
    images.reserve(ombrexa::layout::kDecodeOrder.size());
    for (std::int32_t id : ombrexa::layout::kDecodeOrder) images.push_back(make(id));
    bytes = pixelBytes(images);
    benchmark::DoNotOptimize(images.data());
  }
  state.counters["pixel_MiB"] = bytes / (1024.0 * 1024.0);
}

// The 27 PNGs of the panel decoded from their embedded resources: what every editor did before
// the build baked them.
void BM_DecodePngImages(benchmark::State& state) {
  makeImages(state, [](std::int32_t id) {
    return ombrexa::CBitmap(ombrexa::platform::findResource("PNG", id));
  });
}
BENCHMARK(BM_DecodePngImages)->Unit(benchmark::kMillisecond);

// The 27 images as an editor makes them now (baked pixels used in place, PNG where none).
void BM_MakeImages(benchmark::State& state) {
  makeImages(state, [](std::int32_t id) { return ombrexa::CBitmap::fromResource(id); });
}
BENCHMARK(BM_MakeImages)->Unit(benchmark::kMicrosecond);

// A new editor for `instrument` on every iteration. Replacing the editor deletes the old one
// first (the instrument holds one at a time).
void rebuildEditor(benchmark::State& state, Kolvane& instrument) {
  for (auto _ : state) {
    instrument.setEditor(nullptr);
    new KolvaneEditor(instrument);
    benchmark::DoNotOptimize(instrument.getEditor());
  }
}

// An editor built for an instrument when no other editor is alive: the first instance.
void BM_ConstructFirstEditor(benchmark::State& state) {
  auto instrument = instrumentWithEditor();
  rebuildEditor(state, *instrument);
}
BENCHMARK(BM_ConstructFirstEditor)->Unit(benchmark::kMillisecond);

// An editor built while another instrument's editor is alive: every further instance.
void BM_ConstructFurtherEditor(benchmark::State& state) {
  auto first = instrumentWithEditor();
  auto instrument = instrumentWithEditor();
  rebuildEditor(state, *instrument);
}
BENCHMARK(BM_ConstructFurtherEditor)->Unit(benchmark::kMicrosecond);

// Resident memory that the first and then a further editor add to the process, and then opening
// one window and drawing its page (one shot; the figures are counters, the time is of no
// interest).
void BM_EditorResident(benchmark::State& state) {
  auto first = std::make_unique<Kolvane>(benchHost);
  auto second = std::make_unique<Kolvane>(benchHost);
  double firstBytes = 0.0;
  double furtherBytes = 0.0;
  double openBytes = 0.0;
  for (auto _ : state) {
    first->setEditor(nullptr);
    second->setEditor(nullptr);
    const double before = residentBytes();
    new KolvaneEditor(*first);
    const double afterFirst = residentBytes();
    auto* secondEditor = new KolvaneEditor(*second);
    const double afterSecond = residentBytes();
    // The window open on one of them and its page drawn: what the pixels cost once shown.
    secondEditor->openOffscreen();
    secondEditor->idle();
    const double afterOpen = residentBytes();
    secondEditor->close();
    firstBytes = afterFirst - before;
    furtherBytes = afterSecond - afterFirst;
    openBytes = afterOpen - afterSecond;
  }
  state.counters["first_MiB"] = firstBytes / (1024.0 * 1024.0);
  state.counters["further_MiB"] = furtherBytes / (1024.0 * 1024.0);
  state.counters["open_MiB"] = openBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorResident)->Iterations(1)->Unit(benchmark::kMillisecond);

// The images of a denser size as the first window at that size makes them (decoded from their
// PNGs on four threads), and as every further window finds them (shared).
void BM_MakeDenseImages(benchmark::State& state) {
  const auto density = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    auto images = ombrexa::EditorImages::acquire(density);
    benchmark::DoNotOptimize(images.get());
  }
}
BENCHMARK(BM_MakeDenseImages)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ShareDenseImages(benchmark::State& state) {
  const auto density = static_cast<std::int32_t>(state.range(0));
  const auto held = ombrexa::EditorImages::acquire(density);
  for (auto _ : state) {
    auto images = ombrexa::EditorImages::acquire(density);
    benchmark::DoNotOptimize(images.get());
  }
}
BENCHMARK(BM_ShareDenseImages)->Arg(2)->Unit(benchmark::kMicrosecond);

// Open to the first full paint and close, into an image, at a density.
void BM_OpenOffscreen(benchmark::State& state) {
  auto instrument = instrumentWithEditor();
  KolvaneEditor* editor = editorOf(*instrument);
  editor->setDensity(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    editor->openOffscreen();
    editor->idle();
    editor->close();
  }
}
BENCHMARK(BM_OpenOffscreen)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// effEditOpen with a real parent window through to the page shown: open, then the host's idle
// that draws the whole page and copies it to the window. Close is outside the timing. At a
// denser size the editor decodes its images from construction on (or shares another editor's),
// so an open finds them made.
void BM_OpenInX11Window(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDesk(state, desk)) return;
  auto instrument = instrumentWithEditor();
  editorOf(*instrument)->setDensity(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    instrument->dispatcher(effEditOpen, 0, 0, desk.windowHandle(), 0.0f);
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    state.PauseTiming();
    instrument->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenInX11Window)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The worst case at 200 %: an instrument built and its window opened at once, with no other
// editor alive, so that the open waits for the whole decoding of the 200 % images.
void BM_BuildAndOpenAt200InX11Window(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDesk(state, desk)) return;
  for (auto _ : state) {
    auto instrument = instrumentWithEditor();
    editorOf(*instrument)->setDensity(2);
    instrument->dispatcher(effEditOpen, 0, 0, desk.windowHandle(), 0.0f);
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    state.PauseTiming();
    instrument.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAndOpenAt200InX11Window)->Unit(benchmark::kMillisecond);

// The host's idle with nothing changed, the window open and settled; counts what each idle drew
// and sent to the X server.
void BM_IdleNothingChanged(benchmark::State& state) {
  ombrexa::testing::XDesk desk;
  if (!openDesk(state, desk)) return;
  auto instrument = instrumentWithEditor();
  KolvaneEditor* editor = editorOf(*instrument);
  editor->setDensity(static_cast<std::int32_t>(state.range(0)));
  editor->open(desk.windowHandle());
  // The map's expose and the first paint settle within a few idles.
  for (int i = 0; i < 50; ++i) editor->idle();
  ombrexa::CFrame* frame = editor->getFrame();
  const auto before = frame->getDrawStats();
  const std::uint64_t requestsBefore = frame->getWindowRequestCount();
  for (auto _ : state) editor->idle();
  const auto after = frame->getDrawStats();
  const auto idles = static_cast<double>(state.iterations());
  state.counters["operations_per_idle"] =
      static_cast<double>(after.operations - before.operations) / idles;
  state.counters["presents_per_idle"] =
      static_cast<double>(after.presents - before.presents) / idles;
  state.counters["requests_per_idle"] =
      static_cast<double>(frame->getWindowRequestCount() - requestsBefore) / idles;
  editor->close();
}
BENCHMARK(BM_IdleNothingChanged)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
