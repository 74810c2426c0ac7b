#include "lowlevel/line_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

namespace vornhalt {

std::string ChooseLineAddress(int16_t door32_comm_type, std::string_view door32_handle,
                           const char* env_vornhalt_line) {
  // Comm type 0 is a local logon, whatever the environment says; any other type,
  // known or not, names a line, found from the handle unless VORNHALT_LINE says.
  if (door32_comm_type == 0) return "";
  if (env_vornhalt_line && *env_vornhalt_line) return env_vornhalt_line;
  std::string_view text = door32_handle;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0) return "stdio";
  struct stat st {};
  if (fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return "stdio";
  if (S_ISSOCK(st.st_mode)) return "telnet-fd:" + std::to_string(fd);
  if (isatty(fd)) return "fd:" + std::to_string(fd);
  return "stdio";
}

}  // namespace vornhalt
