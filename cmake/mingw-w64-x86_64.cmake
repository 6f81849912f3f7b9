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

# The header-only libraries (Asio, CLI11, nlohmann-json) come from the build machine,
# through a folder of their own: /usr/include as a whole would bring the
# build machine's C library headers.
if(NOT DEFINED ASIO_INCLUDE_DIR AND EXISTS /usr/include/asio.hpp)
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers}/cmake)
  foreach(name asio.hpp asio CLI nlohmann)
    file(CREATE_LINK /usr/include/${name} ${host_headers}/${name} SYMBOLIC)
  endforeach()
  set(ASIO_INCLUDE_DIR ${host_headers} CACHE PATH "Asio's headers")
  file(WRITE ${host_headers}/cmake/CLI11Config.cmake
       "add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})\n")
  set(CLI11_DIR ${host_headers}/cmake CACHE PATH "CLI11's package")
  file(WRITE ${host_headers}/cmake/nlohmann_jsonConfig.cmake
       "add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
       "set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})\n")
  set(nlohmann_json_DIR ${host_headers}/cmake CACHE PATH "nlohmann-json's package")
endif()

# The programs carry the GCC runtime and winpthread inside, so that they run
# without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KESTRA_WINE NAMES wine)
if(KESTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRA_WINE})
endif()
