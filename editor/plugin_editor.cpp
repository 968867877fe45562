// Linked into the plug-in module itself rather than the editor library, so that loading the
// module installs the editor factory before the host builds its first instrument.
#include "editor/kolvane_editor.h"

namespace {

struct EditorInstaller {
  EditorInstaller() { ombrexa::installKolvaneEditor(); }
};

const EditorInstaller installer;

}  // namespace
