// A small host built twice, for Linux and for Windows, that drives a plug-in file through its
// entry point only and writes what it heard and saw to files, so that the two builds of the
// instrument can be compared sample by sample and chunk by chunk.
//
//   plugin_probe PLUGIN render OUT.f32             the fixed render (stereo float32, planar)
//   plugin_probe PLUGIN save OUT.chunk OUT.state   an edited sound, saved as a host saves it
//   plugin_probe PLUGIN restore IN.chunk OUT.chunk OUT.state
//                                                  a new instance restores IN, saves again
//   plugin_probe compare A.f32 B.f32 TOLERANCE     fails when any sample differs by more
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "vst/vst2.h"

namespace {

constexpr VstInt32 kBlock = 512;
constexpr float kSampleRate = 44100.0f;
constexpr VstInt32 kParameters = 97;
// The chunk is the instrument's edit buffer; its size is part of every saved project.
constexpr VstIntPtr kChunkBytes = 816;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

using EntryPoint = AEffect* (*)(audioMasterCallback);

EntryPoint loadEntry(const char* path) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(path);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(
      reinterpret_cast<void*>(GetProcAddress(library, "VSTPluginMain")));
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
#endif
}

// The instrument seeds its generators from the clock; a fixed clock makes renders repeatable.
void fixTheClock() {
#if defined(_WIN32)
  _putenv_s("OMBREXA_FIXED_CLOCK", "1700000000");
#else
  setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
#endif
}

class Instance {
 public:
  explicit Instance(EntryPoint entry) : effect(entry(hostCallback)) {
    if (effect == nullptr) return;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
    dispatch(effSetBlockSize, 0, kBlock);
    dispatch(effMainsChanged, 0, 1);
  }
  ~Instance() {
    if (effect != nullptr) dispatch(effClose);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  explicit operator bool() const { return effect != nullptr; }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void set(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
  float get(VstInt32 index) { return effect->getParameter(effect, index); }

  void midi(int status, int data1, int data2, VstInt32 delta) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = delta;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    dispatch(effProcessEvents, 0, 0, &events);
  }
  void render(std::vector<float>& left, std::vector<float>& right, int blocks) {
    float l[kBlock];
    float r[kBlock];
    float* outputs[2] = {l, r};
    for (int b = 0; b < blocks; ++b) {
      effect->processReplacing(effect, nullptr, outputs, kBlock);
      left.insert(left.end(), l, l + kBlock);
      right.insert(right.end(), r, r + kBlock);
    }
  }
  std::vector<unsigned char> chunk() {
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
  }
  std::string text(VstInt32 opcode, VstInt32 index = 0) {
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
  }

 private:
  AEffect* effect;
};

bool writeFile(const char* path, const void* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

std::vector<unsigned char> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Everything a host can read back about the sound: program, its name, every parameter's value
// (as exact bits) and display text. Two restores of one chunk must write the same text.
std::string describeState(Instance& instance) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "program %d \"%s\"\n",
                static_cast<int>(instance.dispatch(effGetProgram)),
                instance.text(effGetProgramName).c_str());
  out += line;
  for (VstInt32 i = 0; i < kParameters; ++i) {
    const float value = instance.get(i);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::snprintf(line, sizeof line, "%2d %-8s %08x %-8s %s\n", static_cast<int>(i),
                  instance.text(effGetParamName, i).c_str(), static_cast<unsigned>(bits),
                  instance.text(effGetParamDisplay, i).c_str(),
                  instance.text(effGetParamLabel, i).c_str());
    out += line;
  }
  return out;
}

// Three programs with notes that overlap, start inside blocks and end in their releases,
// mod wheel and pitch bend moves: filters, envelopes, LFOs, drift and both oscillators run.
int render(EntryPoint entry, const char* outPath) {
  fixTheClock();
  Instance instance(entry);
  if (!instance) return 2;
  std::vector<float> left;
  std::vector<float> right;
  for (int program : {0, 9, 40}) {
    instance.dispatch(effSetProgram, 0, program);
    instance.midi(0x90, 48, 100, 17);
    instance.midi(0x90, 55, 80, 300);
    instance.render(left, right, 20);
    instance.midi(0xB0, 1, 90, 5);
    instance.midi(0xE0, 0, 80, 400);
    instance.midi(0x90, 63, 127, 200);
    instance.render(left, right, 40);
    instance.midi(0x80, 48, 0, 0);
    instance.midi(0x80, 55, 0, 100);
    instance.midi(0x80, 63, 64, 511);
    instance.render(left, right, 60);
    instance.midi(0xB0, 123, 0, 0);
    instance.midi(0xB0, 1, 0, 0);
    instance.midi(0xE0, 0, 64, 0);
    instance.render(left, right, 8);
  }
  std::vector<float> planar = left;
  planar.insert(planar.end(), right.begin(), right.end());
  if (!writeFile(outPath, planar.data(), planar.size() * sizeof(float))) return 2;
  std::printf("rendered %zu frames\n", left.size());
  return 0;
}

