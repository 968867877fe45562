// The editor's images: one set shared by every editor alive in the process and released with
// the last one; on Linux the build's baked pixels, used in place and equal to the decoded PNGs;
// and the pages drawn from them pixel for pixel as they always were.
#include <cairo.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_images.h"
#include "editor_fixture.h"
#include "gui/baked_image.h"
#include "platform/resources.h"

namespace ombrexa::testing {
namespace {

// FNV-1a over the visible bytes of every row of a premultiplied ARGB image.
std::uint64_t hashImage(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const auto rowBytes = static_cast<std::size_t>(cairo_image_surface_get_width(image)) * 4;
  std::uint64_t hash = 14695981039346656037ull;
  for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::size_t x = 0; x < rowBytes; ++x) {
      hash = (hash ^ row[x]) * 1099511628211ull;
    }
  }
  return hash;
}

class EditorImagesTest : public PanelTest {};

TEST_F(EditorImagesTest, EditorsAliveShareOneSetThatGoesWithTheLast) {
  ASSERT_EQ(EditorImages::sharedCount(), 1) << "the fixture's instrument holds the only set";
  auto second = std::make_unique<Kolvane>(recordingHost);
  new KolvaneEditor(*second);
  auto* other = dynamic_cast<KolvaneEditor*>(second->getEditor());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(EditorImages::sharedCount(), 2);
  for (std::int32_t id : layout::kDecodeOrder) {
    SCOPED_TRACE("image " + std::to_string(id));
    EXPECT_FALSE(editor->getImage(id).isEmpty());
    EXPECT_EQ(&editor->getImage(id), &other->getImage(id));
  }
  // A window open on each editor draws from the one set.
  ASSERT_TRUE(other->openOffscreen());
  openWindow();
  other->idle();
  EXPECT_EQ(other->getPage(0)->getBackground(), editor->getPage(0)->getBackground());

  instrument.reset();
  EXPECT_EQ(EditorImages::sharedCount(), 1);
  EXPECT_FALSE(other->getImage(240).isEmpty()) << "the set outlives the first editor";
  second.reset();
  EXPECT_EQ(EditorImages::sharedCount(), 0) << "the last editor releases the set";

  // And the next editor makes a new one.
  instrument = std::make_unique<Kolvane>(recordingHost);
  new KolvaneEditor(*instrument);
  editor = dynamic_cast<KolvaneEditor*>(instrument->getEditor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(EditorImages::sharedCount(), 1);
  EXPECT_EQ(editor->getImage(200).getWidth(), 976);
}

// Hosts build instruments on threads of their own: editors made at the same moment on several
// threads still share one set (the sanitizer builds check the lock too).
TEST(SharedEditorImages, EditorsBuiltOnSeveralThreadsAtOnceShareOneSet) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const EditorImages>> held(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      held[static_cast<std::size_t>(t)] = EditorImages::acquire();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& set : held) {
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set, held[0]);
  }
  EXPECT_EQ(EditorImages::sharedCount(), kThreads);
  held.clear();
  EXPECT_EQ(EditorImages::sharedCount(), 0);
}

TEST(BakedImages, AreTheDecodedPngsPixelForPixelUsedInPlace) {
  for (const layout::ImageInfo& info : layout::kImages) {
    SCOPED_TRACE("image " + std::to_string(info.id));
    const std::span<const std::uint8_t> baked = platform::findResource(kBakedImageType, info.id);
    ASSERT_FALSE(baked.empty()) << "the build embeds every image baked";
    const CBitmap decoded(platform::findResource("PNG", info.id));
    const CBitmap shown = CBitmap::fromResource(info.id);
    ASSERT_FALSE(decoded.isEmpty());
    ASSERT_EQ(shown.getWidth(), info.width);
    ASSERT_EQ(shown.getHeight(), info.height);
    ASSERT_EQ(decoded.getWidth(), info.width);
    ASSERT_EQ(decoded.getHeight(), info.height);

    // No copy: the bitmap's pixels are the embedded bytes.
    cairo_surface_t* surface = shown.getSurface();
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    EXPECT_GE(pixels, baked.data());
    EXPECT_LT(pixels, baked.data() + baked.size());

    cairo_surface_t* reference = decoded.getSurface();
    const auto rowBytes = static_cast<std::size_t>(info.width) * 4;
    int rowsDiffering = 0;
    for (int y = 0; y < info.height; ++y) {
      const unsigned char* a =
          pixels + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
      const unsigned char* b =
          cairo_image_surface_get_data(reference) +
          static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(reference);
      rowsDiffering += std::memcmp(a, b, rowBytes) != 0;
    }
    EXPECT_EQ(rowsDiffering, 0);
  }
}

TEST(BakedImages, BytesThatAreNoWholeBakedImageGiveAnEmptyBitmap) {
  const std::span<const std::uint8_t> baked = platform::findResource(kBakedImageType, 231);
  ASSERT_GT(baked.size(), sizeof(BakedImageHeader));
  EXPECT_FALSE(CBitmap::fromBaked(baked).isEmpty());
  EXPECT_TRUE(CBitmap::fromBaked({}).isEmpty());
  EXPECT_TRUE(CBitmap::fromBaked(baked.first(sizeof(BakedImageHeader))).isEmpty());
  EXPECT_TRUE(CBitmap::fromBaked(baked.first(baked.size() - 4)).isEmpty());
  std::vector<std::uint8_t> changed(baked.begin(), baked.end());
  changed[0] = 'X';  // the magic
  EXPECT_TRUE(CBitmap::fromBaked(changed).isEmpty());
  changed = {baked.begin(), baked.end()};
  changed[12] = 0;  // a stride that is not width x 4
  EXPECT_TRUE(CBitmap::fromBaked(changed).isEmpty());
  // PNG bytes are no baked image either.
  EXPECT_TRUE(CBitmap::fromBaked(platform::findResource("PNG", 231)).isEmpty());
}

// The three pages of the "init" program as the frame draws them, hashed. The figures were taken
// from the pages drawn with the PNGs decoded by every editor, before the images were baked and
// shared: the pixels on screen must not change.
TEST_F(EditorImagesTest, ThePagesDrawTheSamePixelsAsEver) {
  constexpr std::uint64_t kPageHash[3] = {7012281756762466627ull, 14180623566735792660ull,
                                          1563707604880116762ull};
  openWindow();
  for (std::int32_t page : {0, 1, 2}) {
    showPage(page);
    frame()->setDirty();
    editor->idle();
    EXPECT_EQ(hashImage(frame()->getImage()), kPageHash[page]) << "page " << page;
  }
}

}  // namespace
}  // namespace ombrexa::testing
