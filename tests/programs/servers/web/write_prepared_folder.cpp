// write_prepared_folder DATA_ROOT [UNITS [FOLDERS]]: writes the prepared
// working folder DATA_ROOT/0/ of kestra-web's tests, for its browser tests
// and screenshots, or FOLDERS of them (DATA_ROOT/0/ to DATA_ROOT/<FOLDERS-1>/,
// folder n's units at 127.0.n.2 and up) for a fleet; prints each folder.
#include <iostream>
#include <string>

#include "support/prepared_folder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: write_prepared_folder DATA_ROOT [UNITS [FOLDERS]]\n";
    return 2;
  }
  const std::size_t units = argc >= 3 ? std::stoul(argv[2]) : kestra::testing::kPreparedUnits;
  const std::size_t folders = argc == 4 ? std::stoul(argv[3]) : 1;
  if (units < kestra::testing::kPreparedUnits || units > 64 || folders < 1 || folders > 250) {
    std::cerr << "write_prepared_folder: UNITS from 5 to 64, FOLDERS from 1 to 250\n";
    return 2;
  }
  for (std::size_t n = 0; n < folders; ++n) {
    std::cout << kestra::testing::WritePreparedFolder(std::string(argv[1]) + "/", std::to_string(n), units, n) << "\n";
  }
  return 0;
}
