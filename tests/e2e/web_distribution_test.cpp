// A web distribution through the whole chain: a program built with -b writes its net archive and file
// list into the build directory's mirror folder and their digests into the distribution; the servers on
// 127.0.0.1 serve that folder over HTTP, FTP and HTTPS; the self-extracting setup.exe starts the
// program, which downloads what it needs, checks it against the digests and installs it. Each run has a
// temporary folder of its own, so that what a run leaves there is seen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/routines_DigestList.h"
#include "e2e_support.h"
#include "os/os_digest.h"
#include "support/net_servers.h"
#include "support/routines_API.h"
#include "support/routines_Registry.h"
#include "support/test_support.h"
#include "support/win32_process.h"

#include "os/win32/win.h"

namespace {

using tvktest::ReadFile;

struct SetupRun {
  std::optional<unsigned long> exitCode;
  std::string log;
};

class WebSetup : public ::testing::TestWithParam<const char*> {
 protected:
  tvktest::ScratchDir kit, work;
  const std::string folder = "web" + std::to_string(std::int64_t(os::Now() * 1e6) % 1000000);
  std::string host = "127.0.0.1";
  std::string mirror;  // the servers' copy of the build's mirror folder

  void SetUp() override {
    if (const std::string missing = tvktest::NetServersMissing(work.Path()); !missing.empty()) GTEST_SKIP() << missing;
    if (std::string(GetParam()) == "https") {
      host = "localhost";  // the name the test authority's certificate is for
      ASSERT_EQ(tvktest::TrustTestAuthority(), "");
    }
    for (const char* program : {"websetup.exe", "TavelockLoadProgram.exe"})
      ASSERT_TRUE(os::CopyFile(tvktest::ProgramDir() + program, kit / program, false));
    tvktest::WriteFile(kit / "BUILD.INF", kit / "inst\r\n");
  }
  void TearDown() override {
    for (const char* name : {"TVK_WEB_PROTOCOL", "TVK_WEB_HOST", "TVK_WEB_DIRECTORY", "TVK_WEB_SOURCE", "TVK_WEB_DEST"})
      ::SetEnvironmentVariableA(name, nullptr);
    if (!mirror.empty()) tvktest::RemoveTree(mirror);
  }

