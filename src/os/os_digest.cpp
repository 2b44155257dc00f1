// What both platforms share of the digests.
#include "os/os_digest.h"

#include <vector>

#include "os/os.h"

namespace os {

std::optional<Sha256Digest> FileSha256(const std::string& path) {
  // Denying writers keeps the file from changing between blocks.
  File file = File::Open(path, Access::Read, Share::DenyWrite, Disposition::OpenExisting);
  Sha256 hash;
  if (!file || !hash) return std::nullopt;
  std::vector<char> block(256 * 1024);
  for (;;) {
    const std::int64_t read = file.Read(block.data(), block.size());
    if (read < 0) return std::nullopt;
    // Zero bytes read means the end of the file; an empty file gets here at once and yields the
    // digest of no data.
    if (read == 0) return hash.Finish();
    if (!hash.Add(block.data(), std::size_t(read))) return std::nullopt;
  }
}

}  // namespace os
