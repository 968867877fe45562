// .fxp and .fxb files in the opaque-chunk forms ("FPCh" for one program, "FBCh" for a bank):
// a 'CcnK' header, the plug-in's unique ID and version, then the plug-in's own chunk. Every
// integer is 32 bits, big-endian. The reader checks every magic number, the ID, the version and
// that every size and count stays inside the file, and refuses anything else with a one-line
// reason, so that a caller can leave its current sound alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrexa::fxfile {

constexpr std::int32_t fourCc(char a, char b, char c, char d) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr std::int32_t kChunkMagic = fourCc('C', 'c', 'n', 'K');
constexpr std::int32_t kProgramChunkMagic = fourCc('F', 'P', 'C', 'h');
constexpr std::int32_t kBankChunkMagic = fourCc('F', 'B', 'C', 'h');
// The parameter-list forms, recognised only to say why they are refused.
constexpr std::int32_t kProgramParamsMagic = fourCc('F', 'x', 'C', 'k');
constexpr std::int32_t kBankProgramsMagic = fourCc('F', 'x', 'B', 'k');

// Offsets of the fields after which the chunk's size and the chunk follow.
constexpr std::size_t kProgramHeaderSize = 56;
constexpr std::size_t kBankHeaderSize = 156;
constexpr std::size_t kProgramNameSize = 28;
// Far above any instrument's chunk, low enough that a damaged size never asks for gigabytes.
constexpr std::int32_t kMaxChunkSize = 16 * 1024 * 1024;

// Who wrote or may read a file.
struct PluginIdentity {
  std::int32_t uniqueId = 0;
  std::int32_t version = 0;      // the effect header's version field
  std::int32_t numParams = 0;    // written into .fxp files
  std::int32_t numPrograms = 0;  // written into .fxb files; a bank may not hold more
};

enum class FileKind { program, bank };

struct PresetFile {
  FileKind kind = FileKind::program;
  std::int32_t fxVersion = 0;
  std::int32_t count = 0;            // numParams of a program, numPrograms of a bank
  std::int32_t currentProgram = -1;  // a version 2 bank's; -1 otherwise
  std::string programName;           // a program's; empty for a bank
  std::vector<std::uint8_t> chunk;
};

// The whole file image of one program (effGetChunk with index 1's data) or of a bank (index
// 0's). A name longer than 27 characters is cut; the current program is written as version 2.
std::vector<std::uint8_t> writeProgram(const PluginIdentity& identity, const std::string& name,
                                       const void* chunk, std::size_t chunkSize);
std::vector<std::uint8_t> writeBank(const PluginIdentity& identity, std::int32_t currentProgram,
                                    const void* chunk, std::size_t chunkSize);

// Reads a file image of either kind made for `identity.uniqueId`. On failure answers false with
// a one-line reason and leaves `file` unchanged.
bool read(const std::uint8_t* data, std::size_t size, const PluginIdentity& identity,
          PresetFile& file, std::string& error);

// The same from and to the file system. A .fxp or .fxb path is read whatever it holds; the kind
// comes from the contents.
bool readFile(const std::string& path, const PluginIdentity& identity, PresetFile& file,
              std::string& error);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& image, std::string& error);

// "qv7k" for the code the ID is made of; printable characters only, hexadecimal otherwise.
std::string idText(std::int32_t id);

}  // namespace ombrexa::fxfile
