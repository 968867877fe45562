// End to end under a virtual X server: ombrexa-host opens the built plug-in's editor in a real
// X11 window and plays a script of clicks and drags through the X server's test extension.
// The user's actions switch pages, turn a knob, press a switch, choose items from two menus and
// press the drift switch; the host sees the parameter values change, and its screenshots show
// the pages the clicks led to.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/gui_fixture.h"
#include "gui/popup_list.h"
#include "gui/scale.h"
#include "gui/xvfb_server.h"
#include "shell/kolvane.h"
#include "support/menu_items.h"

namespace ombrexa::testing {
namespace {

#if defined(OMBREXA_PLUGIN)

const std::string kHost = OMBREXA_BINARY_DIR "/tools/host/ombrexa-host";

// Runs the host with DISPLAY set (and the editor's size) and its standard output in `out`; the
// exit status, or -1 when it had to be stopped.
using Environment = std::vector<std::pair<std::string, std::string>>;

int runHost(const std::string& display, const std::vector<std::string>& args, std::string& out,
            const Environment& environment = {{"OMBREXA_UI_SCALE", "1"}}) {
  const std::string capture = ::testing::TempDir() + "host_out_" + std::to_string(getpid());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (std::freopen(capture.c_str(), "w", stdout) == nullptr) _exit(126);
    std::vector<char*> argv;
    std::string host = kHost;
    argv.push_back(host.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(host.c_str(), argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(capture);
  out.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(capture.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CBitmap readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return CBitmap(bytes);
}

// The "parameter INDEX VALUE" listings of the host's output, one map per listing.
std::vector<std::map<int, float>> listings(const std::string& out) {
  std::vector<std::map<int, float>> result;
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word != "parameter") continue;
    int index = 0;
    float value = 0.0f;
    in >> index >> value;
    if (index == 0) result.emplace_back();
    if (!result.empty()) result.back()[index] = value;
  }
  return result;
}

CPoint itemPoint(std::int32_t page, std::int32_t number, std::int32_t item) {
  return menuItemPoint(page, number, item);
}

// The device pixel whose centre lies in the middle of a logical pixel at this density.
int device(int logical, double scale) {
  return static_cast<int>(std::floor((logical + 0.5) * scale));
}

// A point of the window in the script's (device) pixels.
std::string at(CPoint logical, double scale) {
  return std::to_string(device(logical.x, scale)) + " " + std::to_string(device(logical.y, scale));
}
std::string at(const layout::Rect& r, double scale, int dx = 0, int dy = 0) {
  return at(CPoint{(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + dy}, scale);
}

// Pixels of the page's background where no control of the page lies, at the density's pixels.
int expectBackground(const CBitmap& shot, std::int32_t page, std::int32_t density) {
  const double scale = kUiScales[static_cast<std::size_t>(density)];
  const CBitmap background =
      CBitmap::fromResource(layout::densityImageId(layout::kBackgroundImages[page], density));
  int compared = 0;
  for (int y = 4; y < 685; y += 29) {
    for (int x = 6; x < 976; x += 31) {
      bool onControl = false;
      for (const layout::Placement& placed : layout::pageControls(page)) {
        const layout::Rect& r = placed.control->rect;
        onControl |= x >= r.left - 3 && x < r.right + 3 && y >= r.top - 3 && y < r.bottom + 3;
      }
      const int dx = device(x, scale);
      const int dy = device(y, scale);
      const CColor expected = background.getPixel(dx, dy);
      if (onControl || expected.alpha != 255) continue;
      EXPECT_EQ(shot.getPixel(dx, dy), expected) << "page " << page << " at " << x << ", " << y;
      ++compared;
    }
  }
  return compared;
}

// At 100 % and at 200 %: the script's pointer positions are the window's device pixels, the
// editor's layout scaled; the drag is twice as many pixels at 200 % and turns the knob as far.
class HostPanel : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(HostPanel, ClicksAndDragsInARealWindowChangeTheParametersTheHostSees) {
  if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_EQ(access(kHost.c_str(), X_OK), 0) << kHost << " is not built";
  const std::int32_t density = GetParam();
  const double scale = kUiScales[static_cast<std::size_t>(density)];
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(error, "2048x1536x24")) << error;

  const std::string dir = ::testing::TempDir() + "host_panel_" + std::to_string(getpid()) + "_" +
                          std::to_string(density) + "_";
  const std::string page2Shot = dir + "page2.png";
  const std::string setupShot = dir + "setup.png";
  std::ostringstream script;
  script << "parameters\n"
         << "click " << at(layout::findControl(86)->rect, scale) << "\n"  // to oscillator page 2
         << "screenshot " << page2Shot
         << "\n"
         // The filter cutoff knob of half 2, 60 pixels down: 0.3 of its range.
         << "drag " << at(layout::findControl(11)->rect, scale) << " "
         << at(layout::findControl(11)->rect, scale, 0, 60) << "\n"
         << "click " << at(layout::findControl(58)->rect, scale) << "\n"   // ping-pong on
         << "click " << at(layout::findControl(48)->rect, scale) << "\n";  // step 1's menu
  const CPoint item100 = itemPoint(1, 48, 100);
  script << "click " << at(item100, scale) << "\n"
         << "click " << at(layout::findControl(83)->rect, scale) << "\n"   // the setup page
         << "click " << at(layout::findControl(87)->rect, scale) << "\n";  // the mix-mode menu
  const CPoint multiply = itemPoint(2, 87, 3);
  script << "click " << at(multiply, scale) << "\n"
         << "click " << at(layout::findControl(89)->rect, scale) << "\n"  // drift on
         << "screenshot " << setupShot << "\n"
         << "parameters\n";
  const std::string scriptFile = dir + "script.txt";
  std::ofstream(scriptFile) << script.str();

  std::string out;
  // Without audio nothing but the clicks changes a parameter (no drift, no randomizer).
  ASSERT_EQ(runHost(server.getDisplay(), {OMBREXA_PLUGIN, "--script", scriptFile, "--no-audio"},
                    out, {{"OMBREXA_UI_SCALE", density == 2 ? "2" : "1"}}),
            0)
      << out;
  std::remove(scriptFile.c_str());
  const auto lists = listings(out);
  ASSERT_EQ(lists.size(), 2u) << out;
  std::map<int, float> before = lists[0];
  std::map<int, float> after = lists[1];
  ASSERT_EQ(before.size(), 97u);
  ASSERT_EQ(after.size(), 97u);

  EXPECT_EQ(before[84], 1.0f);
  EXPECT_NEAR(after[84], 0.7f, 1e-5);  // FF2 Cut, turned
  EXPECT_EQ(before[68], 0.0f);
  EXPECT_EQ(after[68], 1.0f);                       // Mo2 Png, switched on
  EXPECT_EQ(after[58], (100.0f + 0.05f) / 207.0f);  // Mo2 St1: w092
  EXPECT_EQ(after[96], 3.0f);                       // MULTIPLY (VCO1 * VCO2)
  for (int i = 0; i < 97; ++i) {
    if (i == 84 || i == 68 || i == 58 || i == 96) continue;
    EXPECT_EQ(after[i], before[i]) << "parameter " << i;
  }

  const CBitmap page2 = readPng(page2Shot);
  const CBitmap setup = readPng(setupShot);
  std::remove(page2Shot.c_str());
  std::remove(setupShot.c_str());
  ASSERT_EQ(page2.getWidth(), toDevice(976, scale));
  ASSERT_EQ(setup.getHeight(), toDevice(685, scale));
  EXPECT_GT(expectBackground(page2, 1, density), 300);
  EXPECT_GT(expectBackground(setup, 2, density), 300);
  // The drift switch shows its on frame, drawn for the density, pixel for pixel.
  const CBitmap drift = CBitmap::fromResource(layout::densityImageId(225, density));
  const int frameHeight = drift.getPixelHeight() / 2;
  int onPixels = 0;
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < drift.getPixelWidth(); ++x) {
      const CColor frame1 = drift.getPixel(x, frameHeight + y);
      if (frame1.alpha != 255 || frame1 == drift.getPixel(x, y)) continue;
      EXPECT_EQ(setup.getPixel(toDevice(456, scale) + x, toDevice(510, scale) + y), frame1)
          << x << ", " << y;
      ++onPixels;
    }
  }
  EXPECT_GT(onPixels, 50);
}

INSTANTIATE_TEST_SUITE_P(Densities, HostPanel, ::testing::Values(0, 2),
                         [](const auto& param) { return param.param == 0 ? "At100" : "At200"; });

// The size menu in a real window: a right-click on the header opens it, choosing 200 % resizes
// the editor and asks the host, whose window follows; the choice is remembered for the user,
// and the window at its new size takes clicks and drags at its new pixels.
TEST(HostPanelSizeMenu, ARightClickOnThePanelChoosesTwoHundredPercentAndTheWindowFollows) {
  if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_EQ(access(kHost.c_str(), X_OK), 0) << kHost << " is not built";
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(error, "2048x1536x24")) << error;

