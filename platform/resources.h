// The data files the plug-in carries inside its own binary (wavetables, images), embedded by
// the build from resources/<folder>/<id>.<type>; nothing is read from files at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ombrexa::platform {

// Any thread. The bytes of the resource of this type (upper case: "RAW", "PNG") and integer id;
// empty when the binary carries no such resource. The bytes live as long as the module does.
std::span<const std::uint8_t> findResource(std::string_view type, int id);

}  // namespace ombrexa::platform
