// A host of the tests' own for the LV2 UI's connection: a URID map, a log of every call the UI
// makes on it (port writes, touch, messages to the plug-in, as text), and the plug-in's
// messages forged with LV2's forge.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lv2/protocol.h"
#include "lv2/ui_connection.h"

namespace ombrexa::lv2::testing {

// The host: a URID map, and a log of every call the UI makes on it, as text.
class FakeHost {
 public:
  // Both callbacks get this object back through a handle set to its own address, so the host must
  // stay where it was built; a copy's handles would still point at the first one. The lambdas
  // capture nothing because LV2 stores plain C function pointers.
  FakeHost() {
    map.handle = this;
    map.map = [](LV2_URID_Map_Handle handle, const char* uri) {
      auto& known = static_cast<FakeHost*>(handle)->ids;
      const auto found = known.find(uri);
      if (found != known.end()) return found->second;
      // Ids count up from 1 in the order URIs are first asked for, because LV2 reserves 0 for "no
      // URID". Nothing is erased, so size() + 1 is a free number: the first URI gets 1, the second
      // 2, and asking for the first again still gives 1.
      const LV2_URID id = static_cast<LV2_URID>(known.size() + 1);
      known.emplace(uri, id);
      return id;
    };
    touchFeature.handle = this;
    touchFeature.touch = [](LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
      static_cast<FakeHost*>(handle)->log.push_back("touch " + std::to_string(port) +
                                                    (grabbed ? " on" : " off"));
    };
  }

  LV2_URID id(const char* uri) { return map.map(map.handle, uri); }

  // The returned struct points back into this object, as controller and touch feature, so the
  // FakeHost must outlive whatever connection uses it. Passing false offers a null touch, as a
  // host without ui:touch would.
  UiHost host(bool withTouch = true) {
    UiHost offered;
    offered.write = &FakeHost::write;
    offered.controller = this;
    offered.touch = withTouch ? &touchFeature : nullptr;
    return offered;
  }

  // Swapping leaves the log empty, so each call returns just the entries made since the one
  // before. Tests call it once to drop the start-up traffic and again to compare what a gesture
  // caused.
  std::vector<std::string> take() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  }

  LV2_URID_Map map{};
  LV2UI_Touch touchFeature{};
  std::vector<std::string> log;

 private:
  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                    std::uint32_t format, const void* buffer) {
    auto& self = *static_cast<FakeHost*>(const_cast<void*>(controller));
    // Format 0 is LV2's plain control port write, a single float.
    if (format == 0) {
      float value = 0.0f;
      std::memcpy(&value, buffer, sizeof value);
      char text[64];
      // %g drops trailing zeros, so 0.25f on port 7 is logged as "port 7 0.25" and 1.0f as "port 7
      // 1". Expected logs in the tests depend on this exact spelling.
      std::snprintf(text, sizeof text, "port %u %g", port, static_cast<double>(value));
      self.log.push_back(size == sizeof(float) ? text : "port of a wrong size");
      return;
    }
    if (format != self.id(LV2_ATOM__eventTransfer)) {
      self.log.push_back("write of an unknown format");
      return;
    }
    self.log.push_back(self.describe(port, buffer, size));
  }

  // The message in the plug-in's terms, read with LV2's own object look-up.
  std::string describe(std::uint32_t port, const void* buffer, std::uint32_t size) {
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    // An atom's size field counts its body without the 8-byte header, so a 40-byte body must
    // arrive as a write of 48 bytes.
    if (size != sizeof(LV2_Atom) + atom->size || atom->type != id(LV2_ATOM__Object)) {
      return "malformed message";
    }
    const auto* object = static_cast<const LV2_Atom_Object*>(buffer);
    const LV2_Atom* a = nullptr;
    const LV2_Atom* b = nullptr;
    const LV2_Atom* c = nullptr;
    char text[96];
    if (object->body.otype == id(kValueUri)) {
      // The look-up takes key and pointer pairs up to the closing 0 and leaves the pointer of an
      // absent property untouched. That is why a, b and c start as null.
      lv2_atom_object_get(object, id(kIndexUri), &a, id(kValuePropertyUri), &b, id(kOriginUri), &c,
                          0);
      // The types are checked before the casts below, which would otherwise read a body of another
      // type as an int or float.
      if (a == nullptr || b == nullptr || c == nullptr || a->type != id(LV2_ATOM__Int) ||
          b->type != id(LV2_ATOM__Float) || c->type != id(LV2_ATOM__Int)) {
        return "Value with missing properties";
      }
      std::snprintf(text, sizeof text, "message %u Value %d %g %d", port,
                    reinterpret_cast<const LV2_Atom_Int*>(a)->body,
                    static_cast<double>(reinterpret_cast<const LV2_Atom_Float*>(b)->body),
                    reinterpret_cast<const LV2_Atom_Int*>(c)->body);
      return text;
    }
    if (object->body.otype == id(kCommandUri)) {
      lv2_atom_object_get(object, id(kCommandPropertyUri), &a, id(kArgumentUri), &b, 0);
      if (a == nullptr || b == nullptr || a->type != id(LV2_ATOM__Int) ||
          b->type != id(LV2_ATOM__Int)) {
        return "Command with missing properties";
      }
      // Port, command, then argument: command 2 with argument 1 on port 0 becomes "message 0
      // Command 2 1".
      std::snprintf(text, sizeof text, "message %u Command %d %d", port,
                    reinterpret_cast<const LV2_Atom_Int*>(a)->body,
                    reinterpret_cast<const LV2_Atom_Int*>(b)->body);
      return text;
    }
    return "message of an unknown kind";
  }

  // Keys are copies of the text, so equal URIs at different addresses share one id and the
  // caller's string need not live on.
  std::map<std::string, LV2_URID> ids;
};