  // Where the menu's 200 % item lies, asked of the same kit offscreen.
  const CPoint header{8, 40};
  CPoint item200;
  {
    Kolvane instrument(menuGeometryHost);
    new KolvaneEditor(instrument);
    auto* editor = dynamic_cast<KolvaneEditor*>(instrument.getEditor());
    ASSERT_TRUE(editor->openOffscreen());
    editor->openSizeMenu(header);
    auto* list = dynamic_cast<CPopupList*>(editor->getFrame()->getModalView());
    ASSERT_NE(list, nullptr);
    item200 = list->getItemRect(2).center();
  }

  const std::string dir = ::testing::TempDir() + "host_size_" + std::to_string(getpid()) + "_";
  const std::string config = dir + "config";
  const std::string shot = dir + "shot.png";
  std::ostringstream script;
  script << "parameters\n"
         << "rightclick " << header.x << " " << header.y << "\n"
         << "click " << item200.x << " " << item200.y << "\n"
         << "wait 300\n"
         << "screenshot " << shot
         << "\n"
         // The filter cutoff knob of half 1, 120 device pixels down at 200 %: 0.3 of its range.
         << "drag " << at(layout::findControl(11)->rect, 2.0) << " "
         << at(layout::findControl(11)->rect, 2.0, 0, 60) << "\n"
         << "parameters\n";
  const std::string scriptFile = dir + "script.txt";
  std::ofstream(scriptFile) << script.str();
  std::string out;
  ASSERT_EQ(runHost(server.getDisplay(), {OMBREXA_PLUGIN, "--script", scriptFile, "--no-audio"},
                    out, {{"OMBREXA_UI_SCALE", "1"}, {"XDG_CONFIG_HOME", config}}),
            0)
      << out;
  std::remove(scriptFile.c_str());

  const CBitmap shown = readPng(shot);
  std::remove(shot.c_str());
  EXPECT_EQ(shown.getWidth(), 1952);
  EXPECT_EQ(shown.getHeight(), 1370);
  EXPECT_GT(expectBackground(shown, 0, 2), 300);

  const auto lists = listings(out);
  ASSERT_EQ(lists.size(), 2u) << out;
  int changed = 0;
  for (const auto& [index, before] : lists[0]) {
    const float after = lists[1].at(index);
    if (after == before) continue;
    ++changed;
    EXPECT_EQ(before, 1.0f) << "parameter " << index;
    EXPECT_NEAR(after, 0.7f, 1e-5) << "parameter " << index;
  }
  EXPECT_EQ(changed, 1);

  std::ifstream settings(config + "/ombrexa/settings");
  std::string line;
  std::getline(settings, line);
  EXPECT_EQ(line, "ui-scale=2");
  std::filesystem::remove_all(config);
}

#endif

}  // namespace
}  // namespace ombrexa::testing
