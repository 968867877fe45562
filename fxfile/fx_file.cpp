/*
 * Builds and reads preset images in memory, with thin wrappers for disk. Both writers run
 * startImage, add the fields of their own kind and leave the chunk to finishImage, which can fill
 * in the total size only then. The reader goes through the header front to back, earlier checks
 * making later reads possible, and fills a local result that replaces the caller's file only after
 * the last check. readFile limits the size before it loads anything and passes the bytes on to
 * read; writeFile takes a finished image and does not look at its contents.
 */
#include "fxfile/fx_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace ombrexa::fxfile {

namespace {

// Works on unsigned bits so that negative values shift cleanly. The top byte goes first:
// kChunkMagic comes out as the letters C, c, n, K.
void putInt(std::vector<std::uint8_t>& out, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xffU));
  }
}

// The caller makes sure that four bytes are there; no alignment is needed.
std::int32_t getInt(const std::uint8_t* at) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
      (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]));
}

// byteSize is filled in once the image is complete.
std::vector<std::uint8_t> startImage(std::int32_t fxMagic, std::int32_t version,
                                     const PluginIdentity& identity, std::int32_t count) {
  // Seven integers, 28 bytes, so the program's name or the bank's current program starts at offset
  // 28, where read looks for it.
  std::vector<std::uint8_t> out;
  putInt(out, kChunkMagic);
  putInt(out, 0);
  putInt(out, fxMagic);
  putInt(out, version);
  putInt(out, identity.uniqueId);
  putInt(out, identity.version);
  putInt(out, count);
  return out;
}

void finishImage(std::vector<std::uint8_t>& out, const void* chunk, std::size_t chunkSize) {
  putInt(out, static_cast<std::int32_t>(chunkSize));
  const auto* bytes = static_cast<const std::uint8_t*>(chunk);
  if (chunkSize > 0) out.insert(out.end(), bytes, bytes + chunkSize);
  // Counts what follows the first two integers. A program with a 100-byte chunk is 56 + 4 + 100 =
  // 160 bytes long and stores 152.
  std::int32_t byteSize = static_cast<std::int32_t>(out.size() - 8);
  std::vector<std::uint8_t> size;
  putInt(size, byteSize);
  std::copy(size.begin(), size.end(), out.begin() + 4);
}

std::string sizeText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

std::string idText(std::int32_t id) {
  auto bits = static_cast<std::uint32_t>(id);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((bits >> shift) & 0xffU);
    // One unprintable byte turns the whole ID into hexadecimal, as in 0x00414243. Where char is
    // signed, bytes from 0x80 up are negative and fall under the first comparison.
    if (c < 0x20 || c > 0x7e) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", bits);
      return hex;
    }
    text += c;
  }
  return "'" + text + "'";
}

std::vector<std::uint8_t> writeProgram(const PluginIdentity& identity, const std::string& name,
                                       const void* chunk, std::size_t chunkSize) {
  std::vector<std::uint8_t> out = startImage(kProgramChunkMagic, 1, identity, identity.numParams);
  std::uint8_t field[kProgramNameSize] = {};
  // At most 27 of the 28 bytes are copied, so the field ends in a zero whatever the name's length.
  std::memcpy(field, name.data(), std::min(name.size(), kProgramNameSize - 1));
  out.insert(out.end(), field, field + kProgramNameSize);
  finishImage(out, chunk, chunkSize);
  return out;
}

std::vector<std::uint8_t> writeBank(const PluginIdentity& identity, std::int32_t currentProgram,
                                    const void* chunk, std::size_t chunkSize) {
  std::vector<std::uint8_t> out = startImage(kBankChunkMagic, 2, identity, identity.numPrograms);
  putInt(out, currentProgram);
  // The 32 bytes so far grow to 156 with zeros, which puts the chunk's size where read expects it.
  out.resize(kBankHeaderSize, 0);
  finishImage(out, chunk, chunkSize);
  return out;
}

