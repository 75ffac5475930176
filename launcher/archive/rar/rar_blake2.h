// BLAKE2s (RFC 7693, 32-byte digest, no key) and BLAKE2sp, its 8-way parallel
// tree mode, which RAR 5 archives use for the optional file hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dvh::rar {

using Digest = std::array<std::uint8_t, 32>;

// One BLAKE2s node with the BLAKE2sp parameter block (fanout 8, depth 2).
class Blake2s {
 public:
  // Loads the initial words for the node offset and depth; clears counters.
  void Start(unsigned node_offset, unsigned node_depth, bool last_node);
  // Appends bytes; a full block is compressed only when more bytes arrive.
  void Update(const std::uint8_t *data, std::size_t size);
  // Compresses the final block and returns h0 to h7 little-endian.
  Digest Finish();

 private:
  void Compress(bool last);

  std::uint32_t h_[8] = {};
  std::uint8_t buffer_[64] = {};
  std::uint64_t counter_ = 0;
  std::uint64_t buffered_ = 0;
  bool last_node_ = false;
};

// BLAKE2sp: the stream dealt round-robin in 64-byte blocks to eight leaves,
// whose digests feed one root.
class Blake2sp {
 public:
  // Starts the eight leaves (node offsets 0 to 7, the last one a last node).
  Blake2sp();
  // Feeds bytes; pieces of any size give the same digest.
  void Update(const std::uint8_t *data, std::size_t size);
  // Finishes the leaves and returns the root's 32-byte digest.
  Digest Finish();

 private:
  Blake2s leaves_[8];
  std::uint64_t count_ = 0;
};

}  // namespace dvh::rar
