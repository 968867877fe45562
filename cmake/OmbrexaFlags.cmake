# Flags every target of ours builds with. The sound is defined to the last bit, so no fused
# multiply-add contraction and no fast-math reassociation, whatever the compiler's defaults.
add_library(ombrexa_flags INTERFACE)
target_compile_options(ombrexa_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math)
# tools/version.h, generated from tools/version.h.in, carries the one version number.
configure_file(${PROJECT_SOURCE_DIR}/tools/version.h.in ${PROJECT_BINARY_DIR}/generated/tools/version.h
               @ONLY)
target_include_directories(ombrexa_flags INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The portable archive's build (scripts/package): the C++ runtime inside every program and the
# plug-in, and the few other libraries they use as static archives (ombrexa_static_library), so
# that what is left to load is what every Linux desktop has: libc, libm, X11 and cairo.
option(OMBREXA_PORTABLE "Link the C++ runtime and the uncommon libraries statically" OFF)
if(OMBREXA_PORTABLE)
  target_link_options(ombrexa_flags INTERFACE -static-libstdc++ -static-libgcc)
endif()

# Finds the static archive lib<name>.a into the variable `out`; fails the configuration when
# it is missing, so that the portable build never falls back to a shared library quietly.
function(ombrexa_static_library out name)
  find_library(OMBREXA_STATIC_${name} NAMES lib${name}.a)
  if(NOT OMBREXA_STATIC_${name})
    message(FATAL_ERROR "OMBREXA_PORTABLE: no lib${name}.a (its -dev package brings it)")
  endif()
  set(${out} ${OMBREXA_STATIC_${name}} PARENT_SCOPE)
endfunction()

if(OMBREXA_SANITIZE)
  target_compile_options(ombrexa_flags INTERFACE
    -fsanitize=${OMBREXA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(ombrexa_flags INTERFACE -fsanitize=${OMBREXA_SANITIZE})
endif()

# Adds a static library of one layer from every source file in its folder.
function(ombrexa_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ombrexa_flags)
  else()
    # A layer that is headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ombrexa_flags)
  endif()
endfunction()
