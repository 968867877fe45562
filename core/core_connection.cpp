/*
 * Hands the editor's calls on to the one InstrumentCore held by reference, which must outlive this
 * connection. No value is cached here, so a read asks the core each time and a write goes to it at
 * once. Only the program name and the program choice check their arguments before the core is
 * used.
 */
#include "core/core_connection.h"

#include <algorithm>
#include <cstring>

#include "core/factory_bank.h"
#include "core/instrument_core.h"

namespace ombrexa {

float CoreConnection::getValue(std::int32_t index) { return core.getParameter(index); }

float CoreConnection::getStoredValue(std::int32_t index) const {
  return core.getStoredValue(index);
}

void CoreConnection::setValue(std::int32_t index, float value) {
  core.applyParameter(index, value);
}

void CoreConnection::setValueFromControl(std::int32_t index, float value) {
  core.applyParameter(index, value);
}

void CoreConnection::setCascadeEnabled(bool state) { core.setCascadeEnabled(state); }

void CoreConnection::setDriftEnabled(bool state) { core.setDriftEnabled(state); }

bool CoreConnection::getDriftEnabled() const { return core.getDriftEnabled(); }

void CoreConnection::requestRandomize(std::int32_t request) { core.requestRandomize(request); }

std::bitset<kParamCount> CoreConnection::takeRandomized() { return core.takeRandomized(); }

HalfReadings CoreConnection::readHalf(std::int32_t half) { return core.readHalf(half); }

void CoreConnection::valueText(std::int32_t index, char* text, std::size_t size) {
  core.valueText(index, text, size);
}

void CoreConnection::valueLabel(std::int32_t index, char* text, std::size_t size) {
  core.valueLabel(index, text, size);
}

std::int32_t CoreConnection::programCount() const { return kProgramCount; }

std::int32_t CoreConnection::currentProgram() { return core.getRecord().programNumber; }

void CoreConnection::programName(std::int32_t index, char* text, std::size_t size) {
  // Size 0 has to leave here: size - 1 below is unsigned and would wrap to a huge limit.
  if (text == nullptr || size == 0) return;
  const char* name = InstrumentCore::getFactoryProgramName(index);
  // The name is read no further than kProgramNameSize and cut to leave room for the terminator:
  // size 8 takes at most 7 characters. A null name gives an empty text.
  const std::size_t length =
      name == nullptr ? 0 : std::min(strnlen(name, kProgramNameSize), size - 1);
  std::copy_n(name == nullptr ? "" : name, length, text);
  text[length] = '\0';
}

// An index outside 0 to kProgramCount - 1 is dropped silently, leaving the current program as it
// is.
void CoreConnection::selectProgram(std::int32_t index) {
  if (index >= 0 && index < kProgramCount) core.setProgram(index);
}

}  // namespace ombrexa
