// How the instrument gets its editor without knowing the GUI: the editor library installs a
// factory here, and the instrument calls it as the last step of its construction. With no
// factory installed (the shell's own tests) the instrument has no editor.
#pragma once

namespace ombrexa {

class Kolvane;

// UI thread, at the end of the instrument's construction. Builds the instrument's editor, which
// attaches itself to the instrument (AudioEffect::setEditor); the instrument owns it from then.
using EditorFactory = void (*)(Kolvane& instrument);

// Any thread, before instruments are built (the plug-in module does it when it is loaded).
void setEditorFactory(EditorFactory factory);
// Any thread.
EditorFactory getEditorFactory();

}  // namespace ombrexa
