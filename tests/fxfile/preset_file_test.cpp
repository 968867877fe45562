// .fxp and .fxb files: their byte layout, round trips, every class of bad file, and the
// cross-checks with the built plug-in: a file the application writes loads through the
// plug-in's own chunk call with the same 97 values bit for bit, and the other way round;
// ombrexa-render --load plays what the file holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fxfile/fx_file.h"
#include "interface/plugin_host.h"
#include "standalone/identity.h"
#include "standalone/player.h"
#include "standalone/presets.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace ombrexa {
namespace {

using fxfile::FileKind;
using fxfile::PresetFile;
using standalone::kIdentity;
using testing::Plugin;

// Byte i is (i * 37 + 11) mod 256, so a chunk starts 11, 48, 85. Because 37 is odd, any 256
// neighbouring bytes are all different, and a chunk copied from an offset one byte off would not
// compare equal. The pattern depends on the index alone, so the same size gives the same chunk in
// every test.
std::vector<std::uint8_t> sampleChunk(std::size_t size) {
  std::vector<std::uint8_t> chunk(size);
  for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return chunk;
}

// Widens each of the upper three bytes to 32 unsigned bits before shifting: a plain byte would be
// promoted to int, and 0x80 or more shifted by 24 would reach the sign bit. The final cast makes
// FF FF FF FF read as -1. The caller must make sure that at + 3 lies inside the image.
std::int32_t bigEndianAt(const std::vector<std::uint8_t>& image, std::size_t at) {
  return static_cast<std::int32_t>((std::uint32_t{image[at]} << 24) |
                                   (std::uint32_t{image[at + 1]} << 16) |
                                   (std::uint32_t{image[at + 2]} << 8) | image[at + 3]);
}

// Overwrites four bytes in place, highest first, and does not grow the image. 817 is stored as 00
// 00 03 31 and -4 as FF FF FF FC.
void putBigEndian(std::vector<std::uint8_t>& image, std::size_t at, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

// Takes an explicit length, so zero bytes stay in the string and the padding of a name field can
// be compared too.
std::string textAt(const std::vector<std::uint8_t>& image, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(image.data() + at), n);
}

using testing::TempFolder;

// Replaces whatever the path held before. The stream closes on return, so the bytes are on hand
// for the loader or child process that opens the file next. A failed write is not reported here.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a WAV file from its "data" chunk on: the header's PEAK chunk carries the time
// the file was written.
std::vector<std::uint8_t> wavSamples(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  // The search starts behind the 12 bytes of "RIFF", the size and "WAVE". The string was built
  // from iterators, so zero bytes in the header do not end it early.
  const std::size_t data = text.find("data", 12);
  // Without a "data" chunk the result is empty, and two empty results compare equal; a caller that
  // compares recordings has to check the size as well.
  if (data == std::string::npos) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(data), bytes.end()};
}

// Pins the offsets by hand instead of trusting the reader to mirror the writer, then reads the
// image back. With an 816-byte chunk the image has 60 + 816 = 876 bytes.
TEST(PresetFile, ProgramImageHasTheStandardLayout) {
  const std::vector<std::uint8_t> chunk = sampleChunk(816);
  const std::vector<std::uint8_t> image =
      fxfile::writeProgram(kIdentity, "LEA Glass Pipe", chunk.data(), chunk.size());
  ASSERT_EQ(image.size(), 60u + 816u);
  EXPECT_EQ(textAt(image, 0, 4), "CcnK");
  // The size field leaves out the magic and itself, the first 8 bytes: 876 - 8 = 868.
  EXPECT_EQ(bigEndianAt(image, 4), static_cast<std::int32_t>(image.size() - 8));
  EXPECT_EQ(textAt(image, 8, 4), "FPCh");
  EXPECT_EQ(bigEndianAt(image, 12), 1);
  EXPECT_EQ(textAt(image, 16, 4), "qv7k");
  EXPECT_EQ(bigEndianAt(image, 20), kIdentity.version);
  EXPECT_EQ(bigEndianAt(image, 24), 97);
  // The 14 characters of the name are followed by 14 zeros, which fill the 28-byte field up to the
  // chunk size at offset 56.
  EXPECT_EQ(textAt(image, 28, 28), std::string("LEA Glass Pipe") + std::string(14, '\0'));
  EXPECT_EQ(bigEndianAt(image, 56), 816);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), image.begin() + 60));

  PresetFile file;
  std::string error;
  ASSERT_TRUE(fxfile::read(image.data(), image.size(), kIdentity, file, error)) << error;
  EXPECT_EQ(file.kind, FileKind::program);
  EXPECT_EQ(file.programName, "LEA Glass Pipe");
  EXPECT_EQ(file.count, 97);
  // A program file has no field for the current program, and the reader reports that as -1.
  EXPECT_EQ(file.currentProgram, -1);
  EXPECT_EQ(file.chunk, chunk);
}

