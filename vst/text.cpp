/*
 * Copies bounded text with its terminator; a negative maxLen leaves text untouched.
 */
#include "vst/text.h"

void vst_strncpy(char* text, const char* source, VstInt32 maxLen) {
  if (text == nullptr || maxLen < 0) return;
  VstInt32 i = 0;
  if (source != nullptr) {
    for (; i < maxLen && source[i] != '\0'; ++i) text[i] = source[i];
  }
  text[i] = '\0';
}
