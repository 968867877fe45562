// Programs and the state chunk: the factory bank, one edit buffer in chunk layout, and the
// restore of a saved chunk in the order that keeps recorded steps over a pattern's own.
#include <cmath>
#include <cstring>

#include "shell/factory_bank.h"
#include "shell/kolvane.h"
#include "vst/text.h"

namespace ombrexa {

namespace {

constexpr VstInt32 kChunkSize = sizeof(ProgramRecord);  // 816 bytes

bool isFactoryProgram(VstInt32 n) { return n >= 0 && n < kProgramCount; }

}  // namespace

void Kolvane::setProgram(VstInt32 program) {
  curProgram = program;
  record.programNumber = program;
  cascadeEnabled.set(false);
  if (isFactoryProgram(program)) {
    const FactoryProgram& factory = kFactoryBank[static_cast<size_t>(program)];
    for (VstInt32 i = 0; i < kParamCount; ++i) {
      applyParameter(i, static_cast<float>(factory.values[static_cast<size_t>(i)]));
    }
    char name[kProgramNameSize + 1];
    vst_strncpy(name, factory.name, kProgramNameSize);
    setProgramName(name);
  }
  refreshEditor();
  updateDisplay();
  cascadeEnabled.set(true);
}

void Kolvane::refreshEditor() {
  if (editor == nullptr) return;
  for (VstInt32 i = 0; i < kParamCount; ++i) editor->setParameter(i, getParameter(i));
}

void Kolvane::setProgramName(char* name) {
  // Up to 24 characters, zero bytes to the end of the field; the byte after it stays zero.
  // A null name from the host changes nothing.
  if (name == nullptr) return;
  std::memset(record.programName, 0, sizeof record.programName);
  std::memcpy(record.programName, name, strnlen(name, sizeof record.programName));
  record.nameTerminator = 0;
}

void Kolvane::getProgramName(char* name) {
  vst_strncpy(name, record.programName, kProgramNameSize);
}

bool Kolvane::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
  if (!isFactoryProgram(index)) return false;
  vst_strncpy(text, kFactoryBank[static_cast<size_t>(index)].name, kProgramNameSize);
  return true;
}

VstInt32 Kolvane::getChunk(void** data, bool /*isPreset*/) {
  if (data == nullptr) return 0;
  // The record is the instrument's own memory, up to date after every change; the host
  // copies it.
  *data = &record;
  return kChunkSize;
}

VstInt32 Kolvane::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
  if (data == nullptr || byteSize != kChunkSize) return 0;
  unsigned char saved[kChunkSize];
  std::memcpy(saved, data, sizeof saved);
  std::int32_t program = 0;
  std::memcpy(&program, saved, sizeof program);
  setProgram(program);
  applyStoredValues(saved);
  return 1;
}

void Kolvane::applyStoredValues(const void* savedRecord) {
  const auto* bytes = static_cast<const unsigned char*>(savedRecord);
  // A damaged project must not poison the instrument: a slot holding NaN, infinity or a value
  // no float can hold gets the parameter's "init" value; every other value is applied exactly
  // as stored.
  auto apply = [this, bytes](VstInt32 index) {
    double v = 0.0;
    std::memcpy(&v, bytes + offsetof(ProgramRecord, storedValues) + 8 * storedSlot(index),
                sizeof v);
    // A finite double beyond the float range would narrow to an infinity: damaged too.
    const float narrowed = static_cast<float>(v);
    const float value = std::isfinite(narrowed) ? narrowed : initialValue(index);
    applyParameter(index, value);
  };
  cascadeEnabled.set(false);
  // Each half's pattern number arrives before its steps, so the recorded steps are kept.
  for (VstInt32 h = 0; h < 2; ++h) {
    const VstInt32 base = kHalfParamCount * h;
    for (VstInt32 k = 0; k <= kMoPat; ++k) apply(base + k);
    for (VstInt32 s = 0; s < kStepCount; ++s) apply(stepIndex(h, s));
    for (VstInt32 k = kMoSpd; k < kHalfParamCount; ++k) apply(base + k);
  }
  apply(kMixModIndex);
  cascadeEnabled.set(true);
  refreshEditor();
}

}  // namespace ombrexa