// The bank counterpart: a 160-byte header, so 976 bytes in all and 968 in the size field. Format
// version 2 adds the current program at offset 28, and the 124 zeros from offset 32 reach to the
// chunk size at 156.
TEST(PresetFile, BankImageHasTheStandardLayout) {
  const std::vector<std::uint8_t> chunk = sampleChunk(816);
  const std::vector<std::uint8_t> image =
      fxfile::writeBank(kIdentity, 42, chunk.data(), chunk.size());
  ASSERT_EQ(image.size(), 160u + 816u);
  EXPECT_EQ(textAt(image, 0, 4), "CcnK");
  EXPECT_EQ(bigEndianAt(image, 4), static_cast<std::int32_t>(image.size() - 8));
  EXPECT_EQ(textAt(image, 8, 4), "FBCh");
  EXPECT_EQ(bigEndianAt(image, 12), 2);
  EXPECT_EQ(textAt(image, 16, 4), "qv7k");
  EXPECT_EQ(bigEndianAt(image, 24), 129);
  EXPECT_EQ(bigEndianAt(image, 28), 42);
  EXPECT_EQ(textAt(image, 32, 124), std::string(124, '\0'));
  EXPECT_EQ(bigEndianAt(image, 156), 816);

  PresetFile file;
  std::string error;
  ASSERT_TRUE(fxfile::read(image.data(), image.size(), kIdentity, file, error)) << error;
  EXPECT_EQ(file.kind, FileKind::bank);
  EXPECT_EQ(file.count, 129);
  EXPECT_EQ(file.currentProgram, 42);
  EXPECT_EQ(file.chunk, chunk);

  // A version 1 bank has no current program: all 128 bytes from offset 28 are reserved.
  std::vector<std::uint8_t> first = image;
  // The rest of the image stays valid, so the version alone decides how offset 28 is understood.
  // The same PresetFile still holds 42 from the read above; getting -1 shows that the reader
  // resets the field instead of leaving the old value.
  putBigEndian(first, 12, 1);
  putBigEndian(first, 28, 0);
  ASSERT_TRUE(fxfile::read(first.data(), first.size(), kIdentity, file, error)) << error;
  EXPECT_EQ(file.currentProgram, -1);
}

TEST(PresetFile, NamesAreCutToTheFieldAndTerminated) {
  const std::vector<std::uint8_t> chunk = sampleChunk(4);
  const std::string longName(40, 'x');
  const std::vector<std::uint8_t> image =
      fxfile::writeProgram(kIdentity, longName, chunk.data(), chunk.size());
  // Offset 55 is the last byte of the 28-byte name field. It must stay zero even for a name of 40
  // characters, which leaves room for 27.
  EXPECT_EQ(image[28 + 27], 0);
  PresetFile file;
  std::string error;
  ASSERT_TRUE(fxfile::read(image.data(), image.size(), kIdentity, file, error)) << error;
  EXPECT_EQ(file.programName, std::string(27, 'x'));
}

// Each case damages a valid image; the reader must refuse it, say why, and leave the file it
// was given as it was.
struct BadFile {
  // Shown by SCOPED_TRACE, so that a failure inside the loop names its case.
  const char* what;
  // Chooses which writer builds the valid image before the damage; the offsets used by the damage
  // function depend on it.
  bool bank;
  // The lambdas in the table capture nothing, which is what lets them convert to this plain
  // function pointer.
  void (*damage)(std::vector<std::uint8_t>&);
  const char* reason;  // a part of the error line
};

// Call this after changing the length of an image. It makes the size field agree again, so the
// reader gets past its check for truncation and reaches the fault the case is about. The image
// must have at least 8 bytes, or the subtraction wraps around.
void setByteSize(std::vector<std::uint8_t>& image) {
  putBigEndian(image, 4, static_cast<std::int32_t>(image.size() - 8));
}

