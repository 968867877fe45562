// What the editor may ask and tell the instrument, and nothing more: values (read, set, set
// as the user's edit, and the host told of a value), the few editor commands, and the numbers
// its read-outs show, computed where the engine's formulas live, the values' texts, the program
// list, and the gestures and window size the host must hear of. CoreConnection
// (core/core_connection.h) implements it over an instrument in the same process; the VST 2.4
// instrument adds its host's calls (shell/kolvane_connection.h); another door implements it
// over its own channel to the instrument.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "core/parameters.h"
#include "core/value_text.h"

namespace ombrexa {

// What one half's read-outs show, from voice 0's objects.
struct HalfReadings {
  double fixedHertz = 0.0;     // the fixed-frequency mode's frequency
  std::int32_t semitones = 0;  // keyboard mode, in the read-out's single precision
  std::int32_t cents = 0;
  double patternRate = 0.0;  // the free pattern speed
  double modRate = 0.0;      // the free modulation speed
  double subRate = 0.0;      // the modulation unit's sub-oscillator rate
  double filterRate = 0.0;   // the filter oscillator's effective rate
  // The tempo divisions' names for the synced speeds.
  char patternDivision[32] = {};
  char modDivision[32] = {};
  char filterDivision[32] = {};
};

class EditorConnection {
 public:
  // The buffer a value text or label needs: eight characters and the terminating zero.
  static constexpr std::size_t kTextSize = kValueTextSize;
  // The buffer a program name needs: 24 characters and the terminating zero.
  static constexpr std::size_t kProgramNameTextSize = 25;

  // Any thread. The value the instrument holds (voice 0's receiver); 0 outside the parameters.
  virtual float getValue(std::int32_t index) = 0;
  // Any thread. The value the state chunk holds.
  virtual float getStoredValue(std::int32_t index) const = 0;
  // UI thread. A command's value: applied; the host is told afterwards with tellHost.
  virtual void setValue(std::int32_t index, float value) = 0;
  // UI thread. The value of a control the user moved: applied and reported to the host at once.
  virtual void setValueFromControl(std::int32_t index, float value) = 0;
  // UI thread. The host is told of a value already applied, as one edit (begin, value, end).
  virtual void tellHost(std::int32_t index, float value) = 0;
  // UI thread. Off while a command copies steps as they are (no step cascade).
  virtual void setCascadeEnabled(bool state) = 0;

  // The commands the instrument carries out itself: the drift switch and the randomizer
  // (0 none, 1 the first half, 2 the second, 3 everything; done after the next full block).
  virtual void setDriftEnabled(bool state) = 0;
  virtual bool getDriftEnabled() const = 0;
  virtual void requestRandomize(std::int32_t request) = 0;
  // UI thread. The parameters that randomizations completed since the last call changed.
  virtual std::bitset<kParamCount> takeRandomized() = 0;

  // UI thread. What half 0 or 1's read-outs show now.
  virtual HalfReadings readHalf(std::int32_t half) = 0;

  // UI thread. A gesture on a parameter begins / ends (a host's begin/end edit).
  virtual void beginEdit(std::int32_t index) = 0;
  virtual void endEdit(std::int32_t index) = 0;
  // Any thread. The value's display text and unit label, as the host shows them
  // (always terminated; at most kTextSize-1 characters; empty outside the parameters).
  virtual void valueText(std::int32_t index, char* text, std::size_t size) = 0;
  virtual void valueLabel(std::int32_t index, char* text, std::size_t size) = 0;
  // UI thread. The program list: 129 programs by number and name, and the current one.
  // A name is always terminated and at most kProgramNameTextSize-1 characters; empty outside
  // the list. A number outside the list selects nothing.
  virtual std::int32_t programCount() const = 0;
  virtual std::int32_t currentProgram() = 0;
  virtual void programName(std::int32_t index, char* text, std::size_t size) = 0;
  virtual void selectProgram(std::int32_t index) = 0;
  // UI thread. The editor's window wants this size in device pixels (size menu); the door
  // asks its host window to follow. False when it cannot.
  virtual bool requestSize(std::int32_t width, std::int32_t height) = 0;

 protected:
  ~EditorConnection() = default;
};

}  // namespace ombrexa
