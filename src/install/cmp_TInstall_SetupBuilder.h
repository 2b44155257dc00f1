// What a build writes into its directory besides the install files' archives: "setup.1" (the program,
// signed when the build info asks for it, and the presetup files), the loading program "setup.exe" or,
// without one, a copy of the program, and the signature of the self-extractor.
#pragma once

#include <string>

class TBuildInfo;
class TStrings;

class TSetupBuilder {
 public:
  // Builds into Directory with Info's signing credentials; Info must outlive the builder.
  TSetupBuilder(const std::string& directory, const TBuildInfo& info);
  // Directory\Name.
  std::string Path(const std::string& name) const { return directory_ + name; }

  // "setup.1" anew: Program (a signed copy when the build info asks; the program itself stays as it is)
  // and then each presetup file, under their own names.
  void PackSetupArchive(const std::string& program, const TStrings& presetupFiles) const;
  // Adds the file at Path to "setup.1".
  void AddToSetupArchive(const std::string& path) const;
  // TavelockLoadProgram.exe from KitDirectory as "setup.exe". IEInstall "The loader program %s was not
  // found", "Cannot copy the loading program from %s to %s".
  void CopyLoader(const std::string& kitDirectory) const;
  // The program itself, for a project without a loading program, the directory made first. IEInstall
  // "Cannot copy the installation application from %s to %s".
  void CopyProgram(const std::string& program) const;
  // Signs the program at Path in place when the build info asks for it: the signed program is written
  // beside it and then takes its place, so Path is never left half signed.
  void SignInPlace(const std::string& path) const;

 private:
  std::string directory_;  // with its trailing backslash
  const TBuildInfo& info_;
};
