// End to end under a virtual X server: ombrexa-host loads the built plug-in, opens its editor
// in a real X11 window and takes a screenshot, which must show oscillator page 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "editor/layout.h"
#include "gui/bitmap.h"
#include "gui/xvfb_server.h"

namespace ombrexa::testing {
namespace {

#if defined(OMBREXA_HOST) && defined(OMBREXA_PLUGIN)

// Runs the host with DISPLAY set; the exit status, or -1 when it had to be stopped.
int runHost(const std::string& display, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    static std::string host = OMBREXA_HOST;
    argv.push_back(host.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(host.c_str(), argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CBitmap readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return CBitmap(bytes);
}

TEST(HostWindow, TheEditorOpensInARealWindowShowingOscillatorPage1) {
  if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  // Into folders that do not exist yet: the host makes them.
  const std::filesystem::path folder =
      ::testing::TempDir() + "ombrexa_host_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  const std::string shot = (folder / "shots" / "window.png").string();
  ASSERT_EQ(runHost(server.getDisplay(), {OMBREXA_PLUGIN, "--screenshot", shot, "--after", "600"}),
            0);

  const CBitmap screenshot = readPng(shot);
  std::filesystem::remove_all(folder);
  ASSERT_EQ(screenshot.getWidth(), 976);
  ASSERT_EQ(screenshot.getHeight(), 685);
  const CBitmap page = CBitmap::fromResource(200);
  ASSERT_FALSE(page.isEmpty());

  // The background wherever no control of page 0 covers it...
  int compared = 0;
  for (int y = 4; y < 685; y += 29) {
    for (int x = 6; x < 976; x += 31) {
      bool onControl = false;
      for (const layout::Placement& placed : layout::pageControls(0)) {
        const layout::Rect& r = placed.control->rect;
        onControl |= x >= r.left - 3 && x < r.right + 3 && y >= r.top - 3 && y < r.bottom + 3;
      }
      if (onControl) continue;
      ASSERT_EQ(screenshot.getPixel(x, y), page.getPixel(x, y)) << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 400);
  // ...and the page-select lamp drawn off, as on page 1 it always reads.
  const CBitmap lamp = CBitmap::fromResource(218);
  const layout::Rect select = layout::findControl(86)->rect;
  int lampPixels = 0;
  for (int y = 0; y < select.height(); ++y) {
    for (int x = 0; x < select.width(); ++x) {
      const CColor drawn = lamp.getPixel(x, y);
      if (drawn.alpha != 255) continue;
      EXPECT_EQ(screenshot.getPixel(select.left + x, select.top + y), drawn) << x << ", " << y;
      ++lampPixels;
    }
  }
  EXPECT_GT(lampPixels, 100);
}

TEST(HostWindow, RefusesWhatItCannotOpen) {
  if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  EXPECT_EQ(runHost(server.getDisplay(), {"/nonexistent/plugin.so", "--screenshot", "/dev/null"}),
            1);
  EXPECT_EQ(runHost(server.getDisplay(), {}), 2);
  EXPECT_EQ(runHost(server.getDisplay(), {OMBREXA_PLUGIN, "--after", "soon"}), 2);
  // No display at all: an error, not a crash.
  EXPECT_EQ(runHost(":999999", {OMBREXA_PLUGIN, "--screenshot", "/dev/null"}), 1);
}

#endif

}  // namespace
}  // namespace ombrexa::testing
