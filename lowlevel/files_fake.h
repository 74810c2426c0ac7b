// Files held in memory, with failures on demand.
#pragma once

#include <map>
#include <string>

#include "lowlevel/files.h"

namespace vornhalt {

class FakeFileSystem : public FileSystem {
 public:
  std::optional<std::string> Resolve(std::string_view dos_name) override;
  int16_t FEXIST(std::string_view pattern) override;
  std::unique_ptr<InputFile> OpenRead(std::string_view dos_name) override;
  bool ReplaceFile(std::string_view dos_name, std::string_view contents) override;
  std::unique_ptr<FileLock> Lock(std::string_view dos_name) override;

  // The files by the names they were created with.
  std::map<std::string, std::string> files;
  // When set, every ReplaceFile fails and changes nothing (a full disk).
  bool fail_writes = false;
  int locks_taken = 0;
  int locks_held = 0;
};

}  // namespace vornhalt
