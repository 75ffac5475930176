// The PPMd (variant H) blocks of RAR 2.9 data: the context model with its
// sub-allocator arena, decoded with the RAR 3 carry-less range coder.
#pragma once

#include <cstdint>
#include <memory>

#include "rar_bits.h"

namespace dvh::rar {

class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel &) = delete;
  PpmModel &operator=(const PpmModel &) = delete;

  // Prepares a new model of `size` bytes and order `max_order` (2 to 64);
  // the arena is reallocated only for a new size. False without memory.
  bool Start(unsigned max_order, std::uint32_t size);
  // True once a model has been started (a block may continue it).
  bool Started() const;
  // Starts the range decoder with four bytes at the source's position.
  void StartRange(BitSource &source);
  // Decodes one byte, or -1 for damaged data or an exhausted source; after
  // -1 the model counts as not started.
  int Decode(BitSource &source);

 private:
  int DecodeSymbol(BitSource &source);
  void Normalize(BitSource &source);
  std::uint32_t Threshold(std::uint32_t total);
  void Narrow(std::uint32_t start, std::uint32_t size);

  struct Model;
  std::unique_ptr<Model> model_;
  std::uint32_t low_ = 0, code_ = 0, range_ = 0;
};

}  // namespace dvh::rar
