// What every part of the end-to-end harness leans on: waiting with a deadline, whole
// files, and text for screens and failure messages.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vornhalt::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a sanitizer build on a loaded two-core machine; reached only when
// what a test waits for never comes.
inline constexpr std::chrono::milliseconds kDeadline = 20s;

// Polls the predicate every few milliseconds until it holds or the deadline passes;
// whether it held. The predicate is tried once more at the deadline.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds deadline = kDeadline);

std::string ReadFile(const fs::path& path);  // empty when missing
void WriteFile(const fs::path& path, std::string_view contents);

// Columns |col| .. |col| + |count| - 1 (1-based) of a UTF-8 screen row as a console
// capture gives it, counted in characters; blanks where the row is shorter.
std::string Columns(std::string_view utf8_row, int col, int count);

// Text with every byte outside printable ASCII written as \r, \n, \e or \xHH, for
// failure messages about raw bytes.
std::string Printable(std::string_view bytes);

}  // namespace vornhalt::e2e
