// The Linux window: a child of the host's window on a display connection of our own, so that
// the host's toolkit and ours never share Xlib state. Events are drained without blocking in
// the host's idle; drawing copies areas of the frame's image into the window.
#if !defined(_WIN32)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "gui/frame.h"
#include "gui/platform_window.h"

namespace ombrexa {

namespace {

// Xlib's error handler is one per process. While our calls run, a handler of ours notes the
// errors of our own connection (a parent the host destroyed before closing us, say) instead of
// letting the default handler end the host's process; errors of other connections go to the
// handler that was installed before.
Display* trappedDisplay = nullptr;
bool trappedError = false;
XErrorHandler previousHandler = nullptr;
int trapDepth = 0;

int trapError(Display* display, XErrorEvent* error) {
  if (display == trappedDisplay) {
    trappedError = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* connection) : display(connection) {
    // Only the outermost trap swaps the handler; nested ones share it.
    if (trapDepth++ > 0) return;
    trappedDisplay = connection;
    trappedError = false;
    previousHandler = XSetErrorHandler(trapError);
  }
  ~ErrorTrap() {
    // Errors arrive asynchronously; a sync delivers them while our handler is still in place.
    XSync(display, False);
    if (--trapDepth > 0) return;
    XSetErrorHandler(previousHandler);
    trappedDisplay = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed() {
    XSync(display, False);
    return trappedError;
  }

 private:
  Display* display;
};

std::uint32_t modifiersOf(unsigned int state) {
  std::uint32_t buttons = 0;
  if ((state & Button1Mask) != 0) buttons |= kLButton;
  if ((state & Button2Mask) != 0) buttons |= kMButton;
  if ((state & Button3Mask) != 0) buttons |= kRButton;
  if ((state & ShiftMask) != 0) buttons |= kShift;
  if ((state & ControlMask) != 0) buttons |= kControl;
  if ((state & Mod1Mask) != 0) buttons |= kAlt;
  return buttons;
}

CKeyEvent keyOf(XKeyEvent& event) {
  char text[8] = {};
  KeySym symbol = NoSymbol;
  const int length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
  CKeyEvent key;
  if (length == 1) key.character = static_cast<unsigned char>(text[0]);
  if (symbol == XK_Escape) key.key = CVirtualKey::kEscape;
  if (symbol == XK_Return || symbol == XK_KP_Enter) key.key = CVirtualKey::kReturn;
  if (symbol == XK_space) key.key = CVirtualKey::kSpace;
  key.modifiers = modifiersOf(event.state);
  return key;
}

class X11Window final : public PlatformWindow {
 public:
  X11Window(Display* connection, Window parentWindow, const CRect& size)
      : display(connection),
        parent(parentWindow),
        width(size.getWidth()),
        height(size.getHeight()) {}

  bool create() {
    ErrorTrap trap(display);
    XWindowAttributes parentAttributes;
    if (XGetWindowAttributes(display, parent, &parentAttributes) == 0 || trap.failed()) {
      return false;
    }
    XSetWindowAttributes attributes{};
    // No background: the window shows our pixels only, never a flash of a cleared background.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    if (trap.failed() || window == 0) {
      window = 0;
      return false;
    }
    XMapWindow(display, window);
    surface = cairo_xlib_surface_create(display, window, parentAttributes.visual, width, height);
    if (takesImageAsIs(parentAttributes)) {
      graphics = XCreateGC(display, window, 0, nullptr);
    }
    XFlush(display);
    alive = !trap.failed();
    return alive;
  }

  ~X11Window() override {
    {
      ErrorTrap trap(display);
      if (surface != nullptr) {
        // Cairo keeps per-connection data until its device is finished; the connection is ours
        // and closes below, so finish it here.
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
        cairo_surface_destroy(surface);
        if (device != nullptr) {
          cairo_device_finish(device);
          cairo_device_destroy(device);
        }
      }
      if (graphics != nullptr) XFreeGC(display, graphics);
      if (window != 0 && alive) XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
  }

  void pollEvents(CFrame& frame) override {
    if (!alive) return;
    // The common idle: nothing queued. Looking costs no request (Xlib only reads the socket),
    // and no error of ours can be pending, since every trapped call below syncs before it
    // ends; the trap's round trips are for when there is something to handle.
    if (XPending(display) == 0) return;
    ErrorTrap trap(display);
    std::vector<CRect> exposed;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.xany.window != window) continue;
      switch (event.type) {
        case Expose:
          exposed.push_back({event.xexpose.x, event.xexpose.y,
                             event.xexpose.x + event.xexpose.width,
                             event.xexpose.y + event.xexpose.height});
          break;
        case ButtonPress: {
          CMouseEvent mouse{frame.toLogical(event.xbutton.x, event.xbutton.y),
                            modifiersOf(event.xbutton.state)};
          if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
            frame.handleWheel(mouse, event.xbutton.button == Button4 ? 1.0f : -1.0f);
            break;
          }
          if (event.xbutton.button == Button1) mouse.buttons |= kLButton;
          if (event.xbutton.button == Button2) mouse.buttons |= kMButton;
          if (event.xbutton.button == Button3) mouse.buttons |= kRButton;
          frame.handleMouseDown(mouse);
          break;
        }
        case ButtonRelease:
          if (event.xbutton.button == Button1) {
            frame.handleMouseUp({frame.toLogical(event.xbutton.x, event.xbutton.y),
                                 modifiersOf(event.xbutton.state)});
          }
          break;
        case MotionNotify: {
          // Only the latest position of a burst matters: the motions that follow at once.
          // Not any later one in the queue: a drag whose release is queued too would be
          // moved to where the pointer went after the release (seen in Ardour, whose idle
          // comes seldom enough for a whole quick drag to wait in the queue).
          while (XPending(display) > 0) {
            XEvent next;
            XPeekEvent(display, &next);
            if (next.type != MotionNotify || next.xany.window != window) break;
            XNextEvent(display, &event);
          }
          frame.handleMouseMoved({frame.toLogical(event.xmotion.x, event.xmotion.y),
                                  modifiersOf(event.xmotion.state)});
          break;
        }
        case KeyPress:
        case KeyRelease: {
          const CKeyEvent key = keyOf(event.xkey);
          const bool used =
              event.type == KeyPress ? frame.handleKeyDown(key) : frame.handleKeyUp(key);
          // Keys we do not use belong to the host (it may play notes with them).
          if (!used) {
            XEvent forwarded = event;
            forwarded.xkey.window = parent;
            XSendEvent(display, parent, True,
                       event.type == KeyPress ? KeyPressMask : KeyReleaseMask, &forwarded);
          }
          break;
        }
        case DestroyNotify:
          if (event.xdestroywindow.window == window) alive = false;
          break;
        default: break;
      }
      if (!alive) break;
    }
    // A frame still wholly dirty has not been painted yet (the first expose of a new window
    // comes before its first paint): its next redraw sends every pixel anyway, so sending the
    // unpainted image now would only send it twice.
    if (!exposed.empty() && !frame.isDirty()) present(frame.getImage(), exposed);
    if (trap.failed()) alive = false;
  }

