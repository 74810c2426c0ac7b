// Helpers the parts of the end-to-end harness share; tests use harness.h (or the
// header of the part they need).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt::e2e {

// Throws, naming the call that failed and errno's reason.
[[noreturn]] void Fail(const std::string& what);

// Writes every byte unless the other side is gone.
void WriteAllTo(int fd, std::string_view bytes);

std::string TrimRight(std::string text);
// The rows joined by line feeds.
std::string Join(const std::vector<std::string>& rows);

// argv and envp built before fork: the child of a threaded process may only make
// async-signal-safe calls.
struct ExecArgs {
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;

  ExecArgs(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env) {
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    const size_t argc = strings.size();
    for (const auto& [key, value] : env) strings.push_back(key + "=" + value);
    for (size_t i = 0; i < strings.size(); ++i) {
      (i < argc ? argv : envp).push_back(strings[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

// In the child, between fork and exec: the signal state a BBS gives a door.
void ResetSignals();

}  // namespace vornhalt::e2e
