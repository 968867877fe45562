// End to end under a virtual X server: ombrexa-host opens the built plug-in's editor in a real
// X11 window and plays a script of clicks and drags through the X server's test extension.
// The user's actions switch pages, turn a knob, press a switch, choose items from two menus and
// press the drift switch; the host sees the parameter values change, and its screenshots show
// the pages the clicks led to.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "gui/xvfb_server.h"
#include "support/menu_items.h"

namespace ombrexa::testing {
namespace {

#if defined(OMBREXA_PLUGIN)

const std::string kHost = OMBREXA_BINARY_DIR "/tools/host/ombrexa-host";

// Runs the host with DISPLAY set and its standard output in `out`; the exit status, or -1 when
// it had to be stopped.
int runHost(const std::string& display, const std::vector<std::string>& args, std::string& out) {
  const std::string capture = ::testing::TempDir() + "host_out_" + std::to_string(getpid());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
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

std::string at(const layout::Rect& r, int dx = 0, int dy = 0) {
  return std::to_string((r.left + r.right) / 2 + dx) + " " +
         std::to_string((r.top + r.bottom) / 2 + dy);
}

// Pixels of the page's background where no control of the page lies.
int expectBackground(const CBitmap& shot, std::int32_t page) {
  const CBitmap background = CBitmap::fromResource(layout::kBackgroundImages[page]);
  int compared = 0;
  for (int y = 4; y < 685; y += 29) {
    for (int x = 6; x < 976; x += 31) {
      bool onControl = false;
      for (const layout::Placement& placed : layout::pageControls(page)) {
        const layout::Rect& r = placed.control->rect;
        onControl |= x >= r.left - 3 && x < r.right + 3 && y >= r.top - 3 && y < r.bottom + 3;
      }
      const CColor expected = background.getPixel(x, y);
      if (onControl || expected.alpha != 255) continue;
      EXPECT_EQ(shot.getPixel(x, y), expected) << "page " << page << " at " << x << ", " << y;
      ++compared;
    }
  }
  return compared;
}

TEST(HostPanel, ClicksAndDragsInARealWindowChangeTheParametersTheHostSees) {
  if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_EQ(access(kHost.c_str(), X_OK), 0) << kHost << " is not built";
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  const std::string dir = ::testing::TempDir() + "host_panel_" + std::to_string(getpid()) + "_";
  const std::string page2Shot = dir + "page2.png";
  const std::string setupShot = dir + "setup.png";
  std::ostringstream script;
  script << "parameters\n"
         << "click " << at(layout::findControl(86)->rect) << "\n"  // to oscillator page 2
         << "screenshot " << page2Shot
         << "\n"
         // The filter cutoff knob of half 2, 60 pixels down: 0.3 of its range.
         << "drag " << at(layout::findControl(11)->rect) << " "
         << at(layout::findControl(11)->rect, 0, 60) << "\n"
         << "click " << at(layout::findControl(58)->rect) << "\n"   // ping-pong on
         << "click " << at(layout::findControl(48)->rect) << "\n";  // step 1's menu
  const CPoint item100 = itemPoint(1, 48, 100);
  script << "click " << item100.x << " " << item100.y << "\n"
         << "click " << at(layout::findControl(83)->rect) << "\n"   // the setup page
         << "click " << at(layout::findControl(87)->rect) << "\n";  // the mix-mode menu
  const CPoint multiply = itemPoint(2, 87, 3);
  script << "click " << multiply.x << " " << multiply.y << "\n"
         << "click " << at(layout::findControl(89)->rect) << "\n"  // drift on
         << "screenshot " << setupShot << "\n"
         << "parameters\n";
  const std::string scriptFile = dir + "script.txt";
  std::ofstream(scriptFile) << script.str();

  std::string out;
  // Without audio nothing but the clicks changes a parameter (no drift, no randomizer).
  ASSERT_EQ(
      runHost(server.getDisplay(), {OMBREXA_PLUGIN, "--script", scriptFile, "--no-audio"}, out), 0)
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
  ASSERT_EQ(page2.getWidth(), 976);
  ASSERT_EQ(setup.getHeight(), 685);
  EXPECT_GT(expectBackground(page2, 1), 300);
  EXPECT_GT(expectBackground(setup, 2), 300);
  // The drift switch shows its on frame.
  const CBitmap drift = CBitmap::fromResource(225);
  int onPixels = 0;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) {
      const CColor frame1 = drift.getPixel(x, 36 + y);
      if (frame1.alpha != 255 || frame1 == drift.getPixel(x, y)) continue;
      EXPECT_EQ(setup.getPixel(456 + x, 510 + y), frame1) << x << ", " << y;
      ++onPixels;
    }
  }
  EXPECT_GT(onPixels, 50);
}

#endif

}  // namespace
}  // namespace ombrexa::testing
