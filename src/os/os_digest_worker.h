// The thread of a Sha256Pipeline, which each platform makes with its own primitives. Only the os layer
// includes this.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "os/os_digest.h"

namespace os {

struct Sha256Pipeline::Worker {
  // A started thread with a SHA-256 of its own, or null when either cannot be had.
  static std::unique_ptr<Worker> Start();
  ~Worker();
  // Waits until the chunk handed before is hashed, then hands Chunk over; Chunk comes back holding the
  // earlier chunk's buffer, to be filled again.
  void Hand(std::vector<char>& chunk);
  // Waits for the last chunk, ends the thread and gives the digest (nothing when the system refused).
  // Once only; later calls give nothing.
  std::optional<Sha256Digest> End();

  struct Platform;
  std::unique_ptr<Platform> platform;
};

}  // namespace os
