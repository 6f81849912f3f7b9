# Cross-compiles for 64-bit Windows with Debian's mingw-w64 GCC (the POSIX
# thread model, which C++ threads and Asio need). Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Header-only Asio comes from the build machine, through a folder of its own:
# /usr/include as a whole would bring the build machine's C library headers.
if(NOT DEFINED ASIO_INCLUDE_DIR AND EXISTS /usr/include/asio.hpp)
  set(host_asio ${CMAKE_BINARY_DIR}/host-asio)
  file(MAKE_DIRECTORY ${host_asio})
  file(CREATE_LINK /usr/include/asio.hpp ${host_asio}/asio.hpp SYMBOLIC)
  file(CREATE_LINK /usr/include/asio ${host_asio}/asio SYMBOLIC)
  set(ASIO_INCLUDE_DIR ${host_asio} CACHE PATH "Asio's headers")
endif()

# The programs carry the GCC runtime and winpthread inside, so that they run
# without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KESTRA_WINE NAMES wine)
if(KESTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRA_WINE})
endif()
