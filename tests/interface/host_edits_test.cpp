// The built plug-in's editor in a real X11 window under a virtual X server, its controls pressed
// with events sent to the editor's window. Every editor command that changes parameters tells
// the host of each value it changed as one edit: begin edit, the automated value, end edit,
// from the thread the editor runs on, and of nothing it left alone. The randomizer, carried out
// by the render call, is told by the editor's next idle. The drift and the host's own changes
// are never told. A host that applies every told value again hears the same output, sample for
// sample, as one that ignores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// cairo's Xlib backend keeps one record per process from its first paint on a window (see
// tests/gui/x11_window_test.cpp); fontconfig's cache is covered by the fixture.
#define OMBREXA_LSAN_EXTRA "leak:libcairo.so.2\n"
#include "core/parameters.h"
#include "gui/gui_fixture.h"
#include "interface/plugin_host.h"
#include "support/menu_items.h"
#include "support/midi_event.h"

// After GoogleTest and the kit: Xlib's macros (None, Bool, Status) would rewrite them.
#include "support/x_desk.h"

#include <X11/keysym.h>

namespace ombrexa::testing {
namespace {

constexpr VstInt32 kBlock = 256;
constexpr VstIntPtr kProgram = 10;

// Plan numbers of the controls used here.
constexpr std::int32_t kFirstStepArrow = 30;  // step 1 up; 31 down
constexpr std::int32_t kPresetPrev = 46;
constexpr std::int32_t kPresetNext = 47;
constexpr std::int32_t kFirstStepMenu = 48;
constexpr std::int32_t kRandomStepsButton = 60;
constexpr std::int32_t kPresetMenu = 68;
constexpr std::int32_t kSetupSwitch = 83;
constexpr std::int32_t kCopy1To2 = 84;
constexpr std::int32_t kCopy2To1 = 85;
constexpr std::int32_t kPageSelect = 86;
constexpr std::int32_t kMixMenu = 87;
constexpr std::int32_t kDrift = 89;
constexpr std::int32_t kTube1 = 90;
constexpr std::int32_t kTube2 = 91;
constexpr std::int32_t kLogo = 92;

bool isEdit(VstInt32 opcode) {
  return opcode == audioMasterBeginEdit || opcode == audioMasterAutomate ||
         opcode == audioMasterEndEdit;
}

// One plug-in with its editor open in the desk's window, driven as a user and a host drive it:
// clicks and keys through the X server, idles and parameter calls on this thread, blocks on an
// audio thread of their own (started and joined for each run of blocks, so that the host's
// record is never written by two threads at once).
class Session {
 public:
  Session(XDesk& xdesk, bool echo) : desk(xdesk), plugin("VSTPluginMain", echo) {}

  void open() {
    ASSERT_NE(plugin.get(), nullptr);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
    Display* display = desk.getDisplay();
    XSelectInput(display, desk.getWindow(), KeyPressMask);
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, desk.windowHandle()), 1);
    XSync(display, False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, desk.getWindow(), &root, &parent, &children, &count);
    ASSERT_EQ(count, 1u);
    editorWindow = children[0];
    XFree(children);
    settle();
  }
  ~Session() {
    if (editorWindow != 0) plugin.dispatch(effEditClose);
  }

