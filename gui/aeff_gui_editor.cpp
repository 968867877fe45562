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

AEffGUIEditor::AEffGUIEditor(AudioEffectX* owner) : AEffEditor(owner), instrument(owner) {
  if (owner != nullptr) owner->setEditor(this);
}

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
  if (inIdle || frame == nullptr) return;
  inIdle = true;
  frame->handleEvents();
  idleUpdate();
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
  knobMode = std::clamp<VstInt32>(mode, kCircularMode, kLinearMode);
  return true;
}

bool AEffGUIEditor::isParameterIndex(std::int32_t tag) const {
  if (instrument == nullptr) return false;
  const AEffect* header = instrument->getAeffect();
  return tag >= 0 && tag < header->numParams;
}

void AEffGUIEditor::beginEdit(std::int32_t tag) {
  // Command tags (page switches, buttons) are no parameter of the host's.
  if (isParameterIndex(tag)) instrument->beginEdit(tag);
}

void AEffGUIEditor::endEdit(std::int32_t tag) {
  if (isParameterIndex(tag)) instrument->endEdit(tag);
}

}  // namespace ombrexa
