/*
 * Computes SHA-256 over memory or a file and renders it as lower-case hexadecimal. Update cuts the
 * incoming bytes into 64-byte blocks, keeping an incomplete one in block_, and Transform folds
 * each full block into state_. Final feeds padding and the message length through the same Update
 * path and then reads state_ out, so a hasher serves one message. The text helpers work on digest
 * strings and need no hasher.
 */
#include "sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zel::update {
namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, because a shift by 32 is undefined; the rotations here use 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

std::string Hex(const std::array<std::uint8_t, 32> &digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high half of the byte comes first: 0xA5 becomes "a5".
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      block_{} {}

void Sha256::Transform(const std::uint8_t *block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Words are big-endian by definition, so they are built byte by byte whatever the host's
    // order: 61 62 63 80 gives 0x61626380. The cast before the shift keeps the top byte out of
    // signed int.
    w[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
           (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Unsigned wrap-around modulo 2^32 is part of the algorithm, here and in the rounds.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    std::uint32_t ch = (e & f) ^ (~e & g);
    std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
    std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    std::uint32_t t2 = s0 + maj;
    // The order matters: each variable takes its neighbour's old value, and e needs d before d is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the old state, not replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const void *data, std::uint64_t size) {
  // Also keeps the null pointer of an empty string_view away from memcpy.
  if (size == 0) return;
  const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
  total_ += size;
  // Tops up a partial block first. With 10 bytes held and 100 arriving, 54 complete the block and
  // the other 46 end up buffered.
  if (buffered_ > 0) {
    std::uint64_t take = std::min<std::uint64_t>(64 - buffered_, size);
    std::memcpy(block_ + buffered_, bytes, static_cast<std::size_t>(take));
    buffered_ += take;
    bytes += take;
    size -= take;
    if (buffered_ < 64) return;
    Transform(block_);
    buffered_ = 0;
  }
  while (size >= 64) {
    Transform(bytes);
    bytes += 64;
    size -= 64;
  }
  // block_ is free at this point, and less than 64 bytes remain, so buffered_ stays below 64
  // between calls.
  if (size > 0) {
    std::memcpy(block_, bytes, static_cast<std::size_t>(size));
    buffered_ = size;
  }
}

std::array<std::uint8_t, 32> Sha256::Final() {
  // Taken before padding, since the Update calls below add to total_.
  std::uint64_t bits = total_ * 8;
  std::uint8_t pad[72] = {0x80};
  // Pads to 56 bytes past a block boundary, leaving 8 for the length. With 3 bytes held that is
  // 53; with 60 held it is 60, running into a second block. The largest case, 56 held, needs 64.
  std::uint64_t pad_size = (buffered_ < 56) ? 56 - buffered_ : 120 - buffered_;
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  std::uint64_t keep_total = total_;
  Update(pad, pad_size);
  // The length ends exactly on a block boundary, so the last Transform has run before state_ is
  // read.
  Update(length, 8);
  total_ = keep_total;
  std::array<std::uint8_t, 32> digest{};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

bool IsValidSha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string NormalizeSha256(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  Sha256 hasher;
  hasher.Update(data.data(), data.size());
  return Hex(hasher.Final());
}

std::string Sha256FileHex(const std::filesystem::path &path, std::string &error) {
  // stdio rather than a stream: ferror tells a read error from the end of the file.
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "Cannot read " + path.string() + ".";
    return {};
  }
  std::vector<char> buffer(1 << 20);
  Sha256 hasher;
  while (true) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got > 0) hasher.Update(buffer.data(), got);
    // A short read means the end or an error, sorted out below. A file of exactly one buffer's
    // size takes a further read of 0 bytes.
    if (got < buffer.size()) break;
  }
  // Must be asked before fclose. A read that broke off would otherwise yield the digest of a
  // truncated file.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "Cannot read " + path.string() + ".";
    return {};
  }
  return Hex(hasher.Final());
}

}  // namespace zel::update
