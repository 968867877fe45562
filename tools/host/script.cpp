/*
 * Reads a script of user actions and plays it against the window. readScript parses the whole file
 * before anything runs, so a typing mistake on the last line stops the script before its first
 * click. playScript then takes the actions in order and fakes pointer input through the XTEST
 * extension. Between steps it calls idle, which has to keep the host's loop turning so that the
 * editor can react. The first action that fails ends the script with its error.
 */
#include "tools/host/script.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/host/screenshot.h"

#ifdef OMBREXA_HOST_XTEST
#include <X11/extensions/XTest.h>
#endif

namespace ombrexa::host {

namespace {

// Long enough for the events to travel through the server to the editor's own connection and
// for the editor's next idles to handle and draw them.
constexpr int kSettleMs = 150;
// A drag is split into steps so the editor sees the pointer travel rather than jump.
constexpr int kDragSteps = 12;

// Reads one action and demands that nothing follows it: each successful path ends by checking that
// no further word can be read. "click 10 20" passes, "click 10" and "click 10 20 30" do not. File
// names end at the first space.
bool parseAction(const std::string& text, ScriptAction& action) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  int count = 0;
  if (word == "wait") {
    action.kind = ScriptAction::Kind::wait;
    count = 1;
  } else if (word == "click") {
    action.kind = ScriptAction::Kind::click;
    count = 2;
  } else if (word == "rightclick") {
    action.kind = ScriptAction::Kind::rightClick;
    count = 2;
  } else if (word == "drag") {
    action.kind = ScriptAction::Kind::drag;
    count = 4;
  } else if (word == "screenshot") {
    action.kind = ScriptAction::Kind::screenshot;
    return static_cast<bool>(in >> action.file) && !(in >> word);
  } else if (word == "parameters") {
    action.kind = ScriptAction::Kind::parameters;
    return !(in >> word);
  } else {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // One range serves waits and coordinates alike. Refusing negative numbers here is what lets
    // inside check only the upper bounds.
    if (!(in >> action.values[i]) || action.values[i] < 0 || action.values[i] > 3600000) {
      return false;
    }
  }
  return !(in >> word);
}

#ifdef OMBREXA_HOST_XTEST
// Moves the pointer to a pixel of the window, in the root window's coordinates.
void moveTo(Display* display, Window window, int x, int y) {
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  // XTEST moves the pointer in root coordinates: with the window's corner at 100, 50, the point
  // 10, 20 becomes 110, 70.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XFlush(display);
}

void button(Display* display, bool down, unsigned number = 1) {
  XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
  XFlush(display);
}
#endif

// The window's size now: the editor may have asked the host to resize it.
void currentSize(Display* display, Window window, int& width, int& height) {
  // If the query fails, width and height keep the values they came in with.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    width = attributes.width;
    height = attributes.height;
  }
}

bool inside(int x, int y, int width, int height) { return x < width && y < height; }

}  // namespace

bool readScript(const std::string& path, std::vector<ScriptAction>& actions, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the script " + path;
    return false;
  }
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    // Counting \r as blank lets files with Windows line ends through; an empty line there still
    // holds one.
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos || text[start] == '#') continue;
    ScriptAction action;
    action.line = line;
    if (!parseAction(text.substr(start), action)) {
      error = path + ":" + std::to_string(line) + ": cannot read \"" + text + "\"";
      // Actions from earlier lines are already in the vector at this point, so the caller should
      // use it only on success.
      return false;
    }
    actions.push_back(action);
  }
  return true;
}

// Tells whether clicks and drags can be played, which depends both on the build and on the X
// server in use.
bool canFakeInput(Display* display, std::string& error) {
#ifdef OMBREXA_HOST_XTEST
  int event = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event, &errorBase, &major, &minor)) return true;
  error = "the X server offers no XTEST extension";
  return false;
#else
  (void)display;
  error = "ombrexa-host was built without XTest (libxtst-dev)";
  return false;
#endif
}

bool playScript(const std::vector<ScriptAction>& actions, Display* display, Window window,
                int width, int height, AEffect* plugin,
                const std::function<void(int milliseconds)>& idle, std::string& error) {
  for (const ScriptAction& action : actions) {
    // Asked again before each action, since a click may have made the editor resize the window.
    // The bounds check and the screenshot then use the new size.
    currentSize(display, window, width, height);
    const int* v = action.values;
    const std::string where = "script line " + std::to_string(action.line) + ": ";
    switch (action.kind) {
      case ScriptAction::Kind::wait: idle(v[0]); break;
      case ScriptAction::Kind::click:
      case ScriptAction::Kind::rightClick:
      case ScriptAction::Kind::drag: {
        const bool isDrag = action.kind == ScriptAction::Kind::drag;
        // X11 numbers the left button 1 and the right button 3.
        const unsigned number = action.kind == ScriptAction::Kind::rightClick ? 3 : 1;
        if (!inside(v[0], v[1], width, height) || (isDrag && !inside(v[2], v[3], width, height))) {
          error = where + "the point lies outside the window";
          return false;
        }
        // Checked only when an action needs the pointer, so scripts of waits, screenshots and
        // parameters also run without XTEST.
        if (!canFakeInput(display, error)) return false;
#ifdef OMBREXA_HOST_XTEST
        moveTo(display, window, v[0], v[1]);
        // Lets the editor notice the pointer's new position before the button goes down.
        idle(30);
        button(display, true, number);
        idle(isDrag ? 60 : 30);
        if (isDrag) {
          for (int step = 1; step <= kDragSteps; ++step) {
            // Multiplying before dividing keeps short drags from rounding to no movement, and the
            // last step lands exactly on the end point. From 10 to 70, the steps give 15, 20 and
            // so on up to 70.
            moveTo(display, window, v[0] + (v[2] - v[0]) * step / kDragSteps,
                   v[1] + (v[3] - v[1]) * step / kDragSteps);
            idle(20);
          }
        }
        button(display, false, number);
        idle(kSettleMs);
#endif
        break;
      }
      case ScriptAction::Kind::screenshot:
        // Gives the editor time to draw what earlier actions changed before the pixels are read.
        idle(kSettleMs);
        if (!writeScreenshot(display, window, width, height, action.file, error)) {
          error = where + error;
          return false;
        }
        break;
      case ScriptAction::Kind::parameters:
        for (VstInt32 i = 0; i < plugin->numParams; ++i) {
          // Nine significant digits are enough to tell any two float values apart.
          std::printf("parameter %d %.9g\n", i,
                      static_cast<double>(plugin->getParameter(plugin, i)));
        }
        // Pushes the listing out now, as standard output is usually buffered when it goes to a
        // file or pipe.
        std::fflush(stdout);
        break;
    }
  }
  return true;
}

}  // namespace ombrexa::host
