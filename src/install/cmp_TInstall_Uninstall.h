// A product's entry in Windows' list of programs, with the uninstaller kept for it, and the reverse,
// file by file, of what its install recorded below that entry.
#pragma once

#include <cstdint>
#include <string>

class TInstallInformation;

// Has the component at Path register (On) or unregister itself: a program through /REGSERVER or
// /UNREGSERVER, a library through DllRegisterServer or DllUnregisterServer. A component that cannot is
// logged, not reported: the uninstall, and the undo of an installation, go on without it.
void SelfRegistration(const std::string& path, bool on);

class TProductUninstall {
 public:
  explicit TProductUninstall(const std::string& product);
  // The entry's key below HKEY_LOCAL_MACHINE.
  const std::string& Key() const { return key_; }
  bool Registered() const;
  // The folder of the kit's own that keeps the product's uninstaller: below Program Files, never the
  // host's folder nor the temporary copy that the clean-up removes.
  std::string UninstallerFolder() const;
  // Keeps a copy of Program in that folder, unless it runs from there; the copy's path. IEInstall "Cannot
  // keep the uninstaller as %s".
  std::string KeepUninstaller(const std::string& program) const;
  // The values Windows' list of programs reads, naming Uninstaller, Location and Bytes installed.
  void Register(const TInstallInformation& information, const std::string& uninstaller, const std::string& location,
                std::int64_t bytes) const;
  // Reverses the install recorded below Key and removes Key; true when files in use wait for the restart.
  static bool Reverse(const std::string& key);

 private:
  std::string product_;
  std::string key_;
};
