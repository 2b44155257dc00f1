// The journal of one installation: before each change to the machine the run writes, and flushes to the
// disk, how to undo it. A run that fails or is cancelled undoes its journal, the last change first; a run
// that succeeds commits it (the kept old files go, and the journal with them); a run cut off by a kill or
// a power cut leaves it behind, and the next run of any installation program of the product puts the
// machine back from it before it does its own job.
//
// The journal of a product is the registry key "HKEY_LOCAL_MACHINE\SOFTWARE\Tavelock\Journal\<product>",
// beside the install records: any installation program of the product finds it there, whichever
// version, the uninstaller and the continuation included. Each step is a string value named by its
// number ("00001", "00002", ...), its fields separated by tabs (no name a step holds has tabs), and the
// key is flushed to the disk before the change is made.
//   N <path>                     a new file: removed, with its partial copy
//   R <path> <kept>              a replaced file: its old contents, kept under a second name beside it
//                                (a hard link where the file system has them, else a copy), come back
//   D <folder>                   a new folder: removed, if empty
//   K <key> <root>               a new registry key: removed with everything below it
//   V <key> <name> <root>        a registry value that was missing: removed
//   V <key> <name> <root> <type> <data in hex>   a registry value: written back as it was
//   C <path>                     a component that registered itself: unregistered
//   G <path>                     a component registered before the run: registered again, once its old
//                                file is back
//   X <text>                     the commit: every change is made; a journal with this step is finished
//                                (its kept files removed), never undone
// Roots are the indexes of support/routines_Registry.h; key paths begin with "\".
#pragma once

#include <string>
#include <vector>

class TInstallJournal {
 public:
  explicit TInstallJournal(const std::string& product);

  // The journal's key below HKEY_LOCAL_MACHINE.
  const std::string& Key() const { return key_; }
  // A journal is there: a run was cut off before it ended.
  bool Exists() const;

  // Path is about to be written: NewFile or ReplacedFile, as it is there or not.
  void BeforeWrite(const std::string& path);
  // Each records one change before it is made. IEInstall "Cannot keep the journal of the installation
  // in %s", naming the journal's key, when the step cannot be written: the change is not made then.
  void NewFile(const std::string& path);
  // Keeps Path's present contents beside it for the undo; the same error names the kept copy when they
  // cannot be kept.
  void ReplacedFile(const std::string& path);
  // A registry value about to be written: recorded once a run, or not at all below a key the run made,
  // nor below the kit's own record of the run (the run's end keeps or removes that).
  void RegistryValue(int root, const std::string& key, const std::string& name);
  // A component about to register itself; Before tells that it was registered before the run.
  void Registration(const std::string& path, bool before);

  // Undoes the journal, the last step first, logging what each step put back. A step that fails is
  // logged and tried once more after the others; steps that still fail stay in the journal for the next
  // run, and so do the old files they need. False when some did. A journal its run committed is
  // finished instead (Commit).
  bool RollBack();
  // The run went through: the commit is marked, then the kept old files and the journal go.
  void Commit();

 private:
  // Writes one step and flushes it.
  void Append(const std::vector<std::string>& step);
  // The steps in the order they were written.
  std::vector<std::vector<std::string>> Steps() const;
  // Removes the journal; with Left, writes those steps in its place.
  void Finish(const std::vector<std::vector<std::string>>& left);

  std::string key_;
  int count_;  // steps in the journal
  // What needs no more steps this run: "<root>\<key>\<name>" for a value recorded, "<root>\<key>\"
  // below a key the run made.
  std::vector<std::string> recorded_;
};
