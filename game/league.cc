/*
 * Runs a board's side of a league exchange: it publishes the board's best fighters as a packet,
 * takes in other boards' packets, and merges what is stored into one ladder. Export and Run both
 * go through Locked, which opens the spool, holds its lock, takes the ladder before and after the
 * work, and lists waiting packets for the mailer in between. Packets leave in two stages: Queue
 * writes the packet and a marker, then ListQueued turns markers into .flo lines, so a listing that
 * fails is tried again by a later run. Stored packet files are the only state kept between runs,
 * and they are replaced whole so that a killed run leaves the old or the new one.
 */
#include "game/league.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "game/items.h"
#include "game/player_file.h"

namespace vornhalt {

namespace {

// A .flo this large is not one binkd keeps for a league; it is not read.
constexpr size_t kLongestFlo = 1024 * 1024;
// The files of one folder judged in one run: a flooded inbound costs a bounded run.
constexpr size_t kMostEntries = 10000;

// Reads errno as it stands, so call it straight after the failing call: a close or unlink in
// between may overwrite the reason.
std::string Errno() { return std::strerror(errno); }

// Only |name| is folded to upper case, so |tail| must be given in upper case: "a1.vhl" ends with
// ".VHL", but no name with letters there would ever match ".vhl".
bool EndsWithNoCase(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = name[name.size() - tail.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tail[i]) return false;
  }
  return true;
}

// The whole file when it is a plain file of at most |most| bytes; a link is never
// followed, and a larger file is never read.
bool ReadCapped(const std::string& path, size_t most, std::string& out, std::string& why) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe under this name
  // from holding the run until a writer appears.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = Errno();
    return false;
  }
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file judged here is the file
  // read below even if the name is given to another meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a plain file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > most) {
    ::close(fd);
    why = "too large (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  out.clear();
  char buf[8192];
  // The size is tested after each block, so at most one block of 8192 bytes beyond |most| is held
  // before the file is given up. A read broken off by a signal is simply repeated.
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Errno();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // It grew while it was read: still never more than the cap is held.
    if (out.size() > most) {
      ::close(fd);
      why = "too large";
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Replaced whole: a temporary copy beside it, flushed, renamed over it.
bool WriteAtomic(const std::string& path, std::string_view bytes, std::string& why) {
  // The copy lies in the same folder because rename replaces a file in one step only within one
  // file system. Its name ends in the process number, so the scans for .VHL and .NEW pass over one
  // left behind.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  // Made afresh: a file or link left under that name (a killed run, or a plant) is
  // never written through.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = Errno();
    return false;
  }
  size_t done = 0;
  // A write may take fewer bytes than asked, so the rest is offered again from |done|. Empty
  // |bytes|, as for a .NEW marker, skip the loop and still give a flushed, renamed, empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The flush comes before the rename: otherwise a power loss could leave the final name on
  // contents that never reached the disk.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  if (!ok) why = Errno();
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) why = Errno();
  ::unlink(temp.c_str());
  return false;
}

// A folder of ours: made when missing, never a link.
bool MakeFolder(const std::string& path, std::string& why) {
  // Makes one level only, so the parent must exist already. Trying mkdir first and looking only on
  // EEXIST leaves no gap between a check and the making.
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) {
    why = Errno();
    return false;
  }
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder fails this test although its target
  // would pass.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "not a folder";
    return false;
  }
  return true;
}

// The names in a folder, sorted, at most kMostEntries; nothing when it cannot be read.
std::optional<std::vector<std::string>> FolderNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
    // The cap applies before the sort, so in a fuller folder it is readdir's order that decides
    // which names are kept.
    if (names.size() >= kMostEntries) break;
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Gives exactly |digits| digits, zero-filled on the left, lowest digit computed first; higher bits
// that do not fit are dropped. Hex(21, 3) is "015".
std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 15];
    value >>= 4;
  }
  return out;
}

