// The editor's connection to an instrument in the same process: values, texts, programs and
// commands go straight to the InstrumentCore. What a host must hear of (the edit gestures, a
// value told as one edit, the window's size) does nothing here; a door that has a host
// overrides those calls. The standalone application uses it as it is.
#pragma once

#include "core/editor_connection.h"

namespace ombrexa {

class InstrumentCore;

class CoreConnection : public EditorConnection {
 public:
  explicit CoreConnection(InstrumentCore& owner) : core(owner) {}
  virtual ~CoreConnection() = default;
  CoreConnection(const CoreConnection&) = delete;
  CoreConnection& operator=(const CoreConnection&) = delete;

  float getValue(std::int32_t index) override;
  float getStoredValue(std::int32_t index) const override;
  void setValue(std::int32_t index, float value) override;
  // Applies the value; a door with a host also reports it there.
  void setValueFromControl(std::int32_t index, float value) override;
  void setCascadeEnabled(bool state) override;
  void setDriftEnabled(bool state) override;
  bool getDriftEnabled() const override;
  void requestRandomize(std::int32_t request) override;
  std::bitset<kParamCount> takeRandomized() override;
  HalfReadings readHalf(std::int32_t half) override;
  void valueText(std::int32_t index, char* text, std::size_t size) override;
  void valueLabel(std::int32_t index, char* text, std::size_t size) override;
  std::int32_t programCount() const override;
  std::int32_t currentProgram() override;
  void programName(std::int32_t index, char* text, std::size_t size) override;
  void selectProgram(std::int32_t index) override;

  // The host-facing calls: nothing to tell without a host.
  void tellHost(std::int32_t /*index*/, float /*value*/) override {}
  void beginEdit(std::int32_t /*index*/) override {}
  void endEdit(std::int32_t /*index*/) override {}
  bool requestSize(std::int32_t /*width*/, std::int32_t /*height*/) override { return false; }

 protected:
  InstrumentCore& core;
};

}  // namespace ombrexa
