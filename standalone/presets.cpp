/*
 * Moves the instrument's fixed-size state chunk between an InstrumentCore and a preset file,
 * leaving the file work to the fxfile functions.
 */
#include "standalone/presets.h"

#include "fxfile/fx_file.h"
#include "standalone/identity.h"

namespace ombrexa::standalone {

bool savePreset(InstrumentCore& core, const std::string& path, std::string& error) {
  // Letter case matters: "A.FXB" is written as a program.
  const bool bank = path.size() >= 4 && path.compare(path.size() - 4, 4, ".fxb") == 0;
  const void* chunk = core.getChunkData();
  auto size = static_cast<std::size_t>(InstrumentCore::kChunkSize);
  std::vector<std::uint8_t> image =
      bank ? fxfile::writeBank(kIdentity, core.getRecord().programNumber, chunk, size)
           : fxfile::writeProgram(kIdentity, core.getProgramName(), chunk, size);
  return fxfile::writeFile(path, image, error);
}

bool loadPreset(InstrumentCore& core, const std::string& path, std::string& error) {
  fxfile::PresetFile file;
  if (!fxfile::readFile(path, kIdentity, file, error)) return false;
  // restoreChunk() is told kChunkSize, not the vector's size, so a shorter chunk has to be turned
  // away first, or more bytes would be claimed than were read.
  if (file.chunk.size() != static_cast<std::size_t>(InstrumentCore::kChunkSize)) {
    error = path + ": the chunk has " + std::to_string(file.chunk.size()) +
            " bytes; the instrument's has " + std::to_string(InstrumentCore::kChunkSize);
    return false;
  }
  // The chunk names its program; a bank's current program field says the same for hosts
  // that read only the header.
  return core.restoreChunk(file.chunk.data(), InstrumentCore::kChunkSize) ||
         (error = path + ": the instrument refused its chunk", false);
}

}  // namespace ombrexa::standalone
