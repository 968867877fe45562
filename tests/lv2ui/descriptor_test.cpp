// The built UI module as an LV2 host loads it: its one descriptor, what instantiate refuses,
// the widget it puts in the host's window and the size it tells the host, the refresh it asks
// the plug-in for, and the idle that reports a window the host destroyed. On a private Xvfb.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/kolvane_editor.h"
#include "gui/popup_list.h"
#include "lv2/protocol.h"
#include "lv2/ui_connection.h"
#include "lv2ui/fake_host.h"
#include "tools/font_cache_leaks.h"

#include "support/x_desk.h"

#include <X11/extensions/XTest.h>

namespace ombrexa::lv2 {
namespace {

using ombrexa::testing::XDesk;
using ombrexa::testing::XvfbServer;

// What the host offers and what the UI did with it.
class Host {
 public:
  Host() {
    resize.handle = this;
    resize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
      static_cast<Host*>(handle)->sizes.push_back({width, height});
      return 0;
    };
  }

  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                    std::uint32_t format, const void* buffer) {
    auto& self = *static_cast<Host*>(const_cast<void*>(controller));
    if (format != self.id(LV2_ATOM__eventTransfer)) return;
    const auto* object = static_cast<const LV2_Atom_Object*>(buffer);
    if (port != kPortEventsIn || size < sizeof(LV2_Atom_Object) ||
        object->body.otype != self.id(kCommandUri)) {
      return;
    }
    const LV2_Atom* command = nullptr;
    lv2_atom_object_get(object, self.id(kCommandPropertyUri), &command, 0);
    if (command != nullptr) {
      self.commands.push_back(reinterpret_cast<const LV2_Atom_Int*>(command)->body);
    }
  }

  LV2_URID id(const char* uri) { return ids.id(uri); }

  // The features, with ui:parent when a parent is given.
  std::vector<const LV2_Feature*> features(void* parent) {
    mapFeature = {LV2_URID__map, &map};
    resizeFeature = {LV2_UI__resize, &resize};
    parentFeature = {LV2_UI__parent, parent};
    std::vector<const LV2_Feature*> list = {&mapFeature, &resizeFeature};
    if (parent != nullptr) list.push_back(&parentFeature);
    list.push_back(nullptr);
    return list;
  }

  // The URID map of the tests' host; its log stays empty (its write function is not used).
  testing::FakeHost ids;
  LV2_URID_Map& map = ids.map;
  LV2UI_Resize resize{};
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::int32_t> commands;

 private:
  LV2_Feature mapFeature{};
  LV2_Feature resizeFeature{};
  LV2_Feature parentFeature{};
};

class UiModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(desk.open(1200, 800, error)) << error;
    module = dlopen(OMBREXA_LV2_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto entry =
        reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(entry(1), nullptr);
  }
  // The module stays loaded, as hosts keep it: what it shares between its editors (images,
  // fonts) lives as long as the process.

  LV2UI_Handle instantiate(const char* plugin, LV2UI_Write_Function write, void* parent,
                           LV2UI_Widget& widget) {
    const std::vector<const LV2_Feature*> features = host.features(parent);
    return descriptor->instantiate(descriptor, plugin, "/nonexistent/", write, &host, &widget,
                                   features.data());
  }

  // (parent, number of children) of an X window.
  std::pair<Window, unsigned> treeOf(Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(desk.getDisplay(), window, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    return {parent, count};
  }
  unsigned childCount(Window window) { return treeOf(window).second; }

  // (parent, width, height) of an X window.
  std::tuple<Window, unsigned, unsigned> placeOf(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(desk.getDisplay(), window, &attributes);
    return {treeOf(window).first, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height)};
  }

  const LV2UI_Idle_Interface* idleInterface() {
    return static_cast<const LV2UI_Idle_Interface*>(
        descriptor->extension_data(LV2_UI__idleInterface));
  }

  XDesk desk;
  void* module = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
  Host host;
};

TEST_F(UiModuleTest, IsTheEditorOfThePlugin) {
  EXPECT_STREQ(descriptor->URI, kUiUri);
  ASSERT_NE(idleInterface(), nullptr);
  EXPECT_EQ(descriptor->extension_data("urn:no-such-extension"), nullptr);
  EXPECT_EQ(descriptor->extension_data(nullptr), nullptr);
}