int save(EntryPoint entry, const char* chunkPath, const char* statePath) {
  Instance instance(entry);
  if (!instance) return 2;
  instance.dispatch(effSetProgram, 0, 12);
  // Values that are not round in binary, the extremes, and a renamed program.
  instance.set(0, 0.123456f);
  instance.set(5, 1.0f / 3.0f);
  instance.set(20, 0.0f);
  instance.set(63, 0.999999f);
  instance.set(72, 0.7f);
  instance.set(96, 1.0f);
  char name[] = "saved on one, opened on the other";
  instance.dispatch(effSetProgramName, 0, 0, name);
  const std::vector<unsigned char> bytes = instance.chunk();
  if (static_cast<VstIntPtr>(bytes.size()) != kChunkBytes) return 2;
  const std::string state = describeState(instance);
  if (!writeFile(chunkPath, bytes.data(), bytes.size())) return 2;
  if (!writeFile(statePath, state.data(), state.size())) return 2;
  return 0;
}

int restore(EntryPoint entry, const char* inPath, const char* chunkPath, const char* statePath) {
  std::vector<unsigned char> saved = readFile(inPath);
  if (static_cast<VstIntPtr>(saved.size()) != kChunkBytes) return 2;
  Instance instance(entry);
  if (!instance) return 2;
  if (instance.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), saved.data()) != 1) {
    std::fprintf(stderr, "the chunk was refused\n");
    return 1;
  }
  const std::vector<unsigned char> bytes = instance.chunk();
  const std::string state = describeState(instance);
  if (!writeFile(chunkPath, bytes.data(), bytes.size())) return 2;
  if (!writeFile(statePath, state.data(), state.size())) return 2;
  return 0;
}

int compare(const char* pathA, const char* pathB, double tolerance) {
  const std::vector<unsigned char> a = readFile(pathA);
  const std::vector<unsigned char> b = readFile(pathB);
  if (a.size() != b.size() || a.empty() || a.size() % sizeof(float) != 0) {
    std::fprintf(stderr, "sizes differ or are empty: %zu and %zu bytes\n", a.size(), b.size());
    return 1;
  }
  const std::size_t count = a.size() / sizeof(float);
  std::size_t differing = 0;
  std::size_t worstAt = 0;
  double worst = 0.0;
  double peak = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    float x = 0.0f;
    float y = 0.0f;
    std::memcpy(&x, a.data() + i * sizeof x, sizeof x);
    std::memcpy(&y, b.data() + i * sizeof y, sizeof y);
    if (!std::isfinite(x) || !std::isfinite(y)) {
      std::fprintf(stderr, "sample %zu is not finite\n", i);
      return 1;
    }
    peak = std::fmax(peak, std::fabs(static_cast<double>(x)));
    if (std::memcmp(&x, &y, sizeof x) == 0) continue;
    ++differing;
    const double d = std::fabs(static_cast<double>(x) - static_cast<double>(y));
    if (d > worst) {
      worst = d;
      worstAt = i;
    }
  }
  std::printf("%zu samples, peak %.6f, %zu differ, largest difference %.3g at %zu\n", count, peak,
              differing, worst, worstAt);
  // A render of silence would agree trivially.
  if (peak < 0.05) {
    std::fprintf(stderr, "the render is nearly silent\n");
    return 1;
  }
  return worst <= tolerance ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[2] : "";
  if (argc == 5 && std::strcmp(argv[1], "compare") == 0) {
    return compare(argv[2], argv[3], std::atof(argv[4]));
  }
  EntryPoint entry = argc > 2 ? loadEntry(argv[1]) : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: plugin_probe PLUGIN render|save|restore FILES..., or compare\n");
    return 2;
  }
  if (command == "render" && argc == 4) return render(entry, argv[3]);
  if (command == "save" && argc == 5) return save(entry, argv[3], argv[4]);
  if (command == "restore" && argc == 6) return restore(entry, argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "unknown command or wrong number of files\n");
  return 2;
}
