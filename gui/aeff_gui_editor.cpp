/*
 * Sits between the host's editor calls and a frame that the derived editor builds and deletes.
 * Keys and idle reach the frame only while one is set; edit gestures go the other way, from a
 * control's tag to the connection.
 */
#include "gui/aeff_gui_editor.h"

#include <algorithm>

namespace ombrexa {

namespace {

CKeyEvent keyOf(const VstKeyCode& code) {
  CKeyEvent key;
  key.character = code.character;
  // Hosts differ in their virtual-key numbering; the characters are what they agree on.
  if (code.character == 27) key.key = CVirtualKey::kEscape;
  if (code.character == 13) key.key = CVirtualKey::kReturn;
  if (code.character == ' ') key.key = CVirtualKey::kSpace;
  return key;
}

}  // namespace

AEffGUIEditor::AEffGUIEditor(EditorConnection& owner) : AEffEditor(nullptr), connection(owner) {}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** out) {
  *out = &rect;
  return true;
}

bool AEffGUIEditor::open(void* parent) {
  AEffEditor::open(parent);
  return true;
}

void AEffGUIEditor::close() {
  frame = nullptr;
  AEffEditor::close();
}

void AEffGUIEditor::idle() {
  // Handling events can lead back into idle; the flag makes that inner call return at once.
  if (inIdle || frame == nullptr) return;
  inIdle = true;
  frame->handleEvents();
  idleUpdate();
  // The work above may have closed the editor, which clears frame, so it is tested again.
  if (frame != nullptr) frame->redrawDirty();
  inIdle = false;
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) {
  return frame != nullptr && frame->handleKeyDown(keyOf(keyCode));
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& keyCode) {
  return frame != nullptr && frame->handleKeyUp(keyOf(keyCode));
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
  // A mode out of range is pulled to the nearest known one: 7 becomes linear.
  knobMode = std::clamp<VstInt32>(mode, kCircularMode, kLinearMode);
  return true;
}

void AEffGUIEditor::beginEdit(std::int32_t tag) {
  // Command tags (page switches, buttons) are no parameter of the host's.
  if (isParameterIndex(tag)) connection.beginEdit(tag);
}

void AEffGUIEditor::endEdit(std::int32_t tag) {
  if (isParameterIndex(tag)) connection.endEdit(tag);
}

}  // namespace ombrexa
