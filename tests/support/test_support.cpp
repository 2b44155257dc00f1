/*
 * Gives tests their own directories and registry keys and the file helpers that go with them.
 * ScratchDir and ScratchKey take a name from UniqueName on construction and hand it to RemoveTree
 * or RemoveRegTree on destruction. The two removers work depth first, because a directory or key
 * has to be empty before it can be deleted. Apart from these, one function checks a system call
 * log for a flush before a rename, and one collects a shell command's output.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tvktest {

namespace {
// Tells apart the names drawn within one process; atomic, so that threads can draw them at the
// same time.
std::atomic<int> counter{0};

// Test processes run side by side and share the temporary directory: the name carries a random part
// drawn once per process, not only the time.
std::string UniqueName(const char* prefix) {
  // Initialised on the first call only, so every name of the process shares the stamp: "tvk" may
  // give "tvk0012ab34_0", then "tvk0012ab34_1".
  static const std::string stamp = [] {
    std::random_device random;
    char text[20];
    std::snprintf(text, sizeof text, "%08x", unsigned(random()));
    return std::string(text);
  }();
  return prefix + stamp + "_" + std::to_string(counter++);
}
}  // namespace

ScratchDir::ScratchDir() {
  auto temp = os::TempPath();
  if (!temp) throw std::runtime_error("no temporary directory");
  // Joined without a separator, so this relies on TempPath ending in a backslash.
  path_ = *temp + UniqueName("tvk");
  if (!os::CreateDirectory(path_)) throw std::runtime_error("cannot create " + path_);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

ScratchKey::ScratchKey(os::RootKey root) : root_(root), path_("\\Software\\TvkTest\\" + UniqueName("k")) {}

ScratchKey::~ScratchKey() {
  // path_ begins with a backslash, which RemoveRegTree does not take.
  RemoveRegTree(root_, path_.substr(1));
  // Leave no trace of the parent either once the last test key is gone.
  os::RegDeleteKey(root_, "Software\\TvkTest");
}

void WriteFile(const std::string& path, const std::string& contents) {
  os::File f = os::File::Open(path, os::Access::Write, os::Share::Exclusive, os::Disposition::CreateAlways);
  // A failed ASSERT returns from this function only: the test is marked as failed, but the caller
  // runs on.
  ASSERT_TRUE(f) << "cannot create " << path;
  ASSERT_EQ(f.Write(contents.data(), contents.size()), std::int64_t(contents.size()));
}

std::string ReadFile(const std::string& path) {
  os::File f = os::File::Open(path, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
  // A marker rather than an empty string, so that a comparison can tell a missing file from an
  // empty one.
  if (!f) return "<missing>";
  std::string data(std::size_t(f.Size()), '\0');
  f.Read(data.data(), data.size());
  return data;
}

void RemoveTree(const std::string& path) {
  for (const os::FindData& entry : os::FindFiles(path + "\\*")) {
    std::string child = path + "\\" + entry.name;
    if (entry.directory) RemoveTree(child);
    else os::DeleteFile(child);
  }
  os::RemoveDirectory(path);
}

void RemoveRegTree(os::RootKey root, const std::string& path) {
  {
    // The inner block closes this key before the key itself is deleted below. The subkey names are
    // fetched as a list first, so deleting them does not disturb the enumeration.
    os::RegKey key = os::RegKey::Open(root, path, os::RegAccess::Read);
    if (!key) return;
    if (auto names = key.SubKeyNames())
      for (const std::string& name : *names) RemoveRegTree(root, path + "\\" + name);
  }
  os::RegDeleteKey(root, path);
}

bool FlushedBeforeRenamed(const std::string& log, const std::string& name, std::string& why) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the name.
  const auto fileName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
    end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(start, end - start));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("rename") == std::string::npos) continue;
    // The first two quoted arguments: the source and the target.
    std::vector<std::string> paths;
    // Taking only quoted text skips the descriptor arguments of renameat. After each path the
    // search goes on behind its closing quote.
    for (std::size_t at = line.find('"'); at != std::string::npos && paths.size() < 2; at = line.find('"', at + 1)) {
      const std::size_t close = line.find('"', at + 1);
      if (close == std::string::npos) break;
      paths.push_back(line.substr(at + 1, close - at - 1));
      at = close;
    }
    if (paths.size() < 2 || fileName(paths[1]) != name) continue;
    // With -y, strace prints a descriptor as 5</dir/a.tmp>. For a rename of "/x/a.tmp" the search
    // is for "/a.tmp>": the slash and the bracket keep "/ba.tmp>" and "/a.tmp2>" from matching.
    const std::string flushed = "/" + fileName(paths[0]) + ">";
    for (std::size_t j = 0; j < i; ++j)
      if ((lines[j].find("fsync(") != std::string::npos || lines[j].find("fdatasync(") != std::string::npos) &&
          lines[j].find(flushed) != std::string::npos)
        return true;
    why = "renamed without a flush before: " + line;
    return false;
  }
  why = "no rename to " + name + " in:\n" + log;
  return false;
}

#ifndef _WIN32
std::string CommandOutput(const std::string& command) {
  // pclose as the deleter also waits for the command to end; it is not called when popen failed.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  if (!pipe) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}
#endif

}  // namespace tvktest
