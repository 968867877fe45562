#include "platform/resources.h"

// The Windows build finds its resources with the system's resource calls (resources_win.cpp).
#if !defined(_WIN32)

#include <cstddef>
#include <cstring>

namespace {

// One entry of the table the build generates beside the embedded bytes (see
// cmake/OmbrexaResources.cmake); the layout is shared with the generated assembler file.
struct EmbeddedResource {
  char type[8];  // upper-case, zero-padded
  std::int32_t id;
  std::uint32_t reserved;
  std::uint64_t offset;  // from ombrexa_resource_base
  std::uint64_t size;
};
static_assert(sizeof(EmbeddedResource) == 32);

}  // namespace

extern "C" {
extern const unsigned char ombrexa_resource_base[];
extern const EmbeddedResource ombrexa_resource_table[];
extern const std::uint32_t ombrexa_resource_count;
}

namespace ombrexa::platform {

std::span<const std::uint8_t> findResource(std::string_view type, int id) {
  if (type.empty() || type.size() >= sizeof(EmbeddedResource::type)) return {};
  // A few hundred entries, looked up only while the instrument and its editor are built.
  for (std::uint32_t i = 0; i < ombrexa_resource_count; ++i) {
    const EmbeddedResource& entry = ombrexa_resource_table[i];
    if (entry.id != id) continue;
    if (std::memcmp(entry.type, type.data(), type.size()) != 0) continue;
    if (entry.type[type.size()] != '\0') continue;
    return {ombrexa_resource_base + entry.offset, static_cast<std::size_t>(entry.size)};
  }
  return {};
}

}  // namespace ombrexa::platform

#endif  // !defined(_WIN32)