// Messages as the plug-in sends them, forged with LV2's forge.
class Messages {
 public:
  // The forge asks the map for its atom type ids right here, so the host must be constructed
  // before this object. Sharing one map gives forged messages the same ids the connection sees.
  explicit Messages(FakeHost& host) : fake(host) { lv2_atom_forge_init(&forge, &fake.map); }

  std::vector<std::uint8_t> value(std::int32_t index, float v, std::int32_t origin) {
    Start frame(*this, kValueUri);
    lv2_atom_forge_key(&forge, fake.id(kIndexUri));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, fake.id(kValuePropertyUri));
    lv2_atom_forge_float(&forge, v);
    lv2_atom_forge_key(&forge, fake.id(kOriginUri));
    lv2_atom_forge_int(&forge, origin);
    return frame.finish();
  }
  // A Value lacking its origin property, for checking how a receiver takes an incomplete message.
  std::vector<std::uint8_t> valueWithoutOrigin(std::int32_t index, float v) {
    Start frame(*this, kValueUri);
    lv2_atom_forge_key(&forge, fake.id(kIndexUri));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, fake.id(kValuePropertyUri));
    lv2_atom_forge_float(&forge, v);
    return frame.finish();
  }
  // The value property is forged as an Int where value() writes a Float, so only its type is
  // wrong.
  std::vector<std::uint8_t> valueAsInt(std::int32_t index, std::int32_t v) {
    Start frame(*this, kValueUri);
    lv2_atom_forge_key(&forge, fake.id(kIndexUri));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, fake.id(kValuePropertyUri));
    lv2_atom_forge_int(&forge, v);
    return frame.finish();
  }
  std::vector<std::uint8_t> program(std::int32_t index, const char* name) {
    Start frame(*this, kProgramUri);
    lv2_atom_forge_key(&forge, fake.id(kIndexUri));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, fake.id(kNameUri));
    // The length leaves out the terminator; the forge appends it itself.
    lv2_atom_forge_string(&forge, name, static_cast<std::uint32_t>(std::strlen(name)));
    return frame.finish();
  }
  std::vector<std::uint8_t> drift(bool on) {
    Start frame(*this, kDriftUri);
    lv2_atom_forge_key(&forge, fake.id(kValuePropertyUri));
    lv2_atom_forge_bool(&forge, on);
    return frame.finish();
  }
  std::vector<std::uint8_t> readings(std::int32_t half, const void* bytes, std::uint32_t size) {
    Start frame(*this, kReadingsUri);
    lv2_atom_forge_key(&forge, fake.id(kHalfUri));
    lv2_atom_forge_int(&forge, half);
    lv2_atom_forge_key(&forge, fake.id(kReadingsPropertyUri));
    // Only the chunk's header is written here, announcing size bytes; the next call adds the bytes
    // and pads them to 8. The caller picks the size, so a block of an unexpected length can be
    // forged too.
    lv2_atom_forge_atom(&forge, size, fake.id(LV2_ATOM__Chunk));
    lv2_atom_forge_write(&forge, bytes, size);
    return frame.finish();
  }

 private:
  // One message under construction. Starting it rewinds the shared buffer, so a second one must
  // not begin before finish(). The forge keeps a pointer to the frame until it is popped.
  class Start {
   public:
    Start(Messages& owner, const char* otype) : messages(owner) {
      lv2_atom_forge_set_buffer(&messages.forge, messages.buffer.data(), messages.buffer.size());
      lv2_atom_forge_object(&messages.forge, &frame, 0, messages.fake.id(otype));
    }
    std::vector<std::uint8_t> finish() {
      lv2_atom_forge_pop(&messages.forge, &frame);
      // The offset is the number of bytes forged, header and padding included. The result is a
      // copy, so it survives the next message.
      return {messages.buffer.begin(), messages.buffer.begin() + messages.forge.offset};
    }

   private:
    Messages& messages;
    LV2_Atom_Forge_Frame frame{};
  };

  FakeHost& fake;
  LV2_Atom_Forge forge{};
  // Atoms are laid out on 8-byte boundaries, hence the alignment.
  alignas(8) std::array<std::uint8_t, 1024> buffer{};
};

}  // namespace ombrexa::lv2::testing
