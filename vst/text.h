// Text helpers hosts expect plug-ins to format values with. The number formats themselves are
// the instrument's (core/value_text.h), shared with doors that are not VST.
#pragma once

#include "vst/vst2.h"

// Copies at most maxLen characters of source into text and always terminates it, so text must
// hold maxLen + 1 bytes. A null source writes the empty text; a null text writes nothing.
void vst_strncpy(char* text, const char* source, VstInt32 maxLen);
