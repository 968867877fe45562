// The frame: the top of the view tree, the size of the editor window. It draws into its own
// image and shows the changed parts through its platform window at each idle; it routes mouse,
// wheel and key events to the views, and holds at most one modal view over the page (an open
// menu list or the Yes/No question).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/control.h"
#include "gui/platform_window.h"
#include "gui/view.h"

namespace ombrexa {

class COptionMenu;

class CFrame : public CViewContainer {
 public:
  // What the frame has drawn and shown since it was made; tests and benchmarks read it to
  // see that an idle with nothing changed costs nothing.
  struct DrawStats {
    std::uint64_t redraws = 0;     // redrawDirty calls that found something to draw
    std::uint64_t areas = 0;       // areas drawn
    std::uint64_t operations = 0;  // drawing operations (CDrawContext::getOperationCount)
    std::uint64_t presents = 0;    // times the window was asked to show drawn areas
  };

  // UI thread. parent is the host's window, or offscreenParent() (or null) for an image only.
  // editor may be null (no host to tell of edit gestures; linear knobs). rect is in logical
  // pixels; the image and the window have scale times as many device pixels (gui/scale.h).
  CFrame(const CRect& rect, void* systemParent, CEditorInterface* frameEditor, double scale = 1.0);
  ~CFrame() override;

  // The parent value that asks for an offscreen frame.
  static void* offscreenParent();

  // UI thread: the host's idle. Takes the window's events, then redraws what is dirty.
  void idle();
  // UI thread. Hands pending system events to the views; never blocks.
  void handleEvents();
  // UI thread. Draws every dirty area into the image and shows it; answers how many areas were
  // drawn (0 when nothing had changed).
  std::size_t redrawDirty();
  // UI thread. Marks an area for the next redraw.
  void invalidRect(const CRect& rect);

  // UI thread: input, from the platform window or synthesized by tests.
  void handleMouseDown(const CMouseEvent& event);
  void handleMouseMoved(const CMouseEvent& event);
  void handleMouseUp(const CMouseEvent& event);
  bool handleWheel(const CMouseEvent& event, float distance);
  bool handleKeyDown(const CKeyEvent& event);
  bool handleKeyUp(const CKeyEvent& event);

  // UI thread. What a mouse-down that no view takes does (the page's background under it);
  // nothing when none is set. Not called while a modal view is open.
  void setBackgroundMouseHandler(std::function<void(const CMouseEvent&)> handler) {
    backgroundMouse = std::move(handler);
  }

  // UI thread. Opens the menu's list over the page.
  void openPopup(COptionMenu* menu);
  // UI thread. Asks the question inside the window and returns at once; done(true) runs when
  // the user answers Yes, done(false) on No. A question already open is answered No first.
  void askYesNo(const std::string& caption, const std::string& text,
                std::function<void(bool)> done);
  // UI thread. Removes the modal view (its pixels are redrawn at the next idle).
  void closeModal();
  CView* getModalView() const { return modal.get(); }

  // Device pixels per logical pixel. The views, their events and their drawing are all in
  // logical pixels; only the image and the window are in device pixels.
  double getScale() const { return scale; }
  // The device size of the image and window.
  std::int32_t getDeviceWidth() const;
  std::int32_t getDeviceHeight() const;
  // The logical pixel that holds the centre of a device pixel (window events come in device
  // pixels), and the device pixels of a logical rectangle.
  CPoint toLogical(std::int32_t deviceX, std::int32_t deviceY) const;
  CRect toDeviceRect(const CRect& rect) const;

  CEditorInterface* getEditor() const { return editor; }
  bool isOffscreen() const { return window == nullptr || window->isOffscreen(); }
  // The frame's image (premultiplied ARGB, the frame's device size).
  cairo_surface_t* getImage() const { return image; }
  // UI thread, before the first paint. Takes `painted` (owned from now on) as the frame's image
  // when it is an ARGB32 image of the frame's device size holding `itsBackground` as the frame
  // shows it over its black (gui/bitmap.h's unpackOverBlack), and that bitmap covers the frame
  // pixel for pixel (logical size the frame's, pixel size its device size); the image the
  // frame made goes.
  // When that first paint finds, first under everything, a view of the frame's size with that
  // background, it draws neither the black nor the background: they are in the image already,
  // and filling 10 MB of brand-new memory twice is most of a first paint at 200 %. Any other
  // first paint draws everything, as always. An image of another kind is destroyed and the
  // frame keeps its own. True when the image was taken.
  bool adoptImage(cairo_surface_t* painted, const CBitmap* itsBackground);
  // The colour at the top left device pixel of a logical pixel.
  CColor getPixel(CPoint where) const;
  const DrawStats& getDrawStats() const { return stats; }
  // Requests sent to the window system so far (0 offscreen): an idle that finds nothing to do
  // sends none beyond looking for events.
  std::uint64_t getWindowRequestCount() const;

 private:
  CEditorInterface* editor;
  double scale;
  // Whether the first view under everything is a container of the frame's size that draws
  // this background.
  bool startsWith(const CBitmap* bitmap) const;

  std::unique_ptr<PlatformWindow> window;
  cairo_surface_t* image = nullptr;
  // Set from adoptImage until the first paint: the background the image already holds.
  const CBitmap* prepainted = nullptr;
  std::unique_ptr<CView> modal;
  // Modal views that closed from inside one of their own calls; freed at the next event.
  std::vector<std::unique_ptr<CView>> retired;
  std::vector<CRect> invalid;
  CView* mouseCapture = nullptr;
  std::function<void(const CMouseEvent&)> backgroundMouse;
  DrawStats stats;
};

}  // namespace ombrexa
