// Parameters changed on other threads while the window is open: the render loop's randomizer
// and drift on the audio thread, host automation on a thread of its own, and the user on the
// UI thread asking for randomizations. The editor only marks the changes there; at the next
// idle, on the UI thread, every control and read-out shows what the instrument holds, and the
// host hears of what the randomizations changed from that thread alone. Built
// with ThreadSanitizer (OMBREXA_SANITIZE=thread) this test also shows that none of it races.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace ombrexa::testing {
namespace {

// What every control and read-out of the three pages shows, in page order.
struct PanelState {
  std::vector<float> values;
  std::vector<std::string> texts;
  bool operator==(const PanelState&) const = default;
};

PanelState stateOf(KolvaneEditor& editor) {
  PanelState state;
  for (std::int32_t page = 0; page < 3; ++page) {
    CViewContainer* container = editor.getPage(page);
    for (std::size_t i = 0; i < container->getNbViews(); ++i) {
      auto* control = dynamic_cast<CControl*>(container->getView(i));
      state.values.push_back(control->getValue());
      if (auto* label = dynamic_cast<CTextLabel*>(control)) {
        state.texts.push_back(label->getText());
        const CColor c = label->getFontColor();
        state.texts.push_back(std::to_string(c.red) + "," + std::to_string(c.alpha));
      }
    }
  }
  return state;
}

TEST_F(PanelTest, ChangesFromOtherThreadsReachTheControlsAtTheNextIdle) {
  instrument->setSampleRate(44100.0f);
  instrument->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
  openWindow();
  instrument->setDriftEnabled(true);
  const PanelState opened = stateOf(*editor);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    while (!stop.load()) {
      instrument->processReplacing(nullptr, outputs, 256);
      blocks.fetch_add(1);
    }
  });
  std::thread automation([&] {
    std::uint32_t state = 12345;
    while (!stop.load()) {
      state = state * 1664525u + 1013904223u;
      const auto index = static_cast<VstInt32>((state >> 8) % 96);
      instrument->setParameter(index, static_cast<float>((state >> 16) & 0xFF) / 255.0f);
    }
  });
  // The UI thread meanwhile: idles, and asks for a randomization of everything now and then.
  const CPoint logo = middle(rectOf(92));
  for (int round = 0; round < 300 || blocks.load() < 200; ++round) {
    if (round % 10 == 0) {
      frame()->handleMouseDown({logo, kLButton});
      frame()->handleMouseUp({logo, 0});
    }
    editor->idle();
  }
  stop = true;
  audio.join();
  automation.join();

  // A randomization asked for after the last block has not been carried out: do it now, on
  // this thread, so that the panel is compared after every change.
  std::vector<float> left(256), right(256);
  float* outputs[] = {left.data(), right.data()};
  instrument->processReplacing(nullptr, outputs, 256);
  editor->idle();
  const PanelState followed = stateOf(*editor);
  EXPECT_NE(followed, opened);
  // What the randomizations changed reached the host from this thread only, one whole edit
  // (begin, value, end) per parameter; the drift and the automation thread told it nothing.
  const std::vector<HostEdit>& edits = hostRecord().edits;
  ASSERT_FALSE(edits.empty());
  ASSERT_EQ(edits.size() % 3, 0u);
  for (std::size_t i = 0; i < edits.size(); i += 3) {
    EXPECT_EQ(edits[i].opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits[i + 1].opcode, audioMasterAutomate);
    EXPECT_EQ(edits[i + 2].opcode, audioMasterEndEdit);
    EXPECT_EQ(edits[i + 1].index, edits[i].index);
    EXPECT_EQ(edits[i + 2].index, edits[i].index);
  }
  for (const std::thread::id thread : hostRecord().editThreads) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  // The panel the update path left is the one a fresh open builds from the instrument.
  editor->close();
  instrument->setDriftEnabled(false);
  openWindow();
  instrument->setDriftEnabled(true);
  const PanelState rebuilt = stateOf(*editor);
  ASSERT_EQ(followed.values.size(), rebuilt.values.size());
  for (std::size_t i = 0; i < followed.values.size(); ++i) {
    EXPECT_EQ(followed.values[i], rebuilt.values[i]) << "control " << i;
  }
  EXPECT_EQ(followed.texts, rebuilt.texts);
}

}  // namespace
}  // namespace ombrexa::testing