  // A press and a release in the middle of a control of the page shown.
  void click(std::int32_t number) {
    const layout::Rect& r = layout::findControl(number)->rect;
    clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void clickAt(int x, int y) {
    for (const int type : {ButtonPress, ButtonRelease}) {
      XEvent event{};
      event.xbutton.type = type;
      event.xbutton.display = desk.getDisplay();
      event.xbutton.window = editorWindow;
      event.xbutton.x = x;
      event.xbutton.y = y;
      event.xbutton.button = Button1;
      event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      event.xbutton.same_screen = True;
      XSendEvent(desk.getDisplay(), editorWindow, False,
                 type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
  }
  // Opens the menu and clicks its item.
  void choose(std::int32_t onPage, std::int32_t number, std::int32_t item) {
    const CPoint at = menuItemPoint(onPage, number, item);
    click(number);
    clickAt(at.x, at.y);
  }
  void key(KeySym symbol, int mark = 0) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = desk.getDisplay();
    event.xkey.window = editorWindow;
    event.xkey.keycode = XKeysymToKeycode(desk.getDisplay(), symbol);
    event.xkey.x = mark;
    event.xkey.same_screen = True;
    XSendEvent(desk.getDisplay(), editorWindow, False, KeyPressMask, &event);
  }
  // Idles until the editor has handled every event sent so far: a key it has no use for, sent
  // last, comes back to the parent window once the editor has reached it.
  void settle() {
    const int mark = ++marks;
    key(XK_F12, mark);
    XSync(desk.getDisplay(), False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      plugin.dispatch(effEditIdle);
      while (XPending(desk.getDisplay()) > 0) {
        XEvent event;
        XNextEvent(desk.getDisplay(), &event);
        if (event.type == KeyPress && event.xkey.x == mark) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the editor did not handle its events";
  }
  void showPage(std::int32_t target) {
    if (target == 2 && page != 2) {
      click(kSetupSwitch);
      lastOscPage = page;
      page = 2;
    }
    if (target < 2 && page == 2) {
      click(kSetupSwitch);
      page = lastOscPage;
    }
    if (target < 2 && page != target) {
      click(kPageSelect);
      page = target;
    }
    settle();
  }
  std::int32_t getPage() const { return page; }

  // Blocks on an audio thread; the first run starts a note.
  void render(int blocks, VstInt32 frames = kBlock) {
    std::thread audio([this, blocks, frames] {
      if (!noteStarted) {
        VstMidiEvent note = midiEvent(0x90, 57, 100, 0);
        VstEvents events = singleEventList(note);
        plugin.dispatch(effProcessEvents, 0, 0, &events);
        noteStarted = true;
      }
      std::vector<float> left(static_cast<std::size_t>(frames));
      std::vector<float> right(left.size());
      float* outputs[] = {left.data(), right.data()};
      for (int b = 0; b < blocks; ++b) {
        plugin->processReplacing(plugin.get(), nullptr, outputs, frames);
        output.insert(output.end(), left.begin(), left.end());
      }
    });
    audio.join();
  }
  void idle() { plugin.dispatch(effEditIdle); }

  // The 97 values as the state the host saves holds them.
  std::vector<float> storedValues() const {
    void* data = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    std::vector<float> values;
    if (size != 816 || data == nullptr) return values;
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      double v = 0.0;
      std::memcpy(&v, static_cast<const char*>(data) + 8 + 8 * storedSlot(i), sizeof v);
      values.push_back(static_cast<float>(v));
    }
    return values;
  }
  // The begin edits, automations and end edits the host received, in order.
  std::vector<HostCall> edits() const {
    std::vector<HostCall> out;
    for (const HostCall& call : hostState().calls) {
      if (isEdit(call.opcode)) out.push_back(call);
    }
    return out;
  }
  void forgetCalls() { hostState().calls.clear(); }
  const Plugin& getPlugin() const { return plugin; }
  const std::vector<float>& getOutput() const { return output; }

 private:
  XDesk& desk;
  Plugin plugin;
  Window editorWindow = 0;
  int marks = 0;
  std::int32_t page = 0;
  std::int32_t lastOscPage = 0;
  bool noteStarted = false;
  std::vector<float> output;
};

// One triple for each index whose value differs from `before`, in index order, with the value
// the plug-in now holds, all from `thread`; nothing else.
void expectOneEditPerChange(const Session& session, const std::vector<float>& before,
                            std::thread::id thread, std::size_t& changedCount) {
  const std::vector<float> after = session.storedValues();
  ASSERT_EQ(after.size(), before.size());
  const std::vector<HostCall> edits = session.edits();
  std::size_t at = 0;
  changedCount = 0;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (after[slot] == before[slot]) continue;
    ++changedCount;
    ASSERT_LE(at + 3, edits.size()) << "no edit for parameter " << i;
    const VstInt32 opcodes[] = {audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit};
    for (int n = 0; n < 3; ++n) {
      const HostCall& call = edits[at + static_cast<std::size_t>(n)];
      EXPECT_EQ(call.opcode, opcodes[n]) << "parameter " << i;
      EXPECT_EQ(call.index, i);
      EXPECT_EQ(call.thread, thread) << "parameter " << i;
    }
    EXPECT_EQ(edits[at + 1].opt, after[slot]) << "parameter " << i;
    at += 3;
  }
  EXPECT_EQ(at, edits.size()) << "edits beyond the changed parameters";
}

struct CommandCase {
  const char* name;
  std::int32_t page;  // the page the command is on
  void (*act)(Session&);
  // The randomizer: carried out by the next render call and told by the idle after it.
  bool byRender;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

void clickTube(Session& s) { s.click(s.getPage() == 0 ? kTube1 : kTube2); }
void clickLogo(Session& s) { s.click(kLogo); }
void randomSteps(Session& s) { s.click(kRandomStepsButton); }
void copyHalf(Session& s) {
  s.click(s.getPage() == 0 ? kCopy1To2 : kCopy2To1);
  s.key(XK_y);  // the question's Yes
}
void presetNext(Session& s) { s.click(kPresetNext); }
void presetPrev(Session& s) { s.click(kPresetPrev); }
void presetMenu(Session& s) { s.choose(s.getPage(), kPresetMenu, 64); }
void stepUp(Session& s) { s.click(kFirstStepArrow + 6); }
void stepDown(Session& s) { s.click(kFirstStepArrow + 1); }
void stepMenu(Session& s) { s.choose(s.getPage(), kFirstStepMenu + 2, 100); }
void mixMenu(Session& s) { s.choose(2, kMixMenu, 3); }

// Renders, runs the command, renders; checks what the host was told. The whole output.
std::vector<float> runCommand(XDesk& desk, const CommandCase& c, bool echo) {
  Session session(desk, echo);
  session.open();
  if (::testing::Test::HasFatalFailure()) return {};
  // A factory sound whose halves differ, so that every command has something to change.
  const Plugin& plugin = session.getPlugin();
  plugin.dispatch(effSetProgram, 0, kProgram);
  // Patterns away from the first, so that the previous-pattern arrow has one to go to.
  plugin->setParameter(plugin.get(), kMoPat, 0.3f);
  plugin->setParameter(plugin.get(), kHalfParamCount + kMoPat, 0.3f);
  session.showPage(c.page);
  session.render(20);
  const std::vector<float> before = session.storedValues();
  session.forgetCalls();
  c.act(session);
  session.settle();
  if (c.byRender) {
    EXPECT_TRUE(session.edits().empty()) << "told before the render call carried it out";
    session.render(1);
    EXPECT_TRUE(session.edits().empty()) << "told from the audio thread";
    session.idle();
  } else {
    session.render(1);
  }
  std::size_t changed = 0;
  expectOneEditPerChange(session, before, std::this_thread::get_id(), changed);
  EXPECT_GT(changed, 0u) << "the command changed nothing: the case proves nothing";
  session.render(20);
  return session.getOutput();
}

class HostEditsTest : public ::testing::TestWithParam<CommandCase> {
 protected:
  static void SetUpTestSuite() {
    // The same draws in both runs of a case: the instrument's generator and the random-steps
    // button's are seeded from this clock.
    setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
    desk = new XDesk;
    if (XvfbServer::program().empty()) return;
    std::string error;
    if (!desk->open(976, 685, error)) startError = error.empty() ? "no X server" : error;
  }
  static void TearDownTestSuite() {
    delete desk;
    desk = nullptr;
    unsetenv("OMBREXA_FIXED_CLOCK");
  }
  void SetUp() override {
    if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(startError.empty()) << startError;
  }
  static XDesk* desk;
  static std::string startError;
};

XDesk* HostEditsTest::desk = nullptr;
std::string HostEditsTest::startError;

TEST_P(HostEditsTest, OneEditPerChangedValueFromTheEditorThreadAndTheSameSound) {
  const std::vector<float> quiet = runCommand(*desk, GetParam(), false);
  const std::vector<float> echoed = runCommand(*desk, GetParam(), true);
  ASSERT_EQ(quiet.size(), static_cast<std::size_t>(41 * kBlock));
  float peak = 0.0f;
  for (float v : quiet) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f) << "a silent render compares nothing";
  ASSERT_EQ(echoed.size(), quiet.size());
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    ASSERT_EQ(echoed[i], quiet[i]) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, HostEditsTest,
                         ::testing::Values(CommandCase{"randomizeAll", 0, clickLogo, true},
                                           CommandCase{"randomizeHalf1", 0, clickTube, true},
                                           CommandCase{"randomizeHalf2", 1, clickTube, true},
                                           CommandCase{"randomSteps1", 0, randomSteps, false},
                                           CommandCase{"randomSteps2", 1, randomSteps, false},
                                           CommandCase{"copy1To2", 0, copyHalf, false},
                                           CommandCase{"copy2To1", 1, copyHalf, false},
                                           CommandCase{"presetNext", 1, presetNext, false},
                                           CommandCase{"presetPrev", 0, presetPrev, false},
                                           CommandCase{"presetMenu", 1, presetMenu, false},
                                           CommandCase{"stepUp", 0, stepUp, false},
                                           CommandCase{"stepDown", 1, stepDown, false},
                                           CommandCase{"stepMenu", 0, stepMenu, false},
                                           CommandCase{"mixMenu", 2, mixMenu, false}),
                         [](const ::testing::TestParamInfo<CommandCase>& shown) {
                           return shown.param.name;
                         });

// The drift moves values on the audio thread and the host moves them itself (automation,
// programs, chunks): the editor tells the host of none of it.
TEST_F(HostEditsTest, TheDriftAndTheHostsOwnChangesAreNeverTold) {
  Session session(*desk, false);
  session.open();
  ASSERT_FALSE(HasFatalFailure());
  session.showPage(2);
  session.click(kDrift);
  session.settle();
  const Plugin& plugin = session.getPlugin();
  // Every parameter the drift may move in the middle of its range, so that every step moves one.
  for (const VstInt32 index :
       {2, 50, 36, 84, 25, 73, 27, 75, 18, 66, 23, 71, 24, 72, 38, 86, 39, 87}) {
    plugin->setParameter(plugin.get(), index, 0.5f);
  }
  session.idle();
  std::vector<float> before = session.storedValues();
  session.forgetCalls();
  // 3000 blocks of 100 frames: three drift steps, with idles between.
  for (int round = 0; round < 30; ++round) {
    session.render(100, 100);
    session.idle();
  }
  EXPECT_NE(session.storedValues(), before) << "the drift moved nothing";
  before = session.storedValues();
  plugin->setParameter(plugin.get(), kFfCut, 0.25f);
  plugin->setParameter(plugin.get(), kMixModIndex, 2.0f);
  plugin.dispatch(effSetProgram, 0, 7);
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
  ASSERT_EQ(size, 816);
  std::vector<char> saved(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  plugin.dispatch(effSetProgram, 0, 3);
  plugin.dispatch(effSetChunk, 0, size, saved.data());
  for (int i = 0; i < 5; ++i) session.idle();
  session.settle();
  EXPECT_NE(session.storedValues(), before);
  EXPECT_TRUE(session.edits().empty());
}

}  // namespace
}  // namespace ombrexa::testing
