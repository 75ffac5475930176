// The printf family: guest formats are rebuilt conversion by conversion into host format specs
// made only of known characters, so the guest's text never reaches the host's printf.
#include <cstdio>
#include <cstring>

#include "msvcrt_internal.h"

namespace {

struct Words {
  const uint32_t *words;
  uint32_t count, next;
  uint32_t take() { return next < count ? words[next++] : 0; }
};

struct Spec {
  char text[48];
  size_t length = 0;
  void add(char c) {
    if (length + 1 < sizeof text) text[length++] = c, text[length] = 0;
  }
  void add_number(long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    for (const char *p = digits; *p; ++p) add(*p);
  }
  void add_text(const char *t) {
    for (; *t; ++t) add(*t);
  }
};

// Output of one piece into the remaining room; the total is cut at the buffer's end.
struct Output {
  char *out;
  size_t capacity, length;
  size_t room() const { return capacity - length; }
  template <typename T>
  void piece(const char *spec, T value) {
    if (room() <= 1) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(out + length, room(), spec, value);
#pragma GCC diagnostic pop
    if (n > 0) length += static_cast<size_t>(n) < room() ? static_cast<size_t>(n) : room() - 1;
  }
  void put(char c) {
    if (room() > 1) out[length++] = c;
  }
};

}  // namespace

extern "C" long msvcrt_field_clamp(long value) {
  if (value < 0) return -msvcrt_field_clamp(-value);
  const long limit = MSVCRT_FIELD_LIMIT;
  return value > limit ? limit : value;
}

extern "C" long msvcrt_field_digits(const char **text) {
  long value = 0;
  for (; **text >= '0' && **text <= '9'; ++*text) value = msvcrt_field_clamp(value * 10 + (**text - '0'));
  return value;
}

extern "C" uint32_t msvcrt_format(const char *format, const uint32_t *words, uint32_t count, char *out,
                                  size_t capacity) {
  if (!out || capacity == 0) return 0;
  const size_t limit = MSVCRT_FORMAT_OUTPUT;
  Output o{out, capacity < limit ? capacity : limit, 0};
  Words w{words, words ? count : 0, 0};
  for (const char *p = format ? format : ""; *p && o.room() > 1;) {
    if (*p != '%') {
      o.put(*p++);
      continue;
    }
    ++p;
    Spec spec;
    spec.add('%');
    for (int flags = 0; *p && std::strchr("-+ #0", *p); ++p)
      if (flags++ < 7) spec.add(*p);
    if (*p == '*') {
      ++p;
      const int32_t width = static_cast<int32_t>(w.take());
      spec.add_number(msvcrt_field_clamp(width));
    } else if (*p >= '0' && *p <= '9') {
      spec.add_number(msvcrt_field_digits(&p));
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        // A negative precision counts as none, as in C.
        const int32_t precision = static_cast<int32_t>(w.take());
        if (precision >= 0) spec.add('.'), spec.add_number(msvcrt_field_clamp(precision));
      } else {
        spec.add('.');
        spec.add_number(msvcrt_field_digits(&p));
      }
    }
    bool wide = false;  // %I64: a 64-bit integer in two words, low then high
    for (;;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        wide = true;
        p += 3;
      } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        wide = false;
        p += 3;
      } else if (*p == 'I' || *p == 'h' || *p == 'l') {
        ++p;
      } else {
        break;
      }
    }
    const char conversion = *p;
    if (!conversion) break;  // a trailing "%" prints nothing
    ++p;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const bool is_signed = conversion == 'd' || conversion == 'i';
        if (wide) {
          const uint64_t low = w.take();
          const uint64_t value = low | (static_cast<uint64_t>(w.take()) << 32);
          spec.add_text("ll");
          spec.add(is_signed ? 'd' : conversion);
          if (is_signed)
            o.piece(spec.text, static_cast<long long>(value));
          else
            o.piece(spec.text, static_cast<unsigned long long>(value));
        } else {
          spec.add(is_signed ? 'd' : conversion);
          const uint32_t value = w.take();
          if (is_signed)
            o.piece(spec.text, static_cast<int32_t>(value));
          else
            o.piece(spec.text, value);
        }
        break;
      }
      case 'c':
        spec.add('c');
        o.piece(spec.text, static_cast<int>(w.take() & 0xFF));
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G': {
        const uint64_t low = w.take();
        const uint64_t bits = low | (static_cast<uint64_t>(w.take()) << 32);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        spec.add(conversion);
        o.piece(spec.text, value);
        break;
      }
      case 's': {
        const char *text = c_str(w.take());
        spec.add('s');
        o.piece(spec.text, text ? text : "(null)");
        break;
      }
      case 'p':
        o.piece("%08X", w.take());
        break;
      case '%':
        o.put('%');
        break;
      default: {
        // An unknown conversion prints nothing (%n among them: nothing is ever written back).
        char note[64];
        std::snprintf(note, sizeof note, "printf: the conversion %%%c is not handled, it prints nothing",
                      conversion >= 0x20 && conversion < 0x7F ? conversion : '?');
        c_unhandled(note);
        break;
      }
    }
  }
  o.out[o.length] = 0;
  return static_cast<uint32_t>(o.length);
}

namespace {

char s_text[MSVCRT_FORMAT_OUTPUT];

// Formats for a stream; -1 for an unreadable format or a short write.
uint32_t print_to(FILE *host, uint32_t format_va, const uint32_t *words, uint32_t count) {
  const char *format = c_str(format_va);
  if (!host || !format) return 0xFFFFFFFFu;
  const uint32_t n = msvcrt_format(format, words, count, s_text, sizeof s_text);
  if (std::fwrite(s_text, 1, n, host) != n || std::fflush(host) != 0) return 0xFFFFFFFFu;
  return n;
}

}  // namespace

extern "C" {

uint64_t io_printf(const uint32_t *args, void *) {
  return print_to(stdout, args[0], args + 1, 15);
}

uint64_t io_fprintf(const uint32_t *args, void *) {
  return print_to(c_host_stream(args[0]), args[1], args + 2, 14);
}

uint64_t io_sprintf(const uint32_t *args, void *) {
  const char *format = c_str(args[1]);
  if (!format) return 0;
  const uint32_t n = msvcrt_format(format, args + 2, 14, s_text, sizeof s_text);
  uint8_t *buffer = c_buf(args[0], n + 1, 1);
  if (!buffer) return 0;
  std::memcpy(buffer, s_text, n + 1);
  return n;
}

}  // extern "C"
