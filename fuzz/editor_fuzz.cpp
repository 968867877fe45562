// Fuzz target: the editor's event handling, offscreen. The input is a stream of user actions
// on the open editor window (presses, drags, releases, the wheel, keys, with any buttons and
// modifiers, anywhere on or off the window), interleaved with idles, renders, host automation,
// program changes, closing and opening the window and knob-mode changes. After every idle the
// instrument must hold only values a user can reach (each parameter in its range), and every
// rendered sample must be finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "editor/kolvane_editor.h"
#include "fuzz/fuzz_host.h"
#include "gui/frame.h"
#include "shell/kolvane.h"

// fontconfig keeps a process-wide cache of the fonts the kit's text asked for, freed by nobody;
// the leak checker is told so, as in the GUI tests.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using ombrexa::CFrame;
using ombrexa::CKeyEvent;
using ombrexa::CMouseEvent;
using ombrexa::CPoint;
using ombrexa::CVirtualKey;
using ombrexa::Kolvane;
using ombrexa::KolvaneEditor;
using ombrexa::fuzz::ByteReader;
using ombrexa::fuzz::violation;

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// One instrument with its editor for the whole process: building one takes a quarter of a
// second under the sanitizers. Every input starts from program 0 with the window opened anew.
struct Session {
  Session() {
    // The size menu remembers its choice in the user's configuration: inputs that choose a
    // size must neither change the size the user's own editors open at nor depend on it, so
    // the process gets an empty configuration folder of its own.
    char config[] = "/tmp/ombrexa-fuzz-config-XXXXXX";
    if (mkdtemp(config) == nullptr || setenv("XDG_CONFIG_HOME", config, 1) != 0) {
      violation("no configuration folder of its own");
    }
    unsetenv("OMBREXA_UI_SCALE");
    instrument = std::make_unique<Kolvane>(quietHost);
    new KolvaneEditor(*instrument);
    instrument->setSampleRate(44100.0f);
    instrument->resume();
    editor = dynamic_cast<KolvaneEditor*>(instrument->getEditor());
    if (editor == nullptr) violation("the instrument built no editor");
  }
  std::unique_ptr<Kolvane> instrument;
  KolvaneEditor* editor = nullptr;
  std::vector<float> left = std::vector<float>(4096);
  std::vector<float> right = std::vector<float>(4096);
};

Session& session() {
  static Session s;
  return s;
}

void render(Session& s, std::int32_t frames) {
  float* outputs[2] = {s.left.data(), s.right.data()};
  s.instrument->processReplacing(nullptr, outputs, frames);
  for (std::int32_t i = 0; i < frames; ++i) {
    if (!std::isfinite(s.left[i]) || s.left[i] != s.right[i]) violation("output sample", i);
  }
}

void checkParameters(Session& s) {
  for (std::int32_t i = 0; i < ombrexa::kParamCount; ++i) {
    const double v = static_cast<double>(s.instrument->getParameter(i));
    if (!ombrexa::fuzz::inNominalRange(i, v)) violation("parameter out of range", i);
  }
}

CPoint pointFrom(ByteReader& in) {
  // Mostly on the window, sometimes just off its edges.
  const int x = static_cast<int>(in.u16() % 1100) - 60;
  const int y = static_cast<int>(in.u16() % 800) - 60;
  return {x, y};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Session& s = session();
  s.editor->close();
  s.instrument->setDriftEnabled(false);
  s.instrument->requestRandomize(0);
  s.instrument->setProgram(0);
  if (!s.editor->openOffscreen()) violation("offscreen open refused");

  ByteReader in(data, size);
  for (int step = 0; step < 400 && !in.empty(); ++step) {
    CFrame* frame = s.editor->getFrame();
    const std::uint8_t op = in.u8();
    const std::uint32_t buttons = in.u8();
    switch (op % 12) {
      case 0:
      case 1:
        if (frame != nullptr) frame->handleMouseDown(CMouseEvent{pointFrom(in), buttons});
        break;
      case 2:
      case 3:
        if (frame != nullptr) frame->handleMouseMoved(CMouseEvent{pointFrom(in), buttons});
        break;
      case 4:
        if (frame != nullptr) frame->handleMouseUp(CMouseEvent{pointFrom(in), buttons});
        break;
      case 5:
        if (frame != nullptr) {
          const float distance = static_cast<float>(static_cast<int>(in.u8()) - 128) / 16.0f;
          frame->handleWheel(CMouseEvent{pointFrom(in), buttons}, distance);
        }
        break;
      case 6: {
        CKeyEvent key;
        key.character = static_cast<std::int32_t>(in.u8());
        key.key = static_cast<CVirtualKey>(in.u8() % 4);
        key.modifiers = buttons;
        if (frame != nullptr) {
          if ((op & 0x10) != 0) {
            frame->handleKeyDown(key);
          } else {
            frame->handleKeyUp(key);
          }
        }
        break;
      }
      case 7:
        s.editor->idle();
        checkParameters(s);
        break;
      case 8: render(s, static_cast<std::int32_t>(in.u16() % 4096)); break;
      case 9: {
        // Host automation with values a host may send: inside each parameter's range.
        const std::int32_t index = static_cast<std::int32_t>(in.u8() % ombrexa::kParamCount);
        float value = static_cast<float>(in.u16()) / 65535.0f;
        if (index == ombrexa::kMixModIndex) value *= 3.0f;
        s.instrument->setParameter(index, value);
        break;
      }
      case 10:
        if ((op & 0x30) == 0) {
          s.editor->close();
          if (!s.editor->openOffscreen()) violation("offscreen open refused");
        } else if ((op & 0x30) == 0x10) {
          s.instrument->dispatcher(effSetEditKnobMode, 0, in.u8() % 3, nullptr, 0.0f);
        } else {
          s.instrument->setProgram(static_cast<VstInt32>(in.u8() % 129));
        }
        break;
      default: s.instrument->setDriftEnabled((op & 0x10) != 0); break;
    }
  }
  // Whatever the events asked for (randomizing, copying, stepping) is carried out and shown.
  render(s, 256);
  s.editor->idle();
  checkParameters(s);
  return 0;
}
