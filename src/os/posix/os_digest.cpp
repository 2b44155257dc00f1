// SHA-256 natively: OpenSSL's libcrypto.
#include "os/os_digest.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/os_digest_worker.h"
#include "os/posix/posix_internal.h"

namespace os {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool finished = false;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() {
  auto state = std::make_unique<State>();
  if (state->context != nullptr && EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) == 1)
    state_ = std::move(state);
  else
    SetLastError(kErrorCallNotImplemented);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

bool Sha256::Add(const void* data, std::size_t count) {
  if (state_ == nullptr || state_->finished) return posix::Fail(kErrorInvalidHandle);
  return EVP_DigestUpdate(state_->context, data, count) == 1;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (state_ == nullptr || state_->finished) return posix::Fail(kErrorInvalidHandle, std::optional<Sha256Digest>());
  state_->finished = true;
  Sha256Digest digest;
  unsigned size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  return digest;
}

}  // namespace os

namespace os {

struct Sha256Pipeline::Worker::Platform {
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;  // a chunk waits for the thread
  bool last = false;
  std::vector<char> chunk;
  std::optional<Sha256Digest> digest;
  std::thread thread;

  void Run() {
    Sha256 hash;
    bool good = hash.IsValid();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return pending; });
      if (good && !chunk.empty()) good = hash.Add(chunk.data(), chunk.size());
      if (last && good) digest = hash.Finish();
      pending = false;
      changed.notify_all();
      if (last) return;
    }
  }
  // Waits until the thread has taken what it was given.
  void WaitIdle(std::unique_lock<std::mutex>& lock) {
    changed.wait(lock, [&] { return !pending; });
  }
};

std::unique_ptr<Sha256Pipeline::Worker> Sha256Pipeline::Worker::Start() {
  auto worker = std::make_unique<Worker>();
  worker->platform = std::make_unique<Platform>();
  Platform* platform = worker->platform.get();
  platform->thread = std::thread([platform] { platform->Run(); });
  return worker;
}

void Sha256Pipeline::Worker::Hand(std::vector<char>& chunk) {
  std::unique_lock<std::mutex> lock(platform->mutex);
  platform->WaitIdle(lock);
  platform->chunk.swap(chunk);
  platform->pending = true;
  platform->changed.notify_all();
}

std::optional<Sha256Digest> Sha256Pipeline::Worker::End() {
  {
    std::unique_lock<std::mutex> lock(platform->mutex);
    if (platform->last) return std::nullopt;
    platform->WaitIdle(lock);
    platform->chunk.clear();
    platform->last = true;
    platform->pending = true;
    platform->changed.notify_all();
  }
  platform->thread.join();
  return platform->digest;
}

Sha256Pipeline::Worker::~Worker() {
  if (platform != nullptr && platform->thread.joinable()) End();
}

}  // namespace os
