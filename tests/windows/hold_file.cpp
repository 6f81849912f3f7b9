// hold-file PATH SECONDS: holds a file open without sharing for a while, as
// the manager program does while it reads or writes one of the agent's files.
// Prints "held" once the file is open and "released" once it is closed.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  unsigned seconds = 0;
  const std::string_view text = argc == 3 ? argv[2] : "";
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (argc != 3 || error != std::errc() || end != text.data() + text.size()) {
    std::fprintf(stderr, "usage: hold-file PATH SECONDS\n");
    return 2;
  }
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, /*share mode*/ 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold-file: cannot open %s (error %lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  ::Sleep(seconds * 1000);
  ::CloseHandle(file);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}
