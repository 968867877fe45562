// The plug-in module's own life inside the host process.
#pragma once

namespace ombrexa::platform {

// UI thread, from the entry point. Keeps the module that holds `addressInModule` loaded until
// the process ends, whatever the host unloads. The libraries the editor draws with (pixman,
// fontconfig, X11) set up process-wide state from their initialisers and are not made to be
// unloaded and loaded again; hosts that scan, unload and reload plug-ins would otherwise
// leave that state behind (or run it twice) each time.
void keepModuleLoaded(const void* addressInModule);

}  // namespace ombrexa::platform
