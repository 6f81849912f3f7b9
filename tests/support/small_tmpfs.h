// A small tmpfs mounted over a folder, in a mount namespace of the test
// process alone, so that nothing outlives the process (the programs a test
// starts afterwards see it too). Filled, it is a full disk.
#pragma once

#include <string>
#include <vector>

namespace kestra::testing {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of `size` ("64k", "2m") over `folder`, made when missing;
  // failure() says why it could not (no root, no mount namespaces).
  SmallTmpfs(const std::string& folder, const std::string& size);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  const std::string& failure() const { return failure_; }

  // Writes the file `name` until the file system refuses more; true when it
  // ended full. A second name tops up room freed since.
  bool Fill(const std::string& name = "filler");
  // Removes every file Fill wrote.
  void Free();

 private:
  std::string folder_;
  std::string failure_;
  std::vector<std::string> fillers_;
};

}  // namespace kestra::testing
