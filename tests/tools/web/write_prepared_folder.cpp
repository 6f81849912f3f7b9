// write_prepared_folder DATA_ROOT [UNITS]: writes the prepared working folder
// DATA_ROOT/0/ of kestra-web's tests, for its browser test and screenshots.
#include <iostream>
#include <string>

#include "support/prepared_folder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: write_prepared_folder DATA_ROOT [UNITS]\n";
    return 2;
  }
  const std::size_t units = argc == 3 ? std::stoul(argv[2]) : kestra::testing::kPreparedUnits;
  std::cout << kestra::testing::WritePreparedFolder(std::string(argv[1]) + "/", "0", units) << "\n";
  return 0;
}
