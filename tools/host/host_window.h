// The host's top-level X11 window that the editor opens in, and the computer keyboard as a
// small musical keyboard.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace ombrexa::host {

// The note a key plays (a w s e d ... from C of the current octave), or -1.
int noteForKey(char key, int octave);

class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // UI thread. Opens the display and a mapped top-level window; false with a message in error.
  bool open(int width, int height, const std::string& title, std::string& error);
  void close();

  // UI thread. Handles pending events without waiting: keys become notes through playNote
  // (velocity 0 releases). False once the user closed the window.
  bool handleEvents(const std::function<void(int note, int velocity)>& playNote);

  // UI thread. The window's new size, as the plug-in's editor asked (audioMasterSizeWindow).
  void resize(int newWidth, int newHeight);

  Display* getDisplay() const { return display; }
  Window getWindow() const { return window; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }

 private:
  Display* display = nullptr;
  Window window = 0;
  Atom deleteMessage = 0;
  int width = 0;
  int height = 0;
  int octave = 5;  // notes from 60, middle C
  bool held[128] = {};
};

}  // namespace ombrexa::host
