#include "dvh_tutorial.h"

#include <cstring>

namespace {

struct Row {
  const char *english;  // as the tutorial level's TEXT action shows it
  const char *key;
};

// FIXME: the tutorial shows 29 texts, which come with the tutorial level's data; that data is not
// in this tree. Only the first row's text and place are known, so rows 1 to 28 are empty here,
// and five more texts are known without their place (kUnplaced). Until the level's texts are
// filled in, its other TEXT actions find no key and stay English.
constexpr Row kRows[DVH_TUTORIAL_ROWS] = {
    {"Welcome to Dravenholt.", "Tutorial::Welcome to Dravenholt."},
};

constexpr Row kUnplaced[] = {
    {"To look around, move your mouse.", "Tutorial::To look around, move <LOOK>."},
    {"To move forward, press and hold 'W'.", "Tutorial::To move forward, press and hold <RUN>."},
    {"Then click the right mouse button.", "Tutorial::Then click <GRAB>."},
    {"You can always press F1 for a hint about what to do next.",
     "Tutorial::You can always press <HINT> for a hint about what to do next."},
    {"Good.  Try picking up some other items.", "Tutorial::Good. Try picking up some other items."},
};

constexpr size_t kKept = 511;

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text with each run of blanks as one space and none at either end, at most 511 characters.
void normalise(const char *text, char (&out)[kKept + 1]) {
  size_t n = 0;
  bool pending = false;
  for (const char *p = text; *p && n < kKept; ++p) {
    if (blank(*p)) {
      pending = n > 0;
      continue;
    }
    if (pending) {
      if (n + 1 >= kKept) break;  // a space would end the text
      out[n++] = ' ';
      pending = false;
    }
    out[n++] = *p;
  }
  out[n] = 0;
}

bool matches(const Row &row, const char *wanted) {
  if (!row.english) return false;
  char english[kKept + 1];
  normalise(row.english, english);
  return std::strcmp(english, wanted) == 0;
}

}  // namespace

extern "C" {

const char *dvh_tutorial_key(const char *text) {
  if (!text) return nullptr;
  char wanted[kKept + 1];
  normalise(text, wanted);
  for (const Row &row : kRows)
    if (matches(row, wanted)) return row.key;
  for (const Row &row : kUnplaced)
    if (matches(row, wanted)) return row.key;
  return nullptr;
}

const char *dvh_tutorial_english(uint32_t i) {
  return i < DVH_TUTORIAL_ROWS ? kRows[i].english : nullptr;
}

const char *dvh_tutorial_key_at(uint32_t i) {
  return i < DVH_TUTORIAL_ROWS ? kRows[i].key : nullptr;
}

}  // extern "C"
