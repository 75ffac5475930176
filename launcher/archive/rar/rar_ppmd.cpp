// The model and its sub-allocator are the LZMA SDK's PPMd H (Ppmd7), which
// grows only through its own self-consistent updates; what RAR adds is the
// range coder, written here with the symbol decoding around it.
#include "rar_ppmd.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include "Ppmd7.h"
void Ppmd7_UpdateModel(CPpmd7 *p);
}

namespace dvh::rar {
namespace {

void *ArenaAlloc(ISzAllocPtr, size_t size) {
  return std::malloc(size);
}
void ArenaFree(ISzAllocPtr, void *address) {
  std::free(address);
}
const ISzAlloc kArena = {ArenaAlloc, ArenaFree};

// Normalize shifts a byte out once the top byte of low_ is settled, and keeps the range at kBottom
// or more.
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBottom = 1u << 15;

}  // namespace

struct PpmModel::Model {
  CPpmd7 p;
  // True from a successful Start until a decoding failure.
  bool started = false;
};

PpmModel::PpmModel() : model_(new Model) {
  Ppmd7_Construct(&model_->p);
}

PpmModel::~PpmModel() {
  Ppmd7_Free(&model_->p, &kArena);
}

bool PpmModel::Start(unsigned max_order, std::uint32_t size) {
  // Cleared first, so that a rejected order or failed allocation leaves a model that Decode
  // refuses.
  model_->started = false;
  if (max_order < 2) return false;
  if (max_order > PPMD7_MAX_ORDER) max_order = PPMD7_MAX_ORDER;
  if (!Ppmd7_Alloc(&model_->p, size, &kArena)) return false;
  Ppmd7_Init(&model_->p, max_order);
  model_->started = true;
  return true;
}

bool PpmModel::Started() const {
  return model_->started;
}

// Resets only the range coder; the model's statistics are kept.
void PpmModel::StartRange(BitSource &source) {
  low_ = 0;
  code_ = 0;
  range_ = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | source.Byte();
}

void PpmModel::Normalize(BitSource &source) {
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBottom) break;
      // The interval straddles a top-byte boundary but is too narrow, so it is cut at the next 32
      // KiB boundary. With low_ 0x12FFFF00 and range_ 0x200, range_ becomes 0x100, the top byte
      // settles and the loop can shift.
      range_ = (0u - low_) & (kBottom - 1);
    }
    // Without this exit, zero bytes would be shifted in after the input has ended.
    if (source.exhausted) break;
    code_ = (code_ << 8) | source.Byte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

std::uint32_t PpmModel::Threshold(std::uint32_t total) {
  // The all-ones result is at least as large as any total, so the callers' range check rejects it;
  // it also prevents a division by zero.
  if (total == 0 || range_ < total) return 0xFFFFFFFFu;
  // range_ now holds the width of one count, which Narrow relies on; the two must be called in
  // that order.
  range_ /= total;
  return (code_ - low_) / range_;
}

void PpmModel::Narrow(std::uint32_t start, std::uint32_t size) {
  low_ += start * range_;
  range_ *= size;
}

#define MASK(sym) (mask[sym])

int PpmModel::Decode(BitSource &source) {
  if (!model_->started) return -1;
  int symbol = DecodeSymbol(source);
  // A failure can leave the model between an escape and its update; it is
  // not used again until a block header starts a new one.
  if (symbol < 0) model_->started = false;
  return symbol;
}

