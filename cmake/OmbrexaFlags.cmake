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
