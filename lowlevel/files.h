// Files with DOS names in the door's directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vornhalt {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to n bytes into buf; the count read, 0 at the end of the file.
  virtual size_t Read(char* buf, size_t n) = 0;
};

// Held while a read-modify-write of a shared file runs; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The existing file a DOS-style name stands for: each path component matched
  // without regard to case, an exact match first; several case-only variants make
  // the name ambiguous. Empty when not found or ambiguous. No wildcards.
  virtual std::optional<std::string> Resolve(std::string_view dos_name) = 0;

  // 1 when exactly one file matches the name (which may hold * and ? in its last
  // component), 0 when none or several do. Opens nothing.
  virtual int16_t FEXIST(std::string_view pattern) = 0;

  // Opens a file found by Resolve for reading; null when there is none.
  virtual std::unique_ptr<InputFile> OpenRead(std::string_view dos_name) = 0;

  // Replaces the whole file (found DOS-style, else created with the name as spelled)
  // atomically: a temporary copy beside it, flushed to disk, renamed over it. On
  // failure the old file is left as it was and false is returned.
  virtual bool ReplaceFile(std::string_view dos_name, std::string_view contents) = 0;

  // An advisory lock for a read-modify-write of the named file, held across its
  // replacement by other processes too; blocks until it is had. Null on failure.
  virtual std::unique_ptr<FileLock> Lock(std::string_view dos_name) = 0;
};

}  // namespace vornhalt
