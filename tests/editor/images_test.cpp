// The editor's images: one set shared by every editor alive in the process and released with
// the last one; on Linux the build's baked pixels, used in place and equal to the decoded PNGs,
// and the denser ones packed, equal to theirs once unpacked; and the pages drawn from them pixel
// for pixel as they always were.
#include <cairo.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_images.h"
#include "editor_fixture.h"
#include "gui/baked_image.h"
#include "gui/draw_context.h"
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

// How many rows of two ARGB images of one size differ in any visible byte; -1 when their sizes
// differ.
int rowsDiffering(cairo_surface_t* a, cairo_surface_t* b) {
  const int width = cairo_image_surface_get_width(a);
  const int height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
    return -1;
  }
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const auto rowBytes = static_cast<std::size_t>(width) * 4;
  int count = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* rowA = cairo_image_surface_get_data(a) +
                                static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(a);
    const unsigned char* rowB = cairo_image_surface_get_data(b) +
                                static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(b);
    count += std::memcmp(rowA, rowB, rowBytes) != 0;
  }
  return count;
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

    EXPECT_EQ(rowsDiffering(surface, decoded.getSurface()), 0);
  }
}

// The denser images are embedded packed; unpacked they are their PNGs decoded, pixel for pixel,
// and an editor's set of that density is made of them.
TEST(PackedImages, UnpackToTheDecodedPngsPixelForPixel) {
  for (const std::int32_t density : {1, 2}) {
    const std::shared_ptr<const EditorImages> set = EditorImages::acquire(density);
    for (const layout::ImageInfo& info : layout::kImages) {
      const std::int32_t id = layout::densityImageId(info.id, density);
      SCOPED_TRACE("image " + std::to_string(id));
      const std::span<const std::uint8_t> packed = platform::findResource(kPackedImageType, id);
      ASSERT_FALSE(packed.empty()) << "the build embeds every denser image packed";
      EXPECT_TRUE(platform::findResource(kBakedImageType, id).empty());
      const CBitmap unpacked = CBitmap::fromPacked(packed);
      const CBitmap decoded(platform::findResource("PNG", id));
      ASSERT_FALSE(unpacked.isEmpty());
      ASSERT_FALSE(decoded.isEmpty());
      EXPECT_LT(packed.size() * 2, static_cast<std::size_t>(unpacked.getPixelWidth()) *
                                       static_cast<std::size_t>(unpacked.getPixelHeight()) * 4)
          << "packed to less than half its pixels";
      EXPECT_EQ(rowsDiffering(unpacked.getSurface(), decoded.getSurface()), 0);
      const CBitmap& inSet = set->get(info.id);
      ASSERT_FALSE(inSet.isEmpty());
      EXPECT_EQ(inSet.getWidth(), info.width) << "logical size";
      EXPECT_EQ(rowsDiffering(inSet.getSurface(), decoded.getSurface()), 0);
    }
  }
}