  // What websetup.exe reads, for the build and the runs alike.
  void Configure(const std::string& serverHost) {
    const std::pair<const char*, std::string> settings[] = {{"TVK_WEB_PROTOCOL", GetParam()},
                                                           {"TVK_WEB_HOST", serverHost},
                                                           {"TVK_WEB_DIRECTORY", "\\" + folder},
                                                           {"TVK_WEB_SOURCE", work.Path()},
                                                           {"TVK_WEB_DEST", work / "dest"}};
    for (const auto& [name, value] : settings) ::SetEnvironmentVariableA(name, value.c_str());
  }
  // The developer's build of Dictionary for the server Host into kit\inst; the mirror folder's path.
  std::string Build(const std::string& dictionary, const std::string& serverHost) {
    Configure(serverHost);
    tvktest::WriteFile(work / "American.dct", dictionary);
    e2e::RunQuietly("\"" + kit / "websetup.exe" + "\" -b");
    return kit / ("inst\\" + serverHost + "\\" + folder);
  }
  // The developer uploads the mirror folder.
  void Upload(const std::string& built) {
    mirror = tvktest::NetRoot() + "\\" + folder;
    CreateDirectoryPath(mirror);
    for (const os::FindData& entry : os::FindFiles(built + "\\*")) {
      if (!entry.directory) {
        ASSERT_TRUE(os::CopyFile(built + "\\" + entry.name, mirror + "\\" + entry.name, false));
      }
    }
  }
  // setup.exe -q -l<log> with a temporary folder of its own (empty when the run has left nothing there),
  // or Program with Arguments when given.
  SetupRun Run(const std::string& program = "", const std::string& arguments = "") {
    const std::string temp = work / "temp", log = work / "setup.log";
    CreateDirectoryPath(temp);
    os::DeleteFile(log);
    char saved[2][MAX_PATH] = {};
    const char* names[] = {"TEMP", "TMP"};
    for (int i = 0; i < 2; ++i) {
      ::GetEnvironmentVariableA(names[i], saved[i], MAX_PATH);
      ::SetEnvironmentVariableA(names[i], temp.c_str());
    }
    tvktest::Process started = tvktest::StartProcess(
        "\"" + (program.empty() ? kit / "inst\\setup.exe" : program) + "\" " + arguments + " -q \"-l" + log + "\"");
    for (int i = 0; i < 2; ++i) ::SetEnvironmentVariableA(names[i], saved[i]);
    EXPECT_TRUE(started);
    SetupRun run;
    run.exitCode = started.Wait(e2e::kWait);
    e2e::WaitForProgramGone("websetup.exe");
    run.log = os::FileExists(log) ? ReadFile(log) : "";
    return run;
  }
  bool TempFolderEmpty() { return os::FindFiles(work / "temp\\*").empty(); }
  // No install record names a program of this test's runs (other test programs of the prefix keep
  // records of their own meanwhile).
  bool NoRecordLeft() {
    const std::string records = "SOFTWARE\\Tavelock\\Install";
    const os::RegKey key = os::RegKey::Open(os::kLocalMachine, records, os::RegAccess::Read);
    for (const std::string& name : key.SubKeyNames().value_or(std::vector<std::string>{}))
      if (ReadRegString(rrLocalMachine, "\\" + records + "\\" + name, "Path", "").find(work.Path()) != std::string::npos)
        return false;
    return true;
  }
};

TEST_P(WebSetup, BuildsServesVerifiesAndInstallsThroughSetup) {
  const std::string words = e2e::Words();
  const std::string built = Build(words, host);
  Upload(built);

  // The distribution records the size and digest of each file the server holds.
  const std::optional<TDigestList> digests = TDigestList::Parse(ReadFile(kit / "inst\\digests.lst"));
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(digests->Entries().size(), 2u);
  for (const char* name : {"filelist.lst", "Install1.1"}) {
    const TDigestEntry* entry = digests->Find(host + "\\" + folder + "\\" + name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(std::optional<os::Sha256Digest>(entry->digest), os::FileSha256(mirror + "\\" + name)) << name;
    EXPECT_EQ(std::optional<std::int64_t>(entry->size), os::FileSize(mirror + "\\" + name)) << name;
  }

  const SetupRun run = Run();
  EXPECT_EQ(run.exitCode, std::optional<unsigned long>(0)) << run.log;
  EXPECT_TRUE(ReadFile(work / "dest\\American.dct") == words);
  for (const char* name : {"filelist.lst", "Install1.1"})
    EXPECT_NE(run.log.find(std::string("Verified: ") + name + " from " + host + ", SHA-256 "), std::string::npos)
        << name << "\n" << run.log;
  // The downloaded copies and the unpacked program are gone, and so is the install record.
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_TRUE(NoRecordLeft());
}

// Whatever the server or someone on the way does to a file, the installation refuses it before reading
// it: the old dictionary stays byte for byte, nothing is left in the temporary folder, the log says
// which file and what arrived.
TEST_P(WebSetup, ATamperedServerFileIsRefusedAndTheOldFileStays) {
  const std::string other = ReadFile(Build(e2e::Words() + "another build\r\n", host) + "\\Install1.1");
  const std::string built = Build(e2e::Words(), host);
  Upload(built);
  const std::string archive = ReadFile(built + "\\Install1.1"), list = ReadFile(built + "\\filelist.lst");
  const std::string old = "the old dictionary\r\n";

  const struct {
    const char* what;
    const char* file;
    std::string served;
  } cases[] = {
      {"one byte changed", "Install1.1", archive.substr(0, archive.size() / 2) + char(archive[archive.size() / 2] ^ 1) +
                                             archive.substr(archive.size() / 2 + 1)},
      {"another valid archive of the same name", "Install1.1", other},
      {"truncated", "Install1.1", archive.substr(0, archive.size() - 100)},
      {"one byte more", "Install1.1", archive + "x"},
      {"the file list changed", "filelist.lst", list.substr(0, list.size() - 1) + char(list.back() ^ 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvktest::WriteFile(mirror + "\\Install1.1", archive);
    tvktest::WriteFile(mirror + "\\filelist.lst", list);
    tvktest::WriteFile(mirror + "\\" + c.file, c.served);
    CreateDirectoryPath(work / "dest");
    tvktest::WriteFile(work / "dest\\American.dct", old);

    const SetupRun run = Run();
    EXPECT_EQ(run.exitCode, std::optional<unsigned long>(1603)) << run.log;
    EXPECT_TRUE(ReadFile(work / "dest\\American.dct") == old);
    EXPECT_NE(run.log.find(std::string("Refused: ") + c.file + " from " + host + ". Expected SHA-256 "),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(std::string("The file ") + c.file + " downloaded from " + host + " is not the file"),
              std::string::npos)
        << run.log;
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// A distribution that records no digests (one built before there were any: here the program run by
// itself from the kit's folder, with the distribution as its source, and no list beside it) installs as
// it always did, and says so in the log.
TEST_P(WebSetup, WithoutDigestsTheDownloadsAreNotVerifiedAndSaySo) {
  Upload(Build(e2e::Words(), host));
  ASSERT_FALSE(os::FileExists(kit / "digests.lst"));
  const SetupRun run = Run(kit / "websetup.exe", "-d \"-s" + kit / "inst" + "\"");
  EXPECT_EQ(run.exitCode, std::optional<unsigned long>(0)) << run.log;
  EXPECT_TRUE(ReadFile(work / "dest\\American.dct") == e2e::Words());
  EXPECT_NE(run.log.find("Not verified: Install1.1 from " + host + " (this distribution records no digests"),
            std::string::npos)
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Protocols, WebSetup, ::testing::Values("http", "ftp", "https"),
                         [](const auto& info) { return std::string(info.param); });

// HTTPS with a certificate the system refuses installs nothing: one for another name (the server asked
// for by its address, the certificate made out to "localhost"), and one whose authority no one trusts.
using SecureWebSetup = WebSetup;

TEST_P(SecureWebSetup, ACertificateTheSystemRefusesInstallsNothing) {
  for (const char* serverHost : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(serverHost);
    Upload(Build(e2e::Words(), serverHost));
    const SetupRun run = Run();
    EXPECT_EQ(run.exitCode, std::optional<unsigned long>(1603)) << run.log;
    EXPECT_FALSE(os::FileExists(work / "dest\\American.dct"));
    EXPECT_NE(run.log.find("The secure connection for file filelist.lst was refused: ERROR_INTERNET_"),
              std::string::npos)
        << run.log;
    EXPECT_TRUE(TempFolderEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Https, SecureWebSetup, ::testing::Values("https"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
