/*
 * Passes the editor's edits and size requests on to the instrument, which is also handed to
 * CoreConnection and is held here by reference, so it must outlive the connection.
 */
#include "shell/kolvane_connection.h"

#include "shell/kolvane.h"

namespace ombrexa {

KolvaneConnection::KolvaneConnection(Kolvane& owner) : CoreConnection(owner), instrument(owner) {}

void KolvaneConnection::setValueFromControl(std::int32_t index, float value) {
  instrument.setParameterAutomated(index, value);
}

// The value travels between its own begin and end, so it forms a complete edit.
void KolvaneConnection::tellHost(std::int32_t index, float value) {
  instrument.beginEdit(index);
  instrument.sendAutomation(index, value);
  instrument.endEdit(index);
}

void KolvaneConnection::beginEdit(std::int32_t index) { instrument.beginEdit(index); }

void KolvaneConnection::endEdit(std::int32_t index) { instrument.endEdit(index); }

bool KolvaneConnection::requestSize(std::int32_t width, std::int32_t height) {
  return instrument.sizeWindow(width, height);
}

}  // namespace ombrexa
