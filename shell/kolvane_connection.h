// The editor's connection to the VST 2.4 instrument: values and commands go to the core, and
// what the host must hear of an edit goes through the host's automation calls.
#pragma once

#include "core/editor_connection.h"

namespace ombrexa {

class Kolvane;

class KolvaneConnection final : public EditorConnection {
 public:
  explicit KolvaneConnection(Kolvane& owner) : instrument(owner) {}

  float getValue(std::int32_t index) override;
  float getStoredValue(std::int32_t index) const override;
  void setValue(std::int32_t index, float value) override;
  void setValueFromControl(std::int32_t index, float value) override;
  void tellHost(std::int32_t index, float value) override;
  void setCascadeEnabled(bool state) override;
  void setDriftEnabled(bool state) override;
  bool getDriftEnabled() const override;
  void requestRandomize(std::int32_t request) override;
  std::bitset<kParamCount> takeRandomized() override;
  HalfReadings readHalf(std::int32_t half) override;

 private:
  Kolvane& instrument;
};

}  // namespace ombrexa
