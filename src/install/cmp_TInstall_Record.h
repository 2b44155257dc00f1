// The install record of one installation program, below "\SOFTWARE\Tavelock\Install": found again by the
// program file's date and size, it keeps what a run leaves for the run after a restart (the Unfinished
// list, the files that replace others at the restart, the run's log, quiet mode and language) and the
// downloaded copies of archives. A value over the record's key path; an empty key is no record.
#pragma once

#include <string>
#include <utility>

#include "classlib/Strings.h"
#include "classlib/SysUtils.h"

class TInstallRecord {
 public:
  // What a new record remembers of the run that made it.
  struct TRun {
    TDateTime started = 0;
    std::string selfExtractor;  // the self-extracting file the run came from, if any
    std::string log;            // the run's log, if any
    bool quiet = false;
  };

  explicit TInstallRecord(std::string key = std::string()) : key_(std::move(key)) {}
  // Program's record, with its last run date (Run's start) and path brought up to date; when there is
  // none and Create asks, a new one ("Install0", "Install1", ...) holding Run. No record when none can
  // be had.
  static TInstallRecord Open(const std::string& program, const TRun& run, bool create);

  // The full key path: "\SOFTWARE\Tavelock\Install\<name>".
  const std::string& Key() const { return key_; }
  bool Exists() const { return !key_.empty(); }

  // Removes the record and the downloaded copies it names, then the kit's keys it leaves empty; a
  // failure leaves the rest as it is.
  void Remove() const;
  // Writes the record through to the disk, so that a restart finds it whole.
  void Flush() const;
  // The run's quiet mode and log, as the run that made the record asked for them.
  bool Quiet() const;
  std::string Log() const;

  // The Unfinished list: kind 0 names an install file whose registration waits for the restart, kind 1
  // a batch file to delete. Without a record each raises IEInstall "The TInstall could not either write
  // or read unfinished business from the registry".
  void ClearUnfinished() const;
  // One line per entry: the text, ";" and the kind.
  void ReadUnfinished(TStrings& list) const;
  void AddUnfinished(const std::string& text, int kind) const;

  // Records that the complete file Temp replaces Dest at the restart, with Temp's size, date and SHA-256
  // (IEInstall as above without a record).
  void AddPendingReplacement(const std::string& temp, const std::string& dest) const;
  // Every file recorded so is in its place, its temporary name gone, and Dest holds what Temp held (its
  // SHA-256; size and date for a record without one). Else each one that is not is logged,
  // and IEInstall "The restart did not replace %s with the new file %s. ..." names the first.
  void CheckPendingReplacements() const;
  // Deletes the files an earlier run left waiting, and their entries.
  void ForgetPendingReplacements() const;

  // The language the run chose; Fallback when none is stored or the stored one is unknown.
  int Language(int fallback) const;
  void SaveLanguage(int language) const;

  // The downloaded copy of the archive of the component named Component; empty when none is recorded.
  std::string LocalFile(const std::string& component) const;
  // Records it; a failure to write is passed over (the copy is downloaded again next time).
  void StoreLocalFile(const std::string& component, const std::string& path) const;

 private:
  std::string key_;
};
