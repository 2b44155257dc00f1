// The distribution's digests: SHA-256 from the system, and the list that records the server's files by
// size and digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/routines_DigestList.h"
#include "install/cmp_TInstall_Digests.h"
#include "os/os_digest.h"
#include "support/test_support.h"

namespace {

std::string HexOf(const std::string& data) {
  os::Sha256 hash;
  EXPECT_TRUE(hash.IsValid());
  EXPECT_TRUE(hash.Add(data.data(), data.size()));
  const std::optional<os::Sha256Digest> digest = hash.Finish();
  return digest ? DigestHex(*digest) : "";
}

TEST(Sha256, KnownDigestsInPiecesOrWholeAndOfAFile) {
  EXPECT_EQ(HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexOf(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  // The same bytes in pieces of every awkward size, and read from a file in blocks.
  std::string data;
  for (int i = 0; i < 700000; ++i) data += char(i * 7 + i / 251);
  os::Sha256 pieces;
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
    ASSERT_TRUE(pieces.Add(data.data() + at, std::min(step, data.size() - at)));
  const std::optional<os::Sha256Digest> digest = pieces.Finish();
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(DigestHex(*digest), HexOf(data));
  tvktest::ScratchDir dir;
  tvktest::WriteFile(dir / "data.bin", data);
  EXPECT_EQ(os::FileSha256(dir / "data.bin"), digest);

  // A finished hash takes nothing more; a missing file has no digest.
  EXPECT_FALSE(pieces.Add("x", 1));
  EXPECT_FALSE(pieces.Finish().has_value());
  EXPECT_FALSE(os::FileSha256(dir / "missing.bin").has_value());
}

TEST(DigestList, TextRoundTripsAndFindsPathsWithoutCaseOrSlashKind) {
  TDigestList list;
  os::Sha256Digest first{}, second{};
  first.fill(0xab);
  second[31] = 1;
  list.Add({"127.0.0.1\\web\\filelist.lst", 104, first});
  list.Add({"my host/HTTP Root directory/Setup Files.1", 7, second});
  list.Add({"127.0.0.1\\WEB\\FILELIST.LST", 105, second});  // the same file again: it replaces the first
  ASSERT_EQ(list.Entries().size(), 2u);

  const std::string text = list.Text();
  EXPECT_EQ(text, std::string(64 - 2, '0') + "01 105 127.0.0.1\\WEB\\FILELIST.LST\r\n" + std::string(62, '0') +
                      "01 7 my host\\HTTP Root directory\\Setup Files.1\r\n");
  const std::optional<TDigestList> read = TDigestList::Parse(text);
  ASSERT_TRUE(read.has_value());
  const TDigestEntry* entry = read->Find("MY HOST\\http root directory/setup files.1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 7);
  EXPECT_EQ(entry->digest, second);
  EXPECT_EQ(read->Find("my host\\HTTP Root directory\\Setup Files.2"), nullptr);
  EXPECT_EQ(read->Find("Setup Files.1"), nullptr);
}

TEST(DigestList, ParsesOnlyWholeEntries) {
  const std::string hex(64, 'a');
  const struct {
    std::string text;
    bool parses;
  } rows[] = {
      {"", true},
      {hex + " 12 a\\b.1\n\n" + hex + " 0 c.1\r\n", true},  // LF alone, empty lines, a size of 0
      {std::string(64, 'A') + " 12 upper.1", true},
      {hex.substr(1) + " 12 short.1", false},
      {hex + "a 12 long.1", false},
      {std::string(63, 'a') + "g 12 nothex.1", false},
      {hex + " 12", false},
      {hex + " 12 ", false},
      {hex + "  12 two blanks.1", false},
      {hex + " -1 negative.1", false},
      {hex + " 1x2 letter.1", false},
      {hex + " 1234567890123456789 huge.1", false},
      {"just text", false},
  };
  for (const auto& row : rows) EXPECT_EQ(TDigestList::Parse(row.text).has_value(), row.parses) << row.text;
}

}  // namespace

// A download an earlier run kept is checked again before it is used: the same file passes; one changed
// since, or one the list does not name, is deleted so that it is downloaded again; without a list nothing
// is checked, as for the download itself.
TEST(DownloadVerifier, KeptCopiesAreCheckedAgainEachTimeTheyAreUsed) {
  tvktest::ScratchDir dir;
  const std::string archive = "archive bytes";
  tvktest::WriteFile(dir / "kept.1", archive);
  TDigestList list;
  list.Add({"127.0.0.1\\web\\Files.1", std::int64_t(archive.size()), *os::FileSha256(dir / "kept.1")});
  tvktest::WriteFile(dir / "digests.lst", list.Text());
  const struct {
    const char* why;
    std::string contents, mirrored, listPath;
    bool good;
  } cases[] = {
      {"unchanged", archive, "127.0.0.1\\web\\Files.1", dir / "digests.lst", true},
      {"changed, same size", "archive BYTES", "127.0.0.1\\web\\Files.1", dir / "digests.lst", false},
      {"cut short", "archive", "127.0.0.1\\web\\Files.1", dir / "digests.lst", false},
      {"not in the list", archive, "127.0.0.1\\web\\Other.1", dir / "digests.lst", false},
      {"a list that cannot be read", archive, "127.0.0.1\\web\\Files.1", dir / "bad.lst", false},
      {"no list", "anything", "127.0.0.1\\web\\Files.1", dir / "missing.lst", true},
  };
  tvktest::WriteFile(dir / "bad.lst", "not a digest list");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    tvktest::WriteFile(dir / "kept.1", c.contents);
    TDownloadVerifier verifier(c.listPath);
    EXPECT_EQ(verifier.KeptCopyIsGood(c.mirrored, dir / "kept.1"), c.good);
    EXPECT_EQ(os::FileExists(dir / "kept.1"), c.good);
  }
}