TEST_F(UiModuleTest, RefusesWhatItCannotServe) {
  LV2UI_Widget widget = nullptr;
  EXPECT_EQ(instantiate("urn:another:plugin", &Host::write, desk.windowHandle(), widget), nullptr);
  EXPECT_EQ(instantiate(nullptr, &Host::write, desk.windowHandle(), widget), nullptr);
  EXPECT_EQ(instantiate(kPluginUri, nullptr, desk.windowHandle(), widget), nullptr);
  // No urid:map.
  const LV2_Feature* none[] = {nullptr};
  EXPECT_EQ(
      descriptor->instantiate(descriptor, kPluginUri, "/", &Host::write, &host, &widget, none),
      nullptr);
  EXPECT_EQ(
      descriptor->instantiate(descriptor, kPluginUri, "/", &Host::write, &host, &widget, nullptr),
      nullptr);
  // A parent that is no window.
  EXPECT_EQ(instantiate(kPluginUri, &Host::write, reinterpret_cast<void*>(0x3fffff0), widget),
            nullptr);
  EXPECT_TRUE(host.sizes.empty());
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(UiModuleTest, OpensInTheHostsWindowTellsItsSizeAndAsksForEverything) {
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = instantiate(kPluginUri, &Host::write, desk.windowHandle(), widget);
  ASSERT_NE(ui, nullptr);
  const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
  const auto [parent, width, height] = placeOf(window);
  EXPECT_EQ(parent, desk.getWindow());
  EXPECT_EQ(width, 976u);
  EXPECT_EQ(height, 685u);
  EXPECT_EQ(host.sizes, (std::vector<std::pair<int, int>>{{976, 685}}));
  EXPECT_EQ(host.commands, (std::vector<std::int32_t>{kCommandRefresh}));

  // Port events of every kind, good and bad, and idles: the UI keeps running.
  const float value = 1.0f;
  descriptor->port_event(ui, portOfParameter(0), sizeof value, 0, &value);
  descriptor->port_event(ui, kPortCount + 5, sizeof value, 0, &value);
  descriptor->port_event(ui, kPortNotify, 3, host.id(LV2_ATOM__eventTransfer), &value);
  descriptor->port_event(ui, portOfParameter(0), sizeof value, 0, nullptr);
  EXPECT_EQ(idleInterface()->idle(ui), 0);
  EXPECT_EQ(idleInterface()->idle(ui), 0);
  EXPECT_EQ(childCount(desk.getWindow()), 1u);
  // Cleanup takes the widget out of the host's window, and leaves the window.
  descriptor->cleanup(ui);
  XSync(desk.getDisplay(), False);
  EXPECT_EQ(childCount(desk.getWindow()), 0u);
  EXPECT_EQ(std::get<1>(placeOf(desk.getWindow())), 1200u);
}

TEST_F(UiModuleTest, WithoutAParentTheWidgetWaitsUnderTheRootForTheHost) {
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = instantiate(kPluginUri, &Host::write, nullptr, widget);
  ASSERT_NE(ui, nullptr);
  const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
  EXPECT_EQ(std::get<0>(placeOf(window)), DefaultRootWindow(desk.getDisplay()));
  EXPECT_EQ(idleInterface()->idle(ui), 0);
  descriptor->cleanup(ui);
}

TEST_F(UiModuleTest, IdleSaysClosedOnceTheHostDestroyedItsWindow) {
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = instantiate(kPluginUri, &Host::write, desk.windowHandle(), widget);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(idleInterface()->idle(ui), 0);
  XDestroyWindow(desk.getDisplay(), desk.getWindow());
  XSync(desk.getDisplay(), False);
  // The notice travels on the UI's own connection: idle until it has arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int closed = 0;
  while ((closed = idleInterface()->idle(ui)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(closed, 1);
  // The host's cleanup after its window is gone destroys nothing twice.
  descriptor->cleanup(ui);
}

// The size menu's 200 % in the module's own window, clicked through XTest: the widget takes the
// new size and the host is told (ui:resize), after the size it was told at the start.
TEST_F(UiModuleTest, TheSizeMenusChoiceResizesTheWidgetAndTellsTheHost) {
  // Where the menu's 200 % item lies, asked of the same kit offscreen over a connection of our
  // own (nothing is written: no host write function).
  const CPoint header{8, 40};
  CPoint item200;
  {
    UiConnection offscreen(host.map, UiHost{});
    KolvaneEditor editor(offscreen);
    ASSERT_TRUE(editor.openOffscreen());
    editor.openSizeMenu(header);
    auto* list = dynamic_cast<CPopupList*>(editor.getFrame()->getModalView());
    ASSERT_NE(list, nullptr);
    item200 = list->getItemRect(2).center();
    editor.close();
  }
  // The choice is remembered for the user: in a folder of the test's own.
  const std::string config = ::testing::TempDir() + "lv2ui_size_" + std::to_string(getpid());
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = instantiate(kPluginUri, &Host::write, desk.windowHandle(), widget);
  ASSERT_NE(ui, nullptr);
  const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
  EXPECT_EQ(idleInterface()->idle(ui), 0);  // the first events: the window is shown

  Display* d = desk.getDisplay();
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  const auto press = [&](unsigned button, CPoint at) {
    XTestFakeMotionEvent(d, -1, x + at.x, y + at.y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
  };
  press(3, header);
  // The menu opens when the editor takes the right-click, at an idle.
  for (int i = 0; i < 10; ++i) {
    idleInterface()->idle(ui);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  press(1, item200);
  const std::pair<int, int> doubled{1952, 1370};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host.sizes.back() != doubled && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(idleInterface()->idle(ui), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(host.sizes, (std::vector<std::pair<int, int>>{{976, 685}, doubled}));
  XSync(d, False);
  const auto [parent, width, height] = placeOf(window);
  EXPECT_EQ(parent, desk.getWindow());
  EXPECT_EQ(width, 1952u);
  EXPECT_EQ(height, 1370u);
  descriptor->cleanup(ui);
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace ombrexa::lv2
