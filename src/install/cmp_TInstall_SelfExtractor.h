// The self-extracting "setup.exe": the loading program with "setup.1" and "files.1" appended and the
// extraction record after them (see types_Distribution.h), and the way back out of it onto floppies.
#pragma once

#include <string>

#include "archive/types_Distribution.h"

class TTvlkCompress;

// The extraction record: where the embedded archives are.
using TExtractionInfo = TvkExtractionRecord;
// IEInstall "Could not read the extraction info from the archive file %s when trying to find the correct
// offset into the self extracting file".
TExtractionInfo ReadExtractionInfo(const std::string& path);

class TSelfExtractor {
 public:
  // Appends Setup1 and, when it exists, Files1 to the loading program SetupExe, then the record. IEInstall
  // "Cannot create the self-extracting exe because %s could not be loaded onto %s".
  static void Make(const std::string& setupExe, const std::string& setup1, const std::string& files1);

  // The self-extractor at Path, its record read (ReadExtractionInfo's error).
  explicit TSelfExtractor(std::string path);
  const TExtractionInfo& Info() const { return info_; }
  // Writes the loading program and "setup.1" into Folder. The loading program loses the certificate table
  // of a signed self-extractor: the table lay past its end. IEInstall "Cannot create setup.exe on the A
  // drive. Probably not enough room" (or setup.1).
  void WriteLoaderAndSetup(const std::string& folder) const;
  // Spreads "files.1" over disks in Folder through Engine, whose handlers ask for each disk.
  void SpanFilesArchive(TTvlkCompress& engine, const std::string& folder) const;

 private:
  std::string path_;
  TExtractionInfo info_;
};
