// The editor's connection to the VST 2.4 instrument: values and commands go to the core as
// CoreConnection sends them, and what the host must hear of an edit or of the window's size
// goes through the host's calls.
#pragma once

#include "core/core_connection.h"

namespace ombrexa {

class Kolvane;

class KolvaneConnection final : public CoreConnection {
 public:
  explicit KolvaneConnection(Kolvane& owner);

  // Applied and reported to the host at once, as the host's automation call.
  void setValueFromControl(std::int32_t index, float value) override;
  void tellHost(std::int32_t index, float value) override;
  void beginEdit(std::int32_t index) override;
  void endEdit(std::int32_t index) override;
  bool requestSize(std::int32_t width, std::int32_t height) override;

 private:
  Kolvane& instrument;
};

}  // namespace ombrexa