// Tries the current context first; after an escape, it walks to shorter contexts with the symbols
// already ruled out masked. Returns -1 on corrupt data or exhausted input.
int PpmModel::DecodeSymbol(BitSource &source) {
  CPpmd7 *p = &model_->p;
  unsigned char mask[256];
  if (p->MinContext->NumStats != 1) {
    CPpmd_State *s = Ppmd7_GetStats(p, p->MinContext);
    const std::uint32_t summ = p->MinContext->Union2.SummFreq;
    std::uint32_t count = Threshold(summ);
    if (count >= summ) return -1;
    std::uint32_t hi = s->Freq;
    if (count < hi) {
      Narrow(0, s->Freq);
      p->FoundState = s;
      int sym = s->Symbol;
      Ppmd7_Update1_0(p);
      Normalize(source);
      return source.exhausted ? -1 : sym;
    }
    p->PrevSuccess = 0;
    unsigned i = unsigned(p->MinContext->NumStats) - 1;
    do {
      ++s;
      hi += s->Freq;
      if (hi > count) {
        Narrow(hi - s->Freq, s->Freq);
        p->FoundState = s;
        int sym = s->Symbol;
        Ppmd7_Update1(p);
        Normalize(source);
        return source.exhausted ? -1 : sym;
      }
    } while (--i);
    if (hi >= summ) return -1;
    Narrow(hi, summ - hi);
    // Reads FoundState while it still names the previously decoded symbol.
    p->HiBitsFlag = PPMD7_HiBitsFlag_3(p->FoundState->Symbol);
    // 0xFF keeps a symbol's frequency when ANDed with it, 0 removes it.
    std::memset(mask, 0xFF, sizeof(mask));
    CPpmd_State *s2 = Ppmd7_GetStats(p, p->MinContext);
    for (unsigned k = 0; k < p->MinContext->NumStats; ++k) MASK(s2[k].Symbol) = 0;
  } else {
    CPpmd_State *s = Ppmd7Context_OneState(p->MinContext);
    UInt16 *prob = Ppmd7_GetBinSumm(p);
    std::uint32_t pr = *prob;
    // A context with a single symbol codes hit or escape with a 14-bit probability, so the total
    // is a shift.
    range_ >>= 14;
    if (range_ == 0) return -1;
    std::uint32_t count = (code_ - low_) / range_;
    if (count < pr) {
      Narrow(0, pr);
      *prob = UInt16(PPMD_UPDATE_PROB_0(pr));
      unsigned freq = s->Freq;
      CPpmd7_Context *c = Ppmd7_GetContext(p, Ppmd_GET_SUCCESSOR(s));
      int sym = s->Symbol;
      p->FoundState = s;
      p->PrevSuccess = 1;
      p->RunLength++;
      s->Freq = Byte(freq + (freq < 128));
      // If the successor is a real context rather than a pointer into the raw text, moving there
      // is enough; otherwise the model must be extended.
      if (p->OrderFall == 0 && reinterpret_cast<const Byte *>(c) > p->Text)
        p->MaxContext = p->MinContext = c;
      else
        Ppmd7_UpdateModel(p);
      Normalize(source);
      return source.exhausted ? -1 : sym;
    }
    Narrow(pr, PPMD_BIN_SCALE - pr);
    // Updated only after Narrow, which needs the old probability; the escape estimate below uses
    // the new one.
    pr = PPMD_UPDATE_PROB_1(pr);
    *prob = UInt16(pr);
    p->InitEsc = p->ExpEscape[pr >> 10];
    std::memset(mask, 0xFF, sizeof(mask));
    MASK(Ppmd7Context_OneState(p->MinContext)->Symbol) = 0;
    p->PrevSuccess = 0;
  }
  for (;;) {
    Normalize(source);
    if (source.exhausted) return -1;
    CPpmd7_Context *mc = p->MinContext;
    unsigned masked = mc->NumStats;
    // A suffix context with as many symbols as are masked offers nothing new, so it is skipped.
    // Running out of suffixes means the data is corrupt.
    do {
      p->OrderFall++;
      if (!mc->Suffix) return -1;
      mc = Ppmd7_GetContext(p, mc->Suffix);
    } while (mc->NumStats == masked);
    // Must be set before Ppmd7_MakeEscFreq, which reads the context from the model.
    p->MinContext = mc;
    CPpmd_State *s = Ppmd7_GetStats(p, mc);
    unsigned num = mc->NumStats;
    std::uint32_t hi = 0;
    for (unsigned k = 0; k < num; ++k) hi += s[k].Freq & std::uint32_t(MASK(s[k].Symbol));
    std::uint32_t freq_sum;
    CPpmd_See *see = Ppmd7_MakeEscFreq(p, masked, &freq_sum);
    freq_sum += hi;
    std::uint32_t count = Threshold(freq_sum);
    if (count >= freq_sum) return -1;
    if (count < hi) {
      std::uint32_t acc = 0;
      unsigned k = 0;
      // Ends within the array, because count is below hi, the sum of the same masked frequencies.
      for (;; ++k) {
        acc += s[k].Freq & std::uint32_t(MASK(s[k].Symbol));
        if (acc > count) break;
      }
      Narrow(acc - s[k].Freq, s[k].Freq);
      Ppmd_See_UPDATE(see) p->FoundState = &s[k];
      int sym = s[k].Symbol;
      Ppmd7_Update2(p);
      Normalize(source);
      return source.exhausted ? -1 : sym;
    }
    Narrow(hi, freq_sum - hi);
    see->Summ = UInt16(see->Summ + freq_sum);
    // Another escape rules out this context's symbols as well before the next shorter one is
    // tried.
    for (unsigned k = 0; k < num; ++k) MASK(s[k].Symbol) = 0;
  }
}

#undef MASK

}  // namespace dvh::rar
