// A script of user actions that ombrexa-host plays against its own window through the X
// server's test extension (XTest): the pointer moves, buttons press and release as if a user
// did it, and the editor receives real X11 events. Between actions the host keeps calling the
// editor's idle, so each action is handled and drawn before the next. A script can also take
// screenshots and print the plug-in's parameter values, which is how end-to-end tests see what
// the clicks did.
//
//   # comment
//   wait MS                  keep idling for MS milliseconds
//   click X Y                press and release the left button at window pixel X, Y
//   rightclick X Y           the same with the right button
//   drag X1 Y1 X2 Y2         press at X1, Y1, move to X2, Y2 in small steps, release there
//   screenshot FILE.png      the window as it is shown now, at its size now
//   parameters               print "parameter INDEX VALUE" for every parameter to stdout
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "vst/vst2.h"

namespace ombrexa::host {

struct ScriptAction {
  enum class Kind { wait, click, rightClick, drag, screenshot, parameters };
  Kind kind = Kind::wait;
  int values[4] = {};  // milliseconds, or the points of a click or drag
  std::string file;
  int line = 0;
};

// The actions of a script file; false with a message naming the line when it cannot be read.
bool readScript(const std::string& path, std::vector<ScriptAction>& actions, std::string& error);

// Whether this host was built with the test extension and the display offers it.
bool canFakeInput(Display* display, std::string& error);

// UI thread. Plays the actions against the window; idle(ms) keeps the editor running for that
// long. False with a message when an action fails.
bool playScript(const std::vector<ScriptAction>& actions, Display* display, Window window,
                int width, int height, AEffect* plugin,
                const std::function<void(int milliseconds)>& idle, std::string& error);

}  // namespace ombrexa::host