  void present(cairo_surface_t* image, std::span<const CRect> areas) override {
    if (!alive || surface == nullptr || areas.empty()) return;
    ErrorTrap trap(display);
    if (graphics != nullptr && putImage(image, areas)) {
      XFlush(display);
      if (trap.failed()) alive = false;
      return;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    for (const CRect& area : areas) {
      cairo_rectangle(cr, area.left, area.top, area.getWidth(), area.getHeight());
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    XFlush(display);
    if (trap.failed()) alive = false;
  }

  bool isOffscreen() const override { return false; }

  // Xlib numbers every request it sends on the connection; the connection is this window's own.
  std::uint64_t getRequestCount() const override { return NextRequest(display) - 1; }

 private:
  // Whether the window's pixels are 32-bit words 0x??RRGGBB, the frame's image words: then its
  // areas go to the window as they are, with plain image requests. Cairo would send them through
  // a shared memory segment that it makes for each new connection and fills page by page, three
  // times slower for a whole 200 % page (about 20 ms against 7 under Xvfb).
  bool takesImageAsIs(const XWindowAttributes& attributes) {
    const Visual* visual = attributes.visual;
    if (visual == nullptr || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
      return false;
    }
    if (attributes.depth != 24 && attributes.depth != 32) return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool words = false;
    for (int i = 0; i < count; ++i) {
      if (formats[i].depth == attributes.depth) words = formats[i].bits_per_pixel == 32;
    }
    if (formats != nullptr) XFree(formats);
    if (words) depth = attributes.depth;
    return words;
  }

  // Sends these areas of an ARGB32 image of the window's size; false (nothing sent) for an
  // image of another kind, which cairo then converts.
  bool putImage(cairo_surface_t* image, std::span<const CRect> areas) {
    if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(image) != width ||
        cairo_image_surface_get_height(image) != height) {
      return false;
    }
    cairo_surface_flush(image);
    XImage shown{};
    shown.width = width;
    shown.height = height;
    shown.format = ZPixmap;
    shown.data = reinterpret_cast<char*>(cairo_image_surface_get_data(image));
    // The image's words are in this machine's byte order; Xlib swaps them for a server of the
    // other order.
    shown.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    shown.bitmap_unit = 32;
    shown.bitmap_bit_order = shown.byte_order;
    shown.bitmap_pad = 32;
    shown.depth = depth;
    shown.bytes_per_line = cairo_image_surface_get_stride(image);
    shown.bits_per_pixel = 32;
    shown.red_mask = 0xFF0000;
    shown.green_mask = 0xFF00;
    shown.blue_mask = 0xFF;
    if (XInitImage(&shown) == 0) return false;
    for (const CRect& area : areas) {
      const CRect inside{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width),
                         std::min(area.bottom, height)};
      if (inside.getWidth() <= 0 || inside.getHeight() <= 0) continue;
      XPutImage(display, window, graphics, &shown, inside.left, inside.top, inside.left, inside.top,
                static_cast<unsigned>(inside.getWidth()),
                static_cast<unsigned>(inside.getHeight()));
    }
    return true;
  }

  Display* display;
  Window parent;
  Window window = 0;
  cairo_surface_t* surface = nullptr;
  GC graphics = nullptr;  // set where the window takes the frame's image as it is
  int depth = 0;
  int width;
  int height;
  bool alive = false;
};

}  // namespace

std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, const CRect& size) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return createOffscreenWindow();
  auto window = std::make_unique<X11Window>(display, reinterpret_cast<Window>(parent), size);
  if (!window->create()) return createOffscreenWindow();
  return window;
}

}  // namespace ombrexa

#endif
