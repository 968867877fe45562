#include "shell/kolvane_connection.h"

#include "shell/kolvane.h"

namespace ombrexa {

float KolvaneConnection::getValue(std::int32_t index) { return instrument.getParameter(index); }

float KolvaneConnection::getStoredValue(std::int32_t index) const {
  return instrument.getStoredValue(index);
}

void KolvaneConnection::setValue(std::int32_t index, float value) {
  instrument.setParameter(index, value);
}

void KolvaneConnection::setValueFromControl(std::int32_t index, float value) {
  instrument.setParameterAutomated(index, value);
}

void KolvaneConnection::tellHost(std::int32_t index, float value) {
  instrument.beginEdit(index);
  instrument.sendAutomation(index, value);
  instrument.endEdit(index);
}

void KolvaneConnection::setCascadeEnabled(bool state) { instrument.setCascadeEnabled(state); }

void KolvaneConnection::setDriftEnabled(bool state) { instrument.setDriftEnabled(state); }

bool KolvaneConnection::getDriftEnabled() const { return instrument.getDriftEnabled(); }

void KolvaneConnection::requestRandomize(std::int32_t request) {
  instrument.requestRandomize(request);
}

std::bitset<kParamCount> KolvaneConnection::takeRandomized() { return instrument.takeRandomized(); }

HalfReadings KolvaneConnection::readHalf(std::int32_t half) { return instrument.readHalf(half); }

}  // namespace ombrexa
