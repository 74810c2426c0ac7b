/*
 * Composes the text of the door's log events and passes it to a sink with the caller's name in
 * front. The free functions turn a call's facts into one line and keep nothing; the name prefix is
 * the state SysopLog holds. SetCaller must run before Event for a name to show: until then the
 * prefix is empty and the text goes out bare.
 */
#include "game/sysop_log.h"

#include <cstdint>

#include "game/dropfile.h"
#include "game/monitor_info.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {

// Searched by family value, so the order of the rows is free; a family without a row is logged as
// "unknown drop file".
constexpr struct {
  DropFamily family;
  std::string_view name;
} kFamilyNames[] = {
    {DropFamily::Local, "no drop file"},       {DropFamily::DorinfoDef, "DORINFO*.DEF"},
    {DropFamily::DoorSys, "DOOR.SYS"},         {DropFamily::InfoBbs, "INFO.BBS"},
    {DropFamily::CallinfoBbs, "CALLINFO.BBS"}, {DropFamily::SfDat, "SF*.DAT"},
    {DropFamily::ChainTxt, "CHAIN.TXT"},       {DropFamily::PcboardSys, "PCBOARD.SYS"},
    {DropFamily::DobbsBat, "DOBBS.BAT"},       {DropFamily::Door32Sys, "DOOR32.SYS"},
    {DropFamily::BbsdevDrp, "BBSDEV.DRP"},
};

}  // namespace

std::string_view DropFamilyName(DropFamily family) {
  for (const auto& f : kFamilyNames)
    if (f.family == family) return f.name;
  return "unknown drop file";
}

void SysopLog::SetCaller(const CallerRecord& caller) {
  // The node the monitors' list shows, so the sysop can match the two.
  const uint16_t node = NodeOfCall(caller.Node, caller.CommandTail);
  // Assigned, not appended, so a later SetCaller replaces the old prefix instead of adding to it.
  who_ = node == 0 ? "" : "node " + std::to_string(node) + ", ";
  who_ += caller.UserName + ": ";
}

void SysopLog::Event(std::string_view what) { sink_.Append(who_ + std::string(what)); }

std::string CallStartEvent(const CallerRecord& caller, std::string_view line_kind,
                           std::string_view version) {
  std::string text = "call start: ";
  if (caller.DropFileType == DropFamily::Local)
    text += "local game";
  else
    text += std::string(DropFamilyName(caller.DropFileType)) + " " + caller.CommandTail;
  text += ", line " + std::string(line_kind);
  text += ", " + std::to_string(StrToLong(caller.TimeLeft)) + " minutes";
  text += ", VORNHALT " + std::string(version);
  // UserNameCutFrom is the length before the cut, and 0 means the name was kept whole. The second
  // figure is measured on the name as stored now.
  if (caller.UserNameCutFrom > 0)
    text += "; the drop file's name of " + std::to_string(caller.UserNameCutFrom) +
            " bytes cut to " + std::to_string(caller.UserName.size()) +
            ", the longest PLAYER.FIL holds";
  return text;
}

std::string ConsoleVerdictEvent(const ConsoleVerdict& verdict, bool remote_call,
                                bool serial_line) {
  std::string text = remote_call ? "console: none, the door runs headless (watch it with "
                                   "vornhalt-monitor): "
                                 : "console: the local call shows on the door's terminal "
                                   "without the sysop's shell: ";
  text += verdict.reason;
  if (remote_call && serial_line)
    text += "; the call goes to the serial port the drop file names, so if the caller is on "
            "that terminal, the door needs VORNHALT_LINE=stdio";
  return text;
}

std::string CallEndEvent(std::string_view exit_reason, std::string_view line_start_failure) {
  std::string text = "call end: ";
  text += exit_reason.empty() ? std::string_view("ended") : exit_reason;
  // The match is on the exact words, so an exit reason phrased differently loses the detail in
  // brackets.
  if (exit_reason == "lost carrier" && !line_start_failure.empty())
    text += " (" + std::string(line_start_failure) + ")";
  return text;
}

}  // namespace vornhalt
