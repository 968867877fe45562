// The editor's connection to the LV2 plug-in, over the host's channel and nothing else: the UI
// may run in another process than the plug-in, so every value it shows is one the host passed
// on (a control port's event, or a message of the plug-in on its notify port), and everything
// it does is a port write or a message to the plug-in's event input.
//
// Runs on the UI thread only: the host calls the UI's port_event and idle there, and the editor
// calls its connection there.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "core/editor_connection.h"
#include "core/factory_bank.h"
#include "core/parameters.h"

namespace ombrexa::lv2 {

// The URIDs of the messages, mapped once through the host's urid:map.
struct MessageUrids {
  explicit MessageUrids(const LV2_URID_Map& map);

  LV2_URID eventTransfer;
  LV2_URID object;
  LV2_URID intType;
  LV2_URID floatType;
  LV2_URID boolType;
  LV2_URID stringType;
  LV2_URID chunkType;
  LV2_URID value;
  LV2_URID command;
  LV2_URID program;
  LV2_URID drift;
  LV2_URID readings;
  LV2_URID indexKey;
  LV2_URID valueKey;
  LV2_URID originKey;
  LV2_URID commandKey;
  LV2_URID argumentKey;
  LV2_URID nameKey;
  LV2_URID halfKey;
  LV2_URID readingsKey;
};

// What the host offers the UI: the write function (required) and ui:touch (optional).
struct UiHost {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch* touch = nullptr;
};

class UiConnection final : public EditorConnection {
 public:
  // Told of what the plug-in's side changed, so that the editor shows it.
  class Observer {
   public:
    // A parameter has a new value to show.
    virtual void valueShown(std::int32_t index) = 0;
    // The drift switch is now on or off.
    virtual void driftShown(bool state) = 0;
    // The editor's window wants this size in device pixels; false when the host cannot follow.
    virtual bool sizeRequested(std::int32_t width, std::int32_t height) = 0;

   protected:
    ~Observer() = default;
  };

  // Until a value arrives, each parameter shows its "init" value, as the plug-in's ports start.
  UiConnection(const LV2_URID_Map& map, const UiHost& host);

  void setObserver(Observer* observer) { watcher = observer; }

  // The host's port_event. Control ports take a float (format 0); the notify port takes
  // atom:eventTransfer messages. Anything else, or anything malformed, is ignored.
  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data);
  // Asks the plug-in for everything it holds (its answer arrives as messages).
  void requestRefresh();

  // EditorConnection.
  float getValue(std::int32_t index) override;
  float getStoredValue(std::int32_t index) const override;
  void setValue(std::int32_t index, float value) override;
  void setValueFromControl(std::int32_t index, float value) override;
  void tellHost(std::int32_t index, float value) override;
  void setCascadeEnabled(bool state) override { cascade = state; }
  void setDriftEnabled(bool state) override;
  bool getDriftEnabled() const override { return drift; }
  void requestRandomize(std::int32_t request) override;
  std::bitset<kParamCount> takeRandomized() override;
  HalfReadings readHalf(std::int32_t half) override;
  void beginEdit(std::int32_t index) override;
  void endEdit(std::int32_t index) override;
  // The empty text: the host's texts are made by the engine's objects, which live with the
  // plug-in (the host asks the plug-in's own description); the editor shows none of them.
  void valueText(std::int32_t index, char* text, std::size_t size) override;
  void valueLabel(std::int32_t index, char* text, std::size_t size) override;
  std::int32_t programCount() const override { return kProgramCount; }
  std::int32_t currentProgram() override { return program; }
  void programName(std::int32_t index, char* text, std::size_t size) override;
  void selectProgram(std::int32_t index) override;
  bool requestSize(std::int32_t width, std::int32_t height) override;

 private:
  void receive(const LV2_Atom& atom, std::uint32_t available);
  void receiveValue(const LV2_Atom* index, const LV2_Atom* value, const LV2_Atom* origin);
  void receiveProgram(const LV2_Atom* index, const LV2_Atom* name);
  void receiveDrift(const LV2_Atom* value);
  void receiveReadings(const LV2_Atom* half, const LV2_Atom* readings);
  // Stores a value to show; false when the index or the value is no parameter's.
  bool store(std::int32_t index, float value);
  void show(std::int32_t index);
  void writePort(std::int32_t index);
  void touch(std::int32_t index, bool grabbed);
  void sendValue(std::int32_t index, float value);
  void sendCommand(std::int32_t command, std::int32_t argument);
  void sendMessage(std::uint32_t size);

  MessageUrids urids;
  UiHost host;
  Observer* watcher = nullptr;
  std::array<float, kParamCount> values{};
  std::bitset<kParamCount> randomized;
  std::array<HalfReadings, 2> halves{};
  bool cascade = true;
  bool drift = false;
  std::int32_t program = 0;
  char currentName[kProgramNameSize] = {};
  bool nameKnown = false;
  // The host's map, which outlives the UI; the forge maps the atom types with it.
  const LV2_URID_Map* hostMap;
  // One message at a time: the host copies what it is given before write returns.
  alignas(8) std::array<std::uint8_t, 128> message{};
};

}  // namespace ombrexa::lv2
