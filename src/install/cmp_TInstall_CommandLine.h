// The install component's command line: which switches were given, the text after each switch letter,
// and the parameters as they came.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// The command-line switches, by their letter: -b -f -d -e -r -s -c, for unattended runs -q (quiet:
// no window, no message box), -t<dir> (the target directory) and -l<file> (a log of the run), -u
// (uninstall), -w<process id>, which the loading program adds to -c when it waits for the run and
// removes the unpacked copy itself, and -a, which a run adds when it starts itself again with
// administrator rights, so that the new run never asks for them once more.
enum TCommandSwitch : int {
  cmdBuild, cmdFloppies, cmdDebug, cmdSelfExtract, cmdReboot, cmdSource, cmdCleanup, cmdQuiet, cmdTarget, cmdLog,
  cmdUninstall, cmdLoaderWaits, cmdElevated, kCommandSwitchCount
};

class TInstallCommandLine {
 public:
  // Takes every valid switch, then raises IECommandLine "Invalid parameter <%s>. ..." for the first
  // parameter that is none, so that a quiet run with a bad parameter stays quiet and logs it.
  void Parse(const std::vector<std::string>& parameters);
  bool Flag(TCommandSwitch which) const { return flags_[which]; }
  const std::string& Arg(TCommandSwitch which) const { return args_[which]; }
  // A switch taken from elsewhere than the command line (the continuation's quiet mode, from the record).
  void SetFlag(TCommandSwitch which, bool value) { flags_[which] = value; }
  // The -s argument when given, else Otherwise.
  std::string SourceDir(const std::string& otherwise) const { return flags_[cmdSource] ? args_[cmdSource] : otherwise; }
  // The -e argument when given.
  std::optional<std::string> SelfExtractorName() const;
  // The parameters as they came, each quoted and followed by a space: for a new start of the program.
  std::string Restated() const;

 private:
  std::array<bool, kCommandSwitchCount> flags_{};
  std::array<std::string, kCommandSwitchCount> args_{};
  std::vector<std::string> parameters_;
};