// The expected text tells apart faults that lie close together. A chunk size of 817 in a bank that
// holds 816 bytes is "past the end of the file", while -4 and 0x7fffffff are "not a size". An ID
// of letters is quoted as 'abcd', but 0x01020304 has no printable bytes and is expected in hex.
// The counts are tested one past their limits: 98 parameters, 130 programs, and current program
// 129, as programs run from 0 to 128.
const BadFile kBadFiles[] = {
    {"empty", false, [](auto& f) { f.clear(); }, "too short"},
    {"header cut after the size", false, [](auto& f) { f.resize(8); }, "too short"},
    {"wrong magic", false, [](auto& f) { f[0] = 'X'; }, "not a VST preset file"},
    {"a RIFF file", false, [](auto& f) { std::memcpy(f.data(), "RIFF", 4); }, "'RIFF'"},
    {"unknown kind", false, [](auto& f) { std::memcpy(f.data() + 8, "ABCD", 4); }, "unknown kind"},
    {"parameter list program", false, [](auto& f) { std::memcpy(f.data() + 8, "FxCk", 4); },
     "'FxCk'"},
    {"parameter list bank", true, [](auto& f) { std::memcpy(f.data() + 8, "FxBk", 4); }, "'FxBk'"},
    {"another plug-in's ID", false, [](auto& f) { std::memcpy(f.data() + 16, "abcd", 4); },
     "for the plug-in 'abcd'"},
    {"another bank's ID", true, [](auto& f) { putBigEndian(f, 16, 0x01020304); }, "0x01020304"},
    {"size field one too large", false, [](auto& f) { putBigEndian(f, 4, bigEndianAt(f, 4) + 1); },
     "truncated or damaged"},
    {"last byte missing", false, [](auto& f) { f.pop_back(); }, "truncated or damaged"},
    {"bank cut inside its chunk", true, [](auto& f) { f.resize(f.size() - 100); },
     "truncated or damaged"},
    {"chunk size past the file", false,
     [](auto& f) {
       // Leaves 860 bytes: the header still announces a chunk of 816, but 800 bytes follow it.
       f.resize(f.size() - 16);
       setByteSize(f);
     },
     "past the end of the file"},
    {"bank chunk size past the file", true, [](auto& f) { putBigEndian(f, 156, 817); },
     "past the end of the file"},
    {"bytes after the chunk", false,
     [](auto& f) {
       // The chunk still ends at byte 876 while the file now has 877, and the corrected size field
       // agrees with the longer file. The surplus byte is the sole fault left.
       f.push_back(0);
       setByteSize(f);
     },
     "follow it"},
    {"negative chunk size", false, [](auto& f) { putBigEndian(f, 56, -4); }, "not a size"},
    {"huge chunk size", true, [](auto& f) { putBigEndian(f, 156, 0x7fffffff); }, "not a size"},
    {"program header cut", false,
     [](auto& f) {
       // 40 bytes are enough for the magic, the size and the kind, but end inside the name field.
       f.resize(40);
       setByteSize(f);
     },
     "ends inside its 60-byte header"},
    {"bank header cut", true,
     [](auto& f) {
       // Longer than a whole program header, so the reader has to apply the limit that belongs to
       // a bank.
       f.resize(100);
       setByteSize(f);
     },
     "ends inside its 160-byte header"},
    {"program format version 2", false, [](auto& f) { putBigEndian(f, 12, 2); }, "version 2"},
    {"bank format version 0", true, [](auto& f) { putBigEndian(f, 12, 0); }, "version 0"},
    {"more parameters than the instrument", false, [](auto& f) { putBigEndian(f, 24, 98); },
     "counts 98 parameters"},
    {"negative parameter count", false, [](auto& f) { putBigEndian(f, 24, -1); }, "counts -1"},
    {"more programs than the instrument", true, [](auto& f) { putBigEndian(f, 24, 130); },
     "counts 130 programs"},
    {"current program past the bank", true, [](auto& f) { putBigEndian(f, 28, 129); },
     "current program 129"},
    {"negative current program", true, [](auto& f) { putBigEndian(f, 28, -1); },
     "current program -1"},
};

