// The LV2 UI: the instrument's editor as a ui:X11UI inside the host's window (ui:parent), driven
// by the host's idle (ui:idleInterface), telling the host its size (ui:resize). It talks to the
// plug-in only through the host (lv2/ui_connection.h), so it works in hosts that run their UIs
// in another process.
//
// The editor's window is a child of a window of ours, which is the widget the host embeds: the
// editor rebuilds its own window when its size changes, while the host keeps one widget.
#include <X11/Xlib.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "editor/kolvane_editor.h"
#include "lv2/protocol.h"
#include "lv2/ui_connection.h"

namespace ombrexa::lv2 {

namespace {

// Xlib's error handler is one per process and the host's own may end the process. Errors of
// our connection (a host that destroyed our widget's parent before cleanup, say) are noted
// and otherwise ignored; errors of other connections go to the handler found before.
Display* guardedDisplay = nullptr;
XErrorHandler hostHandler = nullptr;

int noteError(Display* display, XErrorEvent* error) {
  if (display == guardedDisplay) return 0;
  return hostHandler != nullptr ? hostHandler(display, error) : 0;
}

// Our calls on our connection, finished (synced) before the host's handler is back.
class Guard {
 public:
  explicit Guard(Display* connection) : display(connection) {
    guardedDisplay = display;
    hostHandler = XSetErrorHandler(noteError);
  }
  ~Guard() {
    XSync(display, False);
    XSetErrorHandler(hostHandler);
    guardedDisplay = nullptr;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Display* display;
};

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

class EditorUi final : public UiConnection::Observer {
 public:
  EditorUi(const LV2_URID_Map& map, const UiHost& host, const LV2UI_Resize* hostResize,
           Display* ourDisplay)
      : connection(map, host), resize(hostResize), display(ourDisplay) {}

  ~EditorUi() {
    if (editor != nullptr) {
      editor->close();
      editor.reset();
    }
    {
      Guard guard(display);
      takeEvents();
      if (container != 0 && !containerGone) XDestroyWindow(display, container);
    }
    XCloseDisplay(display);
  }

  EditorUi(const EditorUi&) = delete;
  EditorUi& operator=(const EditorUi&) = delete;

  // Builds our window in the host's and the editor in ours; false when the parent is no window.
  bool open(Window parent) {
    connection.setObserver(this);
    editor = std::make_unique<KolvaneEditor>(connection);
    ERect* rect = nullptr;
    editor->getRect(&rect);
    const int width = rect != nullptr ? rect->right - rect->left : KolvaneEditor::kDefaultWidth;
    const int height = rect != nullptr ? rect->bottom - rect->top : KolvaneEditor::kDefaultHeight;
    {
      Guard guard(display);
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, parent, &attributes) == 0) return false;
      container = XCreateSimpleWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0);
      if (container == 0) return false;
      XSelectInput(display, container, StructureNotifyMask);
      XMapWindow(display, container);
    }
    editor->open(reinterpret_cast<void*>(container));
    tellSize(width, height);
    // The plug-in answers with all it holds: values the host's ports may not show yet (the
    // cascade's steps, a program's values), the program, the drift, the read-outs.
    connection.requestRefresh();
    return true;
  }

  Window getWidget() const { return container; }
  UiConnection& getConnection() { return connection; }

  // The host's idle: the editor's events, deferred work and redraw. Non-zero once our window
  // is gone (the host closed it).
  int idle() {
    takeEvents();
    if (containerGone) return 1;
    editor->idle();
    return 0;
  }

  void valueShown(std::int32_t index) override { editor->setParameter(index, 0.0f); }

  void driftShown(bool state) override {
    COnOffButton* button = editor->getDriftSwitch();
    if (button == nullptr) return;
    button->setValue(state ? 1.0f : 0.0f);
    button->setDirty();
  }

  bool sizeRequested(std::int32_t width, std::int32_t height) override {
    {
      Guard guard(display);
      if (!containerGone) {
        XResizeWindow(display, container, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
      }
    }
    return tellSize(width, height);
  }

 private:
  bool tellSize(int width, int height) {
    if (resize == nullptr || resize->ui_resize == nullptr) return false;
    return resize->ui_resize(resize->handle, width, height) == 0;
  }

  void takeEvents() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == container) {
        containerGone = true;
      }
    }
  }

  UiConnection connection;
  const LV2UI_Resize* resize;
  Display* display;
  std::unique_ptr<KolvaneEditor> editor;
  Window container = 0;
  bool containerGone = false;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundlePath*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
  if (write == nullptr || widget == nullptr) return nullptr;
  const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
  const void* parent = findFeature(features, LV2_UI__parent);
  if (map == nullptr || map->map == nullptr) return nullptr;
  UiHost host;
  host.write = write;
  host.controller = controller;
  host.touch = static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch));
  const auto* resize = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  auto ui = std::make_unique<EditorUi>(*map, host, resize, display);
  // Without ui:parent our window starts as a child of the root, for the host to reparent.
  const Window parentWindow = parent != nullptr
                                  ? static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent))
                                  : DefaultRootWindow(display);
  if (!ui->open(parentWindow)) return nullptr;
  *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(ui->getWidget()));
  return ui.release();
}

void cleanup(LV2UI_Handle handle) { delete static_cast<EditorUi*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  if (handle == nullptr) return;
  static_cast<EditorUi*>(handle)->getConnection().portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
  return handle != nullptr ? static_cast<EditorUi*>(handle)->idle() : 1;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
  if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace ombrexa::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &ombrexa::lv2::kDescriptor : nullptr;
}
