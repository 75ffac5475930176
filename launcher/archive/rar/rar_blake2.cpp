/*
 * Hashes a byte stream with BLAKE2sp by dealing 64-byte blocks to eight leaf nodes and hashing
 * their digests in a root node. Every node is a Blake2s: Start mixes its place in the tree into
 * the chain words, Update fills a 64-byte buffer and passes full blocks to Compress, and Finish
 * compresses the last one. Finishing changes the chain words, so a hash object yields one digest;
 * a Blake2s takes a new message only after another Start.
 */
#include "rar_blake2.h"

#include <algorithm>
#include <cstring>

namespace dvh::rar {
namespace {

const std::uint32_t kInit[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Row r is the order in which round r feeds the sixteen message words to the mixing steps.
const std::uint8_t kOrder[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

inline std::uint32_t Rotr(std::uint32_t x, unsigned n) {
  // n must be 1 to 31, since a shift by 32 is undefined; the rounds use 7, 8, 12 and 16.
  return (x >> n) | (x << (32 - n));
}

}  // namespace

void Blake2s::Start(unsigned node_offset, unsigned node_depth, bool last_node) {
  std::memcpy(h_, kInit, sizeof(h_));
  // Parameter block: digest 32, key 0, fanout 8, depth 2; leaf length 0;
  // node offset; node depth and inner length 32.
  h_[0] ^= 0x02080020u;
  h_[2] ^= node_offset;
  h_[3] ^= (std::uint32_t(node_depth) << 16) | (32u << 24);
  counter_ = 0;
  buffered_ = 0;
  last_node_ = last_node;
}

void Blake2s::Compress(bool last) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t *p = buffer_ + 4 * i;
    m[i] = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
  }
  std::uint32_t v[16];
  std::memcpy(v, h_, sizeof(h_));
  std::memcpy(v + 8, kInit, sizeof(kInit));
  // The byte count must already include the block being compressed, so callers advance counter_
  // first.
  v[12] ^= std::uint32_t(counter_);
  v[13] ^= std::uint32_t(counter_ >> 32);
  if (last) {
    v[14] = ~v[14];
    // Set for leaf 7 and for the root, the last node of each tree level.
    if (last_node_) v[15] = ~v[15];
  }
  auto g = [&](int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = Rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = Rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 7);
  };
  for (int r = 0; r < 10; ++r) {
    const std::uint8_t *s = kOrder[r];
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2s::Update(const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    // The last block needs the final flag, so a full buffer waits until more data proves it is not
    // the last. Of 128 bytes, the second 64 stay for Finish.
    if (buffered_ == 64) {
      counter_ += 64;
      Compress(false);
      buffered_ = 0;
    }
    std::size_t n = std::min<std::size_t>(size, 64 - buffered_);
    std::memcpy(buffer_ + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
  }
}

Digest Blake2s::Finish() {
  // Padding is not counted: 70 bytes end with a counter of 70. An empty message still compresses
  // one zero block.
  counter_ += buffered_;
  std::memset(buffer_ + buffered_, 0, 64 - buffered_);
  Compress(true);
  Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = std::uint8_t(h_[i]);
    out[4 * i + 1] = std::uint8_t(h_[i] >> 8);
    out[4 * i + 2] = std::uint8_t(h_[i] >> 16);
    out[4 * i + 3] = std::uint8_t(h_[i] >> 24);
  }
  return out;
}

Blake2sp::Blake2sp() {
  for (unsigned i = 0; i < 8; ++i) leaves_[i].Start(i, 0, i == 7);
}

void Blake2sp::Update(const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    // With count_ at 130, block 2 is open, so leaf 2 gets at most 62 bytes.
    std::size_t leaf = std::size_t((count_ / 64) % 8);
    std::size_t n = std::min<std::size_t>(size, 64 - count_ % 64);
    leaves_[leaf].Update(data, n);
    count_ += n;
    data += n;
    size -= n;
  }
}

Digest Blake2sp::Finish() {
  Blake2s root;
  root.Start(0, 1, true);
  // Leaf order is part of the hash, and leaves that received no data contribute a digest too.
  for (auto &leaf : leaves_) {
    Digest d = leaf.Finish();
    root.Update(d.data(), d.size());
  }
  return root.Finish();
}

}  // namespace dvh::rar