// Packed bytes that are not whole, or whose block does not unpack to exactly the image's
// pixels, give an empty bitmap and touch nothing outside themselves.
TEST(PackedImages, BytesThatAreNoWholePackedImageGiveAnEmptyBitmap) {
  const std::span<const std::uint8_t> packed =
      platform::findResource(kPackedImageType, layout::densityImageId(231, 2));
  ASSERT_GT(packed.size(), sizeof(PackedImageHeader) + 16);
  const std::vector<std::uint8_t> whole(packed.begin(), packed.end());
  ASSERT_FALSE(CBitmap::fromPacked(whole).isEmpty());

  using Change = void (*)(std::vector<std::uint8_t>&);
  const struct {
    const char* what;
    Change change;
  } kCases[] = {
      {"nothing at all", [](std::vector<std::uint8_t>& b) { b.clear(); }},
      {"the header only",
       [](std::vector<std::uint8_t>& b) { b.resize(sizeof(PackedImageHeader)); }},
      {"a block cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 5); }},
      {"another magic", [](std::vector<std::uint8_t>& b) { b[2] = 'K'; }},
      {"a stride that is not width x 4", [](std::vector<std::uint8_t>& b) { b[12] += 4; }},
      {"one row more than the block holds", [](std::vector<std::uint8_t>& b) { b[8] += 1; }},
      {"one row less than the block holds", [](std::vector<std::uint8_t>& b) { b[8] -= 1; }},
      {"a packed size beyond the bytes", [](std::vector<std::uint8_t>& b) { b[16] += 1; }},
      {"the block's bytes garbled",
       [](std::vector<std::uint8_t>& b) {
         for (std::size_t i = sizeof(PackedImageHeader); i < b.size(); i += 3) b[i] ^= 0xA5;
       }},
      {"more block than the image's pixels",
       [](std::vector<std::uint8_t>& b) {
         // The block followed by itself again, its size told: whatever the decoder makes of the
         // join, it is not exactly the image's bytes.
         const std::vector<std::uint8_t> block(b.begin() + sizeof(PackedImageHeader), b.end());
         b.insert(b.end(), block.begin(), block.end());
         std::uint32_t size = 0;
         std::memcpy(&size, b.data() + 16, sizeof size);
         size *= 2;
         std::memcpy(b.data() + 16, &size, sizeof size);
       }},
  };
  for (const auto& bad : kCases) {
    std::vector<std::uint8_t> bytes = whole;
    bad.change(bytes);
    EXPECT_TRUE(CBitmap::fromPacked(bytes).isEmpty()) << bad.what;
    // Unpacked on first use, the same bytes give no pixels either, and drawing draws nothing.
    const CBitmap late = CBitmap::fromPackedWhenFirstDrawn(bytes);
    EXPECT_EQ(late.getSurface(), nullptr) << bad.what;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(target);
    {
      CDrawContext context(cr, 1.0);
      context.drawBitmap(late, {0, 0, 8, 8});
      EXPECT_EQ(context.getOperationCount(), 0u) << bad.what;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
  }
  // Neither a baked image nor a PNG is a packed one.
  EXPECT_TRUE(CBitmap::fromPacked(platform::findResource(kBakedImageType, 231)).isEmpty());
  EXPECT_TRUE(CBitmap::fromPacked(platform::findResource("PNG", 231)).isEmpty());
}

// A page background unpacked on first use: its size known at once, the same pixels as unpacked
// at once, made once however many threads ask for them together.
TEST(PackedImages, UnpackedOnFirstUseTheSamePixelsOnceForAllThreads) {
  const std::span<const std::uint8_t> packed =
      platform::findResource(kPackedImageType, layout::densityImageId(201, 2));
  ASSERT_FALSE(packed.empty());
  const CBitmap now = CBitmap::fromPacked(packed);
  const CBitmap late = CBitmap::fromPackedWhenFirstDrawn(packed);
  ASSERT_FALSE(now.isEmpty());
  ASSERT_FALSE(late.isEmpty());
  EXPECT_EQ(late.getPixelWidth(), now.getPixelWidth());
  EXPECT_EQ(late.getPixelHeight(), now.getPixelHeight());
  std::atomic<bool> go{false};
  cairo_surface_t* seen[4] = {};
  std::vector<std::thread> askers;
  for (cairo_surface_t*& surface : seen) {
    askers.emplace_back([&go, &late, &surface] {
      while (!go.load()) std::this_thread::yield();
      surface = late.getSurface();
    });
  }
  go = true;
  for (std::thread& asker : askers) asker.join();
  ASSERT_NE(seen[0], nullptr);
  for (cairo_surface_t* surface : seen) EXPECT_EQ(surface, seen[0]);
  EXPECT_EQ(rowsDiffering(late.getSurface(), now.getSurface()), 0);
  // Moved, it keeps its pixels.
  CBitmap moved = CBitmap::fromPackedWhenFirstDrawn(packed);
  CBitmap target;
  target = std::move(moved);
  EXPECT_TRUE(moved.isEmpty());
  EXPECT_EQ(rowsDiffering(target.getSurface(), now.getSurface()), 0);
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

// A denser set makes one frame image holding its first page's background as a frame shows it
// over black, for the first window that takes it; there is none at 100 %.
TEST(SharedEditorImages, ADenserSetHoldsOneFirstPageImageOfItsBackgroundOverBlack) {
  EXPECT_EQ(EditorImages::acquire(0)->takeFirstPageImage(), nullptr);
  for (const std::int32_t density : {1, 2}) {
    SCOPED_TRACE("density " + std::to_string(density));
    ASSERT_EQ(EditorImages::sharedCount(density), 0) << "a set of its own";
    const auto set = EditorImages::acquire(density);
    cairo_surface_t* painted = set->takeFirstPageImage();
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(set->takeFirstPageImage(), nullptr) << "taken once";
    cairo_surface_t* background = set->get(layout::kBackgroundImages[0]).getSurface();
    ASSERT_NE(background, nullptr);
    const int width = cairo_image_surface_get_width(background);
    const int height = cairo_image_surface_get_height(background);
    ASSERT_EQ(cairo_image_surface_get_width(painted), width);
    ASSERT_EQ(cairo_image_surface_get_height(painted), height);
    cairo_surface_flush(painted);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      const auto* shown = reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(painted) + y * cairo_image_surface_get_stride(painted));
      const auto* own =
          reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(background) +
                                                 y * cairo_image_surface_get_stride(background));
      for (int x = 0; x < width; ++x) differing += shown[x] != (own[x] | 0xFF000000u);
    }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(painted);
  }
}

// The first window of a denser set starts from the set's first page image, a later window from
// an image of its own: both show the same pixels, on the first paint and after a knob and a
// page switch redraw parts of the page.
TEST_F(EditorImagesTest, TheFirstWindowOfADenserSetShowsWhatEveryLaterOneShows) {
  for (const std::int32_t density : {1, 2}) {
    SCOPED_TRACE("density " + std::to_string(density));
    ASSERT_EQ(EditorImages::sharedCount(density), 0) << "a set of its own";
    editor->setDensity(density);
    std::vector<std::uint64_t> shown[2];
    for (std::vector<std::uint64_t>& hashes : shown) {
      set(kVcFin, 0.5f);
      editor->idle();
      openWindow();
      hashes.push_back(hashImage(frame()->getImage()));
      set(kVcFin, 0.8f);
      editor->idle();
      hashes.push_back(hashImage(frame()->getImage()));
      showPage(2);
      showPage(0);
      hashes.push_back(hashImage(frame()->getImage()));
      // The first window took the set's image; there is none for the next.
      EXPECT_EQ(EditorImages::acquire(density)->takeFirstPageImage(), nullptr);
      editor->close();
    }
    EXPECT_EQ(shown[0], shown[1]);
    editor->setDensity(0);
  }
}

}  // namespace
}  // namespace ombrexa::testing
