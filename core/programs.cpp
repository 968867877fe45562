// Programs and the state chunk: the factory bank, one edit buffer in chunk layout, and the
// restore of a saved chunk in the order that keeps recorded steps over a pattern's own.
#include <cmath>
#include <cstring>

#include "core/factory_bank.h"
#include "core/instrument_core.h"

namespace ombrexa {

namespace {

bool isFactoryProgram(std::int32_t n) { return n >= 0 && n < kProgramCount; }

}  // namespace

void InstrumentCore::setProgram(std::int32_t program) {
  record.programNumber = program;
  cascadeEnabled.set(false);
  if (isFactoryProgram(program)) {
    const FactoryProgram& factory = kFactoryBank[static_cast<size_t>(program)];
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      applyParameter(i, static_cast<float>(factory.values[static_cast<size_t>(i)]));
    }
    setProgramName(factory.name);
  }
  refreshListener();
  if (listener != nullptr) listener->programChanged(program);
  cascadeEnabled.set(true);
}

void InstrumentCore::refreshListener() {
  if (listener == nullptr) return;
  for (std::int32_t i = 0; i < kParamCount; ++i) listener->parameterChanged(i, getParameter(i));
}

void InstrumentCore::setProgramName(const char* name) {
  // Up to 24 characters, zero bytes to the end of the field; the byte after it stays zero.
  // A null name changes nothing.
  if (name == nullptr) return;
  std::memset(record.programName, 0, sizeof record.programName);
  std::memcpy(record.programName, name, strnlen(name, sizeof record.programName));
  record.nameTerminator = 0;
}

const char* InstrumentCore::getFactoryProgramName(std::int32_t index) {
  if (!isFactoryProgram(index)) return nullptr;
  return kFactoryBank[static_cast<size_t>(index)].name;
}

bool InstrumentCore::restoreChunk(const void* data, std::int32_t byteSize) {
  if (data == nullptr || byteSize != kChunkSize) return false;
  unsigned char saved[kChunkSize];
  std::memcpy(saved, data, sizeof saved);
  std::int32_t program = 0;
  std::memcpy(&program, saved, sizeof program);
  setProgram(program);
  applyStoredValues(saved);
  return true;
}

void InstrumentCore::applyStoredValues(const void* savedRecord) {
  const auto* bytes = static_cast<const unsigned char*>(savedRecord);
  // A damaged project must not poison the instrument: a slot holding NaN, infinity or a value
  // no float can hold gets the parameter's "init" value; every other value is applied exactly
  // as stored.
  auto apply = [this, bytes](std::int32_t index) {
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
  for (std::int32_t h = 0; h < 2; ++h) {
    const std::int32_t base = kHalfParamCount * h;
    for (std::int32_t k = 0; k <= kMoPat; ++k) apply(base + k);
    for (std::int32_t s = 0; s < kStepCount; ++s) apply(stepIndex(h, s));
    for (std::int32_t k = kMoSpd; k < kHalfParamCount; ++k) apply(base + k);
  }
  apply(kMixModIndex);
  cascadeEnabled.set(true);
  refreshListener();
}

}  // namespace ombrexa
