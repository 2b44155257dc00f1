// What both platforms share of the digests.
#include "os/os_digest.h"

#include <algorithm>
#include <vector>

#include "os/os.h"
#include "os/os_digest_worker.h"

namespace os {

namespace {
constexpr std::size_t kChunk = 1 << 20;
}  // namespace

Sha256Pipeline::Sha256Pipeline() : worker_(Worker::Start()) {
  failed_ = worker_ == nullptr;
  filling_.reserve(kChunk);
}

Sha256Pipeline::~Sha256Pipeline() {
  if (worker_ != nullptr) worker_->End();
}

void Sha256Pipeline::Add(const void* data, std::size_t count) {
  if (failed_) return;
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const std::size_t part = std::min(count, kChunk - filling_.size());
    filling_.insert(filling_.end(), bytes, bytes + part);
    bytes += part;
    count -= part;
    if (filling_.size() == kChunk) {
      worker_->Hand(filling_);
      filling_.clear();
    }
  }
}

std::optional<Sha256Digest> Sha256Pipeline::Finish() {
  if (failed_) return std::nullopt;
  failed_ = true;  // spent
  if (!filling_.empty()) worker_->Hand(filling_);
  return worker_->End();
}

std::optional<Sha256Digest> FileSha256(const std::string& path) {
  File file = File::Open(path, Access::Read, Share::DenyWrite, Disposition::OpenExisting);
  Sha256 hash;
  if (!file || !hash) return std::nullopt;
  std::vector<char> block(256 * 1024);
  for (;;) {
    const std::int64_t read = file.Read(block.data(), block.size());
    if (read < 0) return std::nullopt;
    if (read == 0) return hash.Finish();
    if (!hash.Add(block.data(), std::size_t(read))) return std::nullopt;
  }
}

}  // namespace os