// Fixed widths let the name be split again without separators: 2:5020/1042 becomes "0002139c0412",
// since 5020 is 139c and 1042 is 412 in hex.
std::string DestFolder(const FtnAddress& a) {
  return Hex(a.zone, 4) + Hex(a.net, 4) + Hex(a.node, 4);
}

// The inverse of DestFolder, and as strict: twelve lower-case hex digits, or the folder is not one
// of ours. Four digits reach at most 65535, so the casts to 16 bits lose nothing; a zone of 0 or
// above 32767 is turned down.
std::optional<FtnAddress> FromDestFolder(std::string_view name) {
  if (name.size() != 12) return std::nullopt;
  uint32_t parts[3] = {0, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    const char c = name[i];
    uint32_t v = 0;
    if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<uint32_t>(c - 'a' + 10);
    else return std::nullopt;
    parts[i / 4] = parts[i / 4] * 16 + v;
  }
  if (parts[0] == 0 || parts[0] > 32767) return std::nullopt;
  return FtnAddress{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                    static_cast<uint16_t>(parts[2])};
}

// A file name as it may stand in a log line: short.
std::string Shown(std::string_view name) {
  return name.size() <= 80 ? std::string(name) : std::string(name.substr(0, 80)) + "...";
}

// Held across a whole run; released when destroyed, however the run ends.
class SpoolLock {
 public:
  explicit SpoolLock(const std::string& path) {
    // The lock belongs to this opening of the file and ends when it is closed, even if the process
    // dies; the file itself stays. A second SpoolLock on the same path in the same process would
    // wait for the first forever, so code that runs under the lock must not take it again.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~SpoolLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SpoolLock(const SpoolLock&) = delete;
  SpoolLock& operator=(const SpoolLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The stored packet at |path| when it is sound and of this league.
std::optional<LeaguePacket> StoredPacket(const std::string& path, int32_t league) {
  std::string bytes, why;
  // A missing, oversized, damaged or other-league file all give the same nothing. A caller that
  // must know whether the file exists has to ask separately, as ImportOne does.
  if (!ReadCapped(path, kLongestPacket, bytes, why)) return std::nullopt;
  std::optional<LeaguePacket> packet = ReadPacket(bytes);
  if (!packet || packet->league != league) return std::nullopt;
  return packet;
}

}  // namespace

std::optional<std::vector<LeagueFighter>> BoardFighters(FileSystem& files, size_t most) {
  // No player file is an empty board, not an error: DoExport can still send a packet with no
  // fighters, while an empty optional stops it.
  if (files.Match(kPlayerFile) == NameMatch::None) return std::vector<LeagueFighter>{};
  // Only the best are held: every so often the rest are dropped, ties kept in file
  // order by the stable ranking.
  std::vector<LeagueFighter> best;
  LeagueFighter current;
  bool sound = true;
  const bool read = ForEachLine(files, kPlayerFile, [&](size_t index, const std::string& line) {
    // Records are runs of kRecordItems lines with nothing between them, so the line's index alone
    // tells which item it is.
    const size_t item = index % kRecordItems;
    if (item == 1) current.alias = PacketText(LineItem(line), kLongestLeagueAlias);
    if (item == 2 || item == 4) {
      std::optional<int16_t> value = NumberItem(LineItem(line));
      if (!value) {
        // What an editor leaves after the last record is no record.
        if (line.find_first_not_of(" \x1A") != std::string::npos) sound = false;
        return sound;
      }
      (item == 2 ? current.money : current.score) = *value;
    }
    if (item == kRecordItems - 1) {
      if (current.alias.empty()) current.alias = "-";
      best.push_back(current);
      current = LeagueFighter{};
      // A fighter ranked below |most| now cannot climb back as more are read, so cutting early
      // changes no result. With |most| at 100, the list grows to 400, is ranked and cut to 100,
      // which keeps memory bounded and ranks once per 300 records rather than at each one.
      if (best.size() >= 4 * most) {
        RankFighters(best);
        best.resize(most);
      }
    }
    return true;
  });
  if (!read || !sound) return std::nullopt;
  RankFighters(best);
  if (best.size() > most) best.resize(most);
  return best;
}

// Order counts as well as content. Two missing ladders are the same, but a missing ladder and one
// with no entries differ: the second means that packets are held without fighters.
bool SameLadder(const std::optional<LeagueLadder>& a, const std::optional<LeagueLadder>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->league != b->league || a->entries.size() != b->entries.size()) return false;
  for (size_t i = 0; i < a->entries.size(); ++i) {
    const LadderEntry& x = a->entries[i];
    const LadderEntry& y = b->entries[i];
    if (x.alias != y.alias || x.board != y.board || x.score != y.score || x.money != y.money)
      return false;
  }
  return true;
}

League::League(LeagueConfig config, LeagueServices services)
    : config_(std::move(config)), services_(std::move(services)) {
  // Built from the member, not the parameter, which has been moved from by now. No folder is made
  // here; that waits for OpenSpool.
  spool_ = services_.door_dir + "/" + std::string(kLeagueSpool);
}

std::string League::SpoolPath(std::string_view name) const {
  return spool_ + "/" + std::string(name);
}

void League::Log(const std::string& what) { services_.log.Event("league: " + what); }

bool League::OpenSpool() {
  std::string why;
  // The order matters: BOARDS and OUT lie inside the spool folder, and MakeFolder does not make
  // parents.
  if (!MakeFolder(spool_, why) || !MakeFolder(SpoolPath("BOARDS"), why) ||
      !MakeFolder(SpoolPath("OUT"), why)) {
    Log("the spool folder " + spool_ + " cannot be used (" + why + "): nothing done");
    return false;
  }
  return true;
}

std::string League::FloBase(const FtnAddress& dest) const {
  // binkd keeps the nodes of its default zone in the outbound itself, those of other
  // zones in a folder beside it named for the zone in three hex digits.
  std::string folder = config_.outbound;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The zone is added to the folder's own name, which is why trailing slashes were cut first. With
  // outbound "/out/" and a hub in zone 2, 2:5020/1042 gives "/out/139c0412" and 3:5020/1042 gives
  // "/out.003/139c0412".
  if (dest.zone != config_.hub.zone) folder += "." + Hex(dest.zone, 3);
  return folder + "/" + Hex(dest.net, 4) + Hex(dest.node, 4);
}

bool League::Queue(const FtnAddress& dest, const std::string& id, const std::string& bytes) {
  const std::string folder = SpoolPath("OUT/" + DestFolder(dest));
  std::string why;
  // The marker is written last, so a new marker never appears before its packet is whole. A later
  // packet of the same board replaces the one still waiting under the same path, so one .flo line
  // serves both.
  if (!MakeFolder(folder, why) || !WriteAtomic(folder + "/" + id + ".VHL", bytes, why) ||
      !WriteAtomic(folder + "/" + id + ".NEW", "", why)) {
    Log("the packet of " + id + " for " + FtnText(dest) + " could not be written (" + why + ")");
    return false;
  }
  return true;
}

bool League::ListIn(const FtnAddress& dest, const std::string& path) {
  const std::string base = FloBase(dest);
  std::string why;
  if (dest.zone != config_.hub.zone) {
    const std::string zone_folder = base.substr(0, base.rfind('/'));
    if (::mkdir(zone_folder.c_str(), 0755) != 0 && errno != EEXIST) {
      Log("the outbound " + zone_folder + " cannot be made (" + Errno() + ")");
      return false;
    }
  }
  // The mailer's busy flag for the node: while it is ours, the mailer has no session
  // with that node and leaves its .flo alone.
  const std::string busy = base + ".bsy";
  int fd = -1;
  for (int tries = 0;; ++tries) {
    // O_EXCL lets just one process create the flag; finding it there already means the node is
    // busy.
    fd = ::open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only an existing flag is worth waiting for; other errors end the loop at once. With
    // busy_tries at 50 there are 51 attempts and 50 waits of 100 ms, about five seconds; with 0
    // there is a single attempt.
    if (fd >= 0 || errno != EEXIST || tries >= services_.busy_tries) break;
    if (services_.sleep) services_.sleep(100);
  }
  if (fd < 0) {
    Log("the mailer's outbound is busy or cannot be written for " + FtnText(dest) + " (" +
        busy + ": " + Errno() + "): the packet waits for the next run");
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  (void)!::write(fd, pid.data(), pid.size());
  ::close(fd);

  // From here on failures are noted in |ok| instead of returned, because the busy flag must be
  // removed at the end: left behind, it would keep the mailer from this node.
  bool ok = true;
  const std::string flo = base + ".flo";
  std::string text;
  struct stat flo_st {};
  // No .flo yet is normal and leaves |text| empty. One that exists but cannot be read must not be
  // added to, since it may list the packet already.
  if (::lstat(flo.c_str(), &flo_st) == 0 && !ReadCapped(flo, kLongestFlo, text, why)) {
    Log("the mailer's " + flo + " cannot be read (" + why + "): not changed");
    ok = false;
  }
  bool listed = false;
  for (size_t at = 0; ok && at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line the mailer has sent starts with '~'; '^' and '#' say what it does after.
    if (!line.empty() && line.front() != '~') {
      if (line.front() == '^' || line.front() == '#') line.remove_prefix(1);
      if (line == path) listed = true;
    }
    at = end + 1;
  }
  if (ok && !listed) {
    std::string add = path + "\n";
    // When the last line has no line end, one goes in front; otherwise the path would run on from
    // that line and spoil both.
    if (!text.empty() && text.back() != '\n') add.insert(add.begin(), '\n');
    const int out = ::open(flo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The addition goes out in one appending write, and a short one counts as failure. The marker
    // then stays and the next run tries again.
    ok = out >= 0 && ::write(out, add.data(), add.size()) == static_cast<ssize_t>(add.size());
    if (!ok) Log("the mailer's " + flo + " cannot be written (" + Errno() + ")");
    if (out >= 0) ::close(out);
  }
  ::unlink(busy.c_str());
  return ok;
}

// Works from the markers on disk, not from what this run queued, so packets that earlier runs
// could not list get their turn too. Names that do not have the spool's form are passed over.
void League::ListQueued() {
  std::optional<std::vector<std::string>> dests = FolderNames(SpoolPath("OUT"));
  if (!dests) return;
  for (const std::string& d : *dests) {
    std::optional<FtnAddress> dest = FromDestFolder(d);
    if (!dest) continue;
    const std::string folder = SpoolPath("OUT/" + d);
    std::optional<std::vector<std::string>> names = FolderNames(folder);
    if (!names) continue;
    for (const std::string& name : *names) {
      if (!name.ends_with(".NEW")) continue;
      const std::string id = name.substr(0, name.size() - 4);
      if (!ValidBoardId(id)) continue;
      const std::string path = folder + "/" + id + ".VHL";
      // A marker without its packet has nothing to send and is dropped, or it would be tried on
      // each run.
      if (::access(path.c_str(), F_OK) != 0) {
        ::unlink((folder + "/" + name).c_str());
        continue;
      }
      // The marker goes only after the listing succeeded. If the run is killed between the two,
      // the next one finds the path in the .flo, adds nothing and removes the marker.
      if (ListIn(*dest, path)) ::unlink((folder + "/" + name).c_str());
    }
  }
}

void League::DoExport(LeagueRun& run, const std::vector<LeagueFighter>* board_best) {
  std::optional<std::vector<LeagueFighter>> fighters =
      board_best != nullptr ? std::optional(*board_best)
                            : BoardFighters(services_.files, kPacketFighters);
  if (fighters && fighters->size() > kPacketFighters) fighters->resize(kPacketFighters);
  if (!fighters) {
    Log("PLAYER.FIL cannot be read whole: this board's packet is not sent");
    return;
  }
  const std::string own_path = SpoolPath(config_.board + ".VHL");
  std::optional<LeaguePacket> own = StoredPacket(own_path, config_.league);
  // Compares with the packet last stored, so a save that changes neither the name nor a listed
  // fighter sends nothing and uses no sequence. A missing or damaged own packet counts as changed.
  if (own && own->board == config_.board && own->name == config_.name) {
    bool same = own->fighters.size() == fighters->size();
    for (size_t i = 0; same && i < fighters->size(); ++i) {
      const LeagueFighter& a = own->fighters[i];
      const LeagueFighter& b = (*fighters)[i];
      same = a.alias == b.alias && a.score == b.score && a.money == b.money;
    }
    if (same) return;
  }
  LeaguePacket packet;
  packet.league = config_.league;
  packet.board = config_.board;
  packet.name = config_.name;
  // Never one used before, even when the spool was lost: the clock's seconds carry
  // it past every earlier packet.
  uint64_t last = 0;
  if (own && own->board == config_.board) last = own->sequence;
  // The greater of the two wins: after sequence 500, a clock at 480 gives 501 and a clock at 900
  // gives 900. It must rise each time, because receivers refuse a sequence that is not above the
  // one they hold.
  packet.sequence = std::max<uint64_t>(last + 1, services_.now ? services_.now() : 0);
  packet.fighters = std::move(*fighters);
  const std::string bytes = WritePacket(packet);
  std::string why;
  // Stored before it is queued, so the sequence is on record before a copy can leave; if this
  // fails, nothing is queued.
  if (!WriteAtomic(own_path, bytes, why)) {
    Log("this board's packet cannot be written (" + own_path + ": " + why + ")");
    return;
  }
  run.exported = true;
  if (config_.is_hub()) {
    for (const LeagueMember& m : config_.members) Queue(m.address, config_.board, bytes);
  } else {
    Queue(config_.hub, config_.board, bytes);
  }
}

void League::Refuse(const std::string& name, const std::optional<FtnAddress>& from,
                    const std::string& why, LeagueRun& run) {
  // The ".bad" added below also takes the name out of the ".VHL" scan. An earlier refused file of
  // the same name is replaced.
  ++run.refused;
  Log("refused " + Shown(name) + (from ? " from " + FtnText(*from) : std::string()) + ": " +
      why + "; nothing changed");
  // Set aside, so that the next run does not judge it again.
  const std::string path = config_.inbound + "/" + name;
  ::rename(path.c_str(), (path + ".bad").c_str());
}

// Judges one inbound file in steps, from the file itself through its contents, league and sender
// to its sequence, and stores nothing until all have passed. Refused packets are renamed, a stored
// one is deleted last, and one that could not be stored stays for another run.
void League::ImportOne(const std::string& name, const std::optional<FtnAddress>& from, bool named,
                       LeagueRun& run) {
  const std::string path = config_.inbound + "/" + name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A name found by scanning may be gone again by now, which is no news; a file the mailer named
    // should be there, so that is logged.
    if (named) Log("the packet " + Shown(name) + " is not in the secure inbound");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    ++run.refused;
    Log("refused " + Shown(name) + ": not a plain file; left alone");
    return;
  }
  std::string bytes, why;
  if (!ReadCapped(path, kLongestPacket, bytes, why)) return Refuse(name, from, why, run);
  std::optional<LeaguePacket> packet = ReadPacket(bytes, &why);
  if (!packet) return Refuse(name, from, why, run);
  if (packet->league != config_.league)
    return Refuse(name, from,
                  "a packet of league " + std::to_string(packet->league) + ", not " +
                      std::to_string(config_.league),
                  run);
  // This board's standing comes from its own packet in the spool; taking one from outside would
  // put a second beside it.
  if (packet->board == config_.board) return Refuse(name, from, "it bears this board's own id", run);
  const LeagueMember* sender = nullptr;
  if (config_.is_hub()) {
    // Only members send to the hub, each its own board's packet.
    const LeagueMember* member = config_.MemberWithId(packet->board);
    if (member == nullptr)
      return Refuse(name, from, "board " + packet->board + " is no member of this hub", run);
    if (from && !(member->address == *from)) {
      // Without the mailer naming the file, it may be another session's: left for
      // that member's own run.
      if (!named && config_.MemberAt(*from) != nullptr) return;
      return Refuse(name, from, "board " + packet->board + " is " + FtnText(member->address) + "'s",
                    run);
    }
    // The forwarding loop skips the sender by comparing addresses in memory, so this must point at
    // the entry within config_.members, not at a copy.
    sender = member;
  } else if (from && !(*from == config_.hub)) {
    return Refuse(name, from, "only the hub " + FtnText(config_.hub) + " sends to this board", run);
  }
  const std::string stored_path = SpoolPath("BOARDS/" + packet->board + ".VHL");
  std::optional<LeaguePacket> stored = StoredPacket(stored_path, config_.league);
  // An equal sequence is refused too, so a packet delivered twice is neither stored nor forwarded
  // again: with 500 stored, 499 and 500 are refused and 501 is taken.
  if (stored && packet->sequence <= stored->sequence)
    return Refuse(name, from,
                  "sequence " + std::to_string(packet->sequence) + " of board " + packet->board +
                      " is not newer than " + std::to_string(stored->sequence),
                  run);
  // The limit concerns new boards only. A file already there, even an unreadable one, will be
  // replaced and does not raise the count.
  if (!stored && ::access(stored_path.c_str(), F_OK) != 0) {
    std::optional<std::vector<std::string>> boards = FolderNames(SpoolPath("BOARDS"));
    if (boards && boards->size() >= kMostBoards)
      return Refuse(name, from, "the league already has as many boards as are kept", run);
  }
  // Stored as the bytes that were checked, under a name made of the checked id.
  if (!WriteAtomic(stored_path, bytes, why)) {
    Log("the standing of board " + packet->board + " cannot be stored (" + why +
        "): the packet stays in the inbound");
    return;
  }
  ++run.imported;
  Log("board " + packet->board + " (" + packet->name + "): sequence " +
      std::to_string(packet->sequence) + ", " + std::to_string(packet->fighters.size()) +
      " fighters");
  if (config_.is_hub()) {
    // Members get the bytes as they came, so the sending board's sequence stays as it was and each
    // receiver can judge it for itself.
    for (const LeagueMember& m : config_.members) {
      if (&m == sender) continue;
      if (Queue(m.address, packet->board, bytes)) ++run.forwarded;
    }
  }
  ::unlink(path.c_str());
}

// Expects the caller to hold the spool lock, and does not take it itself, so that Locked can call
// it twice within one run.
std::optional<LeagueLadder> League::LadderHeld() {
  std::vector<LadderEntry> entries;
  bool any = false;
  auto add = [&](const LeaguePacket& packet) {
    any = true;
    for (const LeagueFighter& f : packet.fighters)
      entries.push_back(LadderEntry{f.alias, packet.board, f.score, f.money});
  };
  std::optional<LeaguePacket> own = StoredPacket(SpoolPath(config_.board + ".VHL"), config_.league);
  if (own && own->board == config_.board) add(*own);
  if (std::optional<std::vector<std::string>> names = FolderNames(SpoolPath("BOARDS"))) {
    for (const std::string& name : *names) {
      if (!name.ends_with(".VHL")) continue;
      const std::string id = name.substr(0, name.size() - 4);
      // This board's own id is skipped here because its packet was added above; a file under that
      // id in BOARDS would list its fighters twice.
      if (!ValidBoardId(id) || id == config_.board) continue;
      std::optional<LeaguePacket> packet = StoredPacket(SpoolPath("BOARDS/" + name), config_.league);
      // The id inside the packet must agree with the file name, so a file copied under another
      // name does not count as another board.
      if (packet && packet->board == id) add(*packet);
    }
  }
  if (!any) return std::nullopt;
  // Best first, ties in the order the boards were taken (this board, then by id).
  std::stable_sort(entries.begin(), entries.end(), [](const LadderEntry& a, const LadderEntry& b) {
    // Score decides and money only breaks ties: 50 points with 10 money stands before 50 with 5,
    // and both before 40 with 900.
    if (a.score != b.score) return a.score > b.score;
    return a.money > b.money;
  });
  if (entries.size() > kPacketFighters) entries.resize(kPacketFighters);
  LeagueLadder ladder;
  ladder.league = config_.league;
  ladder.entries = std::move(entries);
  return ladder;
}

LeagueRun League::Locked(const std::function<void(LeagueRun&)>& work) {
  LeagueRun run;
  // The folder comes first because the lock file lies in it. Both failures return before |work|,
  // with |failed| set and no ladder.
  if (!OpenSpool()) {
    run.failed = true;
    return run;
  }
  SpoolLock lock(SpoolPath("LEAGUE.LCK"));
  if (!lock.held()) {
    Log("the spool's lock cannot be taken (" + Errno() + "): nothing done");
    run.failed = true;
    return run;
  }
  // Taken under the lock, so a difference from the ladder read at the end comes from this run's
  // work and not from another process.
  const std::optional<LeagueLadder> before = LadderHeld();
  work(run);
  ListQueued();
  run.ladder = LadderHeld();
  run.ladder_changed = !SameLadder(before, run.ladder);
  return run;
}

LeagueRun League::Export(const std::vector<LeagueFighter>* board_best) {
  return Locked([&](LeagueRun& run) { DoExport(run, board_best); });
}

LeagueRun League::Run(const std::optional<FtnAddress>& from,
                      const std::vector<std::string>& received) {
  return Locked([&](LeagueRun& run) {
    // Import and export share one lock and one ladder comparison. The null ranking makes DoExport
    // read PLAYER.FIL itself, so fighters changed since the last packet go out here as well.
    ImportReceived(from, received, run);
    DoExport(run, nullptr);
  });
}

void League::ImportReceived(const std::optional<FtnAddress>& from,
                            const std::vector<std::string>& received, LeagueRun& run) {
  // This turns away a whole session on the hub only. On other boards the sender is checked for
  // each packet in ImportOne.
  if (from && config_.is_hub() && config_.MemberAt(*from) == nullptr) {
    Log(FtnText(*from) + " is no member of this hub: nothing taken from the inbound");
  } else if (!received.empty()) {
    char* real_inbound = ::realpath(config_.inbound.c_str(), nullptr);
    for (const std::string& file : received) {
      // Only a file in the secure inbound itself, by its name there.
      const size_t slash = file.rfind('/');
      const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
      // The slash is kept so that "/A1.VHL" gives the folder "/" rather than an empty name; a bare
      // "A1.VHL" is looked for in the current folder.
      const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
      char* real_folder = ::realpath(folder.c_str(), nullptr);
      // Comparing resolved folders accepts relative paths and linked folders that lead to the
      // inbound. The file's own name is not resolved, so a link under that name is still caught by
      // ImportOne.
      const bool inside = real_inbound != nullptr && real_folder != nullptr &&
                          std::strcmp(real_inbound, real_folder) == 0;
      std::free(real_folder);
      if (!inside || name.empty() || name == "." || name == "..") {
        Log("ignored " + Shown(file) + ": not a file of the secure inbound " + config_.inbound);
        continue;
      }
      // The mailer may name mail and other files of the session too; those are passed over without
      // a log line.
      if (!EndsWithNoCase(name, ".VHL")) continue;
      ImportOne(name, from, true, run);
    }
    std::free(real_inbound);
  } else if (std::optional<std::vector<std::string>> names = FolderNames(config_.inbound)) {
    for (const std::string& name : *names)
      if (EndsWithNoCase(name, ".VHL")) ImportOne(name, from, false, run);
  } else {
    Log("the secure inbound " + config_.inbound + " cannot be read (" + Errno() + ")");
  }
}

// Waits for a run in progress, so it never shows a half-done import, and must not be called from
// work running inside Locked. It makes no folders: with no spool folder the lock cannot be opened
// and there is no ladder.
std::optional<LeagueLadder> League::Ladder() {
  SpoolLock lock(SpoolPath("LEAGUE.LCK"));
  if (!lock.held()) return std::nullopt;
  return LadderHeld();
}

}  // namespace vornhalt