TEST(PresetFile, EveryClassOfBadFileIsRefusedWithItsReason) {
  const std::vector<std::uint8_t> chunk = sampleChunk(816);
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.what);
    std::vector<std::uint8_t> image =
        bad.bank ? fxfile::writeBank(kIdentity, 3, chunk.data(), chunk.size())
                 : fxfile::writeProgram(kIdentity, "kept", chunk.data(), chunk.size());
    bad.damage(image);
    PresetFile file;
    // Marker values that no image here contains. If the reader filled in the result before its
    // last check, one of them would be gone after the refusal.
    file.programName = "untouched";
    file.chunk = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(fxfile::read(image.data(), image.size(), kIdentity, file, error));
    EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    // The reason has to fit on a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(file.programName, "untouched");
    EXPECT_EQ(file.chunk, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(PresetFile, EveryTruncationOfAValidFileIsRefused) {
  const std::vector<std::uint8_t> chunk = sampleChunk(816);
  for (bool bank : {false, true}) {
    const std::vector<std::uint8_t> image =
        bank ? fxfile::writeBank(kIdentity, 0, chunk.data(), chunk.size())
             : fxfile::writeProgram(kIdentity, "x", chunk.data(), chunk.size());
    // Passes a shorter length over the same bytes, from 0 up to one less than the full size. The
    // size field keeps its full value, so even a cut that falls inside the chunk has to be
    // noticed.
    for (std::size_t size = 0; size < image.size(); ++size) {
      PresetFile file;
      std::string error;
      EXPECT_FALSE(fxfile::read(image.data(), size, kIdentity, file, error))
          << (bank ? "bank" : "program") << " cut to " << size << " bytes";
    }
  }
}

TEST(PresetFile, FilesThatCannotBeOpenedSayWhich) {
  TempFolder folder;
  PresetFile file;
  std::string error;
  EXPECT_FALSE(fxfile::readFile(folder.file("missing.fxp"), kIdentity, file, error));
  EXPECT_NE(error.find("missing.fxp"), std::string::npos) << error;
  // The path of the folder itself: it exists, but it cannot be read as a preset file.
  EXPECT_FALSE(fxfile::readFile(folder.path, kIdentity, file, error));
  // The parent folders do not exist, so the write is expected to fail and not to create them.
  EXPECT_FALSE(fxfile::writeFile(folder.file("no/such/folder.fxp"), {1, 2}, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------
// With the instrument and the plug-in

std::array<std::uint32_t, kParamCount> pluginValues(const Plugin& plugin) {
  // Holds the bit patterns instead of the floats. Comparing floats would let 0.0 pass for -0.0 and
  // would call a NaN different from itself; equal patterns mean that the value came through
  // exactly.
  std::array<std::uint32_t, kParamCount> bits{};
  for (int i = 0; i < kParamCount; ++i) {
    bits[static_cast<std::size_t>(i)] =
        std::bit_cast<std::uint32_t>(plugin->getParameter(plugin.get(), i));
  }
  return bits;
}

// Gives the same form as pluginValues, so that the application's instrument and the plug-in can be
// compared array against array.
std::array<std::uint32_t, kParamCount> coreValues(InstrumentCore& core) {
  std::array<std::uint32_t, kParamCount> bits{};
  for (int i = 0; i < kParamCount; ++i) {
    bits[static_cast<std::size_t>(i)] = std::bit_cast<std::uint32_t>(core.getParameter(i));
  }
  return bits;
}

// A program with edits that no factory program holds.
void editPlugin(const Plugin& plugin) {
  // The program is selected first and the edits go on top of it. 0.7 and 0.123456 have no exact
  // binary form, so a detour through rounded decimals is likely to show in the bits.
  plugin.dispatch(effSetProgram, 0, 57);
  plugin->setParameter(plugin.get(), 3, 0.3125f);
  plugin->setParameter(plugin.get(), 40, 0.7f);
  plugin->setParameter(plugin.get(), 90, 0.123456f);
}

// Uses another program and other parameters than editPlugin, among them 96, the last index of the
// 97.
void editCore(InstrumentCore& core) {
  core.setProgram(88);
  core.applyParameter(5, 0.61f);
  core.applyParameter(47, 0.05f);
  core.applyParameter(96, 0.9f);
}

// The files are written and checked against kIdentity, a constant of the application. This test
// ties it to what the built plug-in reports; were they to differ, the other tests could agree
// among themselves on a wrong header.
TEST(PresetFileWithThePlugin, IdentityIsThePluginsOwn) {
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  EXPECT_EQ(plugin->uniqueID, kIdentity.uniqueId);
  EXPECT_EQ(plugin->version, kIdentity.version);
  EXPECT_EQ(plugin->numParams, kIdentity.numParams);
  EXPECT_EQ(plugin->numPrograms, kIdentity.numPrograms);
}

TEST(PresetFileWithThePlugin, PluginChunksRoundTripThroughBothKinds) {
  for (bool bank : {false, true}) {
    SCOPED_TRACE(bank ? "bank" : "program");
    std::vector<std::uint8_t> image;
    // Declared outside the block because the values must outlive the source plug-in. The target is
    // created after the source is gone, so nothing can pass between them except the image.
    std::array<std::uint32_t, kParamCount> saved{};
    {
      Plugin source;
      ASSERT_NE(source.get(), nullptr);
      editPlugin(source);
      void* data = nullptr;
      // The index selects what is fetched: 0 for the bank, 1 for the current program. The call
      // returns the size and points data at memory of the plug-in, which is why the image is built
      // while the source still exists.
      auto size = static_cast<std::size_t>(source.dispatch(effGetChunk, bank ? 0 : 1, 0, &data));
      ASSERT_NE(data, nullptr);
      image = bank ? fxfile::writeBank(kIdentity, 57, data, size)
                   : fxfile::writeProgram(kIdentity, source.text(effGetProgramName), data, size);
      saved = pluginValues(source);
    }
    PresetFile file;
    std::string error;
    ASSERT_TRUE(fxfile::read(image.data(), image.size(), kIdentity, file, error)) << error;
    Plugin target;
    ASSERT_NE(target.get(), nullptr);
    EXPECT_EQ(target.dispatch(effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(file.chunk.size()),
                              file.chunk.data()),
              1);
    EXPECT_EQ(pluginValues(target), saved);
    // The target receives the chunk without the file's header, so the program number 57 must have
    // travelled inside the chunk. That holds for the program file too, whose header has no place
    // for it.
    EXPECT_EQ(target.dispatch(effGetProgram), 57);
  }
}

// Saves with the application's code, then hands the chunk to a fresh plug-in, once for each file
// kind.
TEST(PresetFileWithThePlugin, TheApplicationsFilesLoadInThePluginBitForBit) {
  TempFolder folder;
  for (const char* name : {"sound.fxp", "sound.fxb"}) {
    SCOPED_TRACE(name);
    standalone::Player player;
    editCore(player.instrument());
    std::string error;
    const std::string path = folder.file(name);
    ASSERT_TRUE(standalone::savePreset(player.instrument(), path, error)) << error;
    PresetFile file;
    ASSERT_TRUE(fxfile::readFile(path, kIdentity, file, error)) << error;
    // savePreset is given no kind, just the path: the extension decides whether a bank or a
    // program is written.
    EXPECT_EQ(file.kind, std::string(name).ends_with(".fxb") ? FileKind::bank : FileKind::program);
    Plugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    ASSERT_EQ(plugin.dispatch(effSetChunk, file.kind == FileKind::bank ? 0 : 1,
                              static_cast<VstIntPtr>(file.chunk.size()), file.chunk.data()),
              1);
    EXPECT_EQ(pluginValues(plugin), coreValues(player.instrument()));
    EXPECT_EQ(plugin.dispatch(effGetProgram), 88);
  }
}

// The opposite direction, with a program file. The plug-in stays alive to the end, since data
// points into it until the file is written and its values are compared afterwards.
TEST(PresetFileWithThePlugin, ThePluginsFilesLoadInTheApplicationBitForBit) {
  TempFolder folder;
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  editPlugin(plugin);
  void* data = nullptr;
  auto size = static_cast<std::size_t>(plugin.dispatch(effGetChunk, 1, 0, &data));
  const std::string path = folder.file("from-plugin.fxp");
  std::string error;
  ASSERT_TRUE(fxfile::writeFile(path, fxfile::writeProgram(kIdentity, "edit", data, size), error));
  standalone::Player player;
  ASSERT_TRUE(standalone::loadPreset(player.instrument(), path, error)) << error;
  EXPECT_EQ(coreValues(player.instrument()), pluginValues(plugin));
  EXPECT_EQ(player.instrument().getRecord().programNumber, 57);
}

TEST(PresetFileWithThePlugin, ABadFileLeavesTheSoundAlone) {
  TempFolder folder;
  standalone::Player player;
  InstrumentCore& core = player.instrument();
  editCore(core);
  // A copy of the sound as it was before the first bad file; comparing whole chunks covers
  // everything the chunk stores, not just the parameter values.
  std::vector<std::uint8_t> before(816);
  std::memcpy(before.data(), core.getChunkData(), before.size());
  const std::vector<std::uint8_t> chunk = sampleChunk(816);
  // One byte shorter than the instrument's chunk. The file made from it has a consistent header,
  // so the refusal has to come from the check of the chunk's own length.
  const std::vector<std::uint8_t> shortChunk = sampleChunk(815);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Well formed and with the right counts; the ID is the part that belongs to another plug-in.
  std::vector<std::uint8_t> foreign = fxfile::writeProgram(
      {fxfile::fourCc('a', 'b', 'c', 'd'), 1, 97, 129}, "x", chunk.data(), chunk.size());
  std::vector<std::uint8_t> truncated = fxfile::writeBank(kIdentity, 1, chunk.data(), chunk.size());
  // Keeps 500 of the 976 bytes while the size field still says 968.
  truncated.resize(500);
  const Case cases[] = {
      {"foreign", foreign},
      {"truncated", truncated},
      {"a chunk of 815 bytes", fxfile::writeProgram(kIdentity, "x", shortChunk.data(), 815)},
      {"not a preset file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.what);
    // The same name is rewritten for every case, and a bank is stored under .fxp as well. The
    // instrument is not reset in between, so a change made by one case would also show in the
    // next.
    const std::string path = folder.file("bad.fxp");
    writeBytes(path, bad.bytes);
    std::string error;
    EXPECT_FALSE(standalone::loadPreset(core, path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(std::memcmp(core.getChunkData(), before.data(), before.size()), 0);
  }
  // A missing file must leave the sound alone just like a damaged one.
  std::string error;
  EXPECT_FALSE(standalone::loadPreset(core, folder.file("none.fxb"), error));
  EXPECT_EQ(std::memcmp(core.getChunkData(), before.data(), before.size()), 0);
}

TEST(PresetFileWithThePlugin, RenderLoadPlaysWhatTheFileHolds) {
  TempFolder folder;
  // The same sound twice: a file of it, and the program and edits given on the command line.
  std::string preset = folder.file("edit.fxp");
  {
    Plugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    // Makes one edit instead of calling editPlugin, because the command line below has to repeat
    // it. 0.3125 is 5/16 and exact in binary, so the text "3=0.3125" gives the same float.
    plugin.dispatch(effSetProgram, 0, 57);
    plugin->setParameter(plugin.get(), 3, 0.3125f);
    void* data = nullptr;
    auto size = static_cast<std::size_t>(plugin.dispatch(effGetChunk, 1, 0, &data));
    std::string error;
    ASSERT_TRUE(fxfile::writeFile(preset, fxfile::writeProgram(kIdentity, "e", data, size), error));
  }
  // Shared by all the renders: with the same seed, rate and length, a difference in the samples
  // can come from the sound alone.
  const std::vector<std::string> common = {"--length", "1.5", "--rate",      "44100",
                                           "--seed",   "7",   OMBREXA_PLUGIN};
  // Takes the arguments by value, so each call extends its own copy. The plug-in's path ends up
  // last, behind the options.
  auto render = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"--output", out});
    args.insert(args.end(), common.begin(), common.end());
    return testing::runProgram(RENDER_TOOL, args);
  };
  testing::RunResult loaded = render({"--load", preset}, folder.file("loaded.wav"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  testing::RunResult given =
      render({"--program", "57", "--param", "3=0.3125"}, folder.file("given.wav"));
  ASSERT_EQ(given.status, 0) << given.err;
  testing::RunResult init = render({"--program", "0"}, folder.file("init.wav"));
  ASSERT_EQ(init.status, 0) << init.err;
  const std::vector<std::uint8_t> loadedWav = wavSamples(folder.file("loaded.wav"));
  // Rules out an empty or nearly empty result, which would make the comparison below meaningless.
  // 1.5 seconds at 44100 Hz are 66150 frames, well over 44100 bytes in any sample format of a byte
  // or more.
  EXPECT_GT(loadedWav.size(), 44100u);
  EXPECT_EQ(loadedWav, wavSamples(folder.file("given.wav")));
  // The control: if the render ignored both the file and the options, the first two recordings
  // would still match, but they would match this one too.
  EXPECT_NE(loadedWav, wavSamples(folder.file("init.wav")));

  // A bad file stops the render before anything is written.
  std::vector<std::uint8_t> damaged = readBytes(preset);
  // Byte 17 is the second letter of the ID at offset 16, so 'qv7k' becomes 'qX7k'. The length and
  // the size field stay right, and the ID is what gets the file refused.
  damaged[17] = 'X';
  writeBytes(folder.file("damaged.fxp"), damaged);
  testing::RunResult refused =
      render({"--load", folder.file("damaged.fxp")}, folder.file("no.wav"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("for the plug-in 'qX7k'"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("no.wav")));
}

}  // namespace
}  // namespace ombrexa
