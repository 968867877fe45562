# Cross-compiles for 64-bit Windows with Debian's mingw-w64 packages (g++-mingw-w64-x86-64-posix,
# mingw-w64-tools, libz-mingw-w64-dev). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OMBREXA_MINGW_TRIPLE x86_64-w64-mingw32)
# The POSIX thread model: GCC 12's win32 model has no std::mutex or std::thread, and the plain
# compiler names point at that one.
set(CMAKE_C_COMPILER ${OMBREXA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMBREXA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OMBREXA_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${OMBREXA_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for PE files")

# Libraries and headers only from the cross sysroot; build tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${OMBREXA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests registered with add_test run their .exe through wine.
find_program(OMBREXA_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OMBREXA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OMBREXA_WINE})
endif()