bool read(const std::uint8_t* data, std::size_t size, const PluginIdentity& identity,
          PresetFile& file, std::string& error) {
  // Twelve bytes cover the magic, the size and the kind, all that is read before the header's
  // length is known.
  if (data == nullptr || size < 12) {
    error = "a file of " + sizeText(size) + " is too short for a preset file's header";
    return false;
  }
  if (getInt(data) != kChunkMagic) {
    error = "not a VST preset file (it starts with " + idText(getInt(data)) + ", not 'CcnK')";
    return false;
  }
  std::int32_t byteSize = getInt(data + 4);
  // The sign is tested before the cast, and size is at least 12, so the subtraction cannot wrap.
  // The match is exact: extra bytes at the end are refused too.
  if (byteSize < 0 || static_cast<std::size_t>(byteSize) != size - 8) {
    error = "the header gives the file " + std::to_string(byteSize) +
            " bytes after its size "
            "field, but it has " +
            sizeText(size - 8) + " (truncated or damaged)";
    return false;
  }
  std::int32_t fxMagic = getInt(data + 8);
  PresetFile result;
  std::size_t headerSize = 0;
  if (fxMagic == kProgramChunkMagic) {
    result.kind = FileKind::program;
    headerSize = kProgramHeaderSize;
  } else if (fxMagic == kBankChunkMagic) {
    result.kind = FileKind::bank;
    headerSize = kBankHeaderSize;
  } else if (fxMagic == kProgramParamsMagic || fxMagic == kBankProgramsMagic) {
    error = "the file holds a list of parameter values ('" +
            std::string(fxMagic == kProgramParamsMagic ? "FxCk" : "FxBk") +
            "'), not the instrument's chunk ('FPCh' or 'FBCh')";
    return false;
  } else {
    error = "unknown kind of preset file " + idText(fxMagic) +
            " (expected 'FPCh' for a program or 'FBCh' for a bank)";
    return false;
  }
  // The size field of the chunk follows the header.
  if (size < headerSize + 4) {
    error = "a " + std::string(result.kind == FileKind::program ? "program" : "bank") +
            " file of " + sizeText(size) + " ends inside its " + std::to_string(headerSize + 4) +
            "-byte header (truncated)";
    return false;
  }
  // The whole header and the chunk's size field are now known to be there: 60 bytes for a program,
  // 160 for a bank.
  std::int32_t version = getInt(data + 12);
  std::int32_t maxVersion = result.kind == FileKind::program ? 1 : 2;
  if (version < 1 || version > maxVersion) {
    error = "format version " + std::to_string(version) + " is not one this reader knows (1" +
            std::string(maxVersion == 2 ? " or 2" : "") + ")";
    return false;
  }
  std::int32_t fxId = getInt(data + 16);
  if (fxId != identity.uniqueId) {
    error =
        "the file is for the plug-in " + idText(fxId) + ", not for " + idText(identity.uniqueId);
    return false;
  }
  result.fxVersion = getInt(data + 20);
  result.count = getInt(data + 24);
  if (result.kind == FileKind::program) {
    // Fewer parameters than the instrument has are accepted; an identity with numParams 0 sets no
    // upper limit.
    if (result.count < 0 || (identity.numParams > 0 && result.count > identity.numParams)) {
      error = "the file counts " + std::to_string(result.count) +
              " parameters; the instrument has " + std::to_string(identity.numParams);
      return false;
    }
    const auto* name = reinterpret_cast<const char*>(data + 28);
    // A name that fills all 28 bytes has no terminator, so the length is bounded by the field.
    result.programName.assign(name, strnlen(name, kProgramNameSize));
  } else {
    if (result.count < 0 || (identity.numPrograms > 0 && result.count > identity.numPrograms)) {
      error = "the bank counts " + std::to_string(result.count) + " programs; the instrument has " +
              std::to_string(identity.numPrograms);
      return false;
    }
    if (version == 2) {
      result.currentProgram = getInt(data + 28);
      // An empty bank still passes with program 0, since the limit is at least 1. A version 1 bank
      // skips this and keeps -1.
      if (result.currentProgram < 0 || result.currentProgram >= std::max(result.count, 1)) {
        error = "the bank's current program " + std::to_string(result.currentProgram) +
                " is not one of its " + std::to_string(result.count) + " programs";
        return false;
      }
    }
  }
  std::int32_t chunkSize = getInt(data + headerSize);
  std::size_t left = size - headerSize - 4;
  // Must come before the cast below, which would turn a negative size into a huge one.
  if (chunkSize < 0 || chunkSize > kMaxChunkSize) {
    error = "the chunk's size " + std::to_string(chunkSize) + " is not a size";
    return false;
  }
  if (static_cast<std::size_t>(chunkSize) != left) {
    error = "the chunk's size field says " + sizeText(static_cast<std::size_t>(chunkSize)) +
            " but " + sizeText(left) + " follow it" +
            (static_cast<std::size_t>(chunkSize) > left ? " (past the end of the file)" : "");
    return false;
  }
  const std::uint8_t* chunk = data + headerSize + 4;
  result.chunk.assign(chunk, chunk + chunkSize);
  file = std::move(result);
  return true;
}

bool readFile(const std::string& path, const PluginIdentity& identity, PresetFile& file,
              std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  // The largest image let through is 16 MiB + 156 + 4 = 16777376 bytes, so a huge file is turned
  // away before memory is taken for it.
  if (length < 0 || length > kMaxChunkSize + static_cast<std::streamoff>(kBankHeaderSize) + 4) {
    error = path + " is not a preset file (" +
            (length < 0 ? std::string("its size cannot be read") : "far too large") + ")";
    return false;
  }
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length)) {
    error = "cannot read " + path;
    return false;
  }
  if (!read(bytes.data(), bytes.size(), identity, file, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& image,
               std::string& error) {
  // Written beside the target and renamed over it: a failed write leaves the old file whole.
  std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  // fclose stands first so that the file is closed even after a short write; it can also fail by
  // itself, when buffered bytes cannot be stored.
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The reason is taken before remove, which may change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ombrexa::fxfile
