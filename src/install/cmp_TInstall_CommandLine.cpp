/*
 * Turns the raw parameters into two arrays, flags and texts, both indexed by a switch's position
 * in one letter table. Parse fills them in a single pass and holds back its complaint until the
 * pass is over, so the accessors work even after it has thrown. The parameters are also kept
 * unparsed, to be repeated for a new start.
 */
#include "install/cmp_TInstall_CommandLine.h"

#include <cctype>

#include "archive/types_Distribution.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Strings.h"

namespace {

constexpr char kSwitchLetters[] = "bfderscqtluwa";  // in the order of TCommandSwitch
// The switches the loading program passes.
static_assert(kSwitchLetters[cmdSource] == TVK_SWITCH_SOURCE[0] &&
              kSwitchLetters[cmdSelfExtract] == TVK_SWITCH_SELF_EXTRACT[0] &&
              kSwitchLetters[cmdCleanup] == TVK_SWITCH_CLEANUP[0] &&
              kSwitchLetters[cmdLoaderWaits] == TVK_SWITCH_LOADER_WAITS[0] &&
              kSwitchLetters[cmdFloppies] == TVK_SWITCH_FLOPPIES[0] && kSwitchLetters[cmdQuiet] == TVK_SWITCH_QUIET[0]);

int SwitchOf(char letter) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which a non-ASCII
  // char may have.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (int i = 0; i < kCommandSwitchCount; ++i)
    if (std::tolower(static_cast<unsigned char>(kSwitchLetters[i])) == lower) return i;
  return -1;
}

}  // namespace

void TInstallCommandLine::Parse(const std::vector<std::string>& parameters) {
  flags_.fill(false);
  args_.fill(std::string());
  parameters_ = parameters;
  std::optional<std::string> invalid;
  for (const std::string& parameter : parameters) {
    // A lone "-" is too short and counts as invalid; "-SC:\Kit" gives index 5 and the argument
    // "C:\Kit". When a switch comes twice, the last text wins.
    const int which = parameter.size() >= 2 && parameter[0] == '-' ? SwitchOf(parameter[1]) : -1;
    if (which < 0) {
      if (!invalid) invalid = parameter;
      continue;
    }
    flags_[std::size_t(which)] = true;
    args_[std::size_t(which)] = parameter.substr(2);
  }
  if (invalid)
    throw IECommandLine(
        "Invalid parameter <%s>. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer to "
        "floppies), -e (Called by self-extractor), -r (After reboot)",
        {*invalid});
}

std::optional<std::string> TInstallCommandLine::SelfExtractorName() const {
  // A bare "-e" gives an empty string, not nullopt.
  if (!flags_[cmdSelfExtract]) return std::nullopt;
  return args_[cmdSelfExtract];
}

std::string TInstallCommandLine::Restated() const {
  std::string restated;
  for (const std::string& parameter : parameters_) restated += Quoted(parameter) + " ";
  return restated;
}
