/*
 * Parses the line-based guide text into a level_guide_t that owns three growing arrays, and cuts
 * titles out of longer texts. The parser checks the version line, then gives each further line to
 * a reader that fills the guide and remembers the grid size and array capacities. One refused line
 * rejects the whole text and frees what was read so far. The map's array pointers are set only
 * after the last line, because growing an array may move it.
 */
#include "level_guide.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Appends one element to a malloc'd array that grows by doubling; false when memory runs out or
// the array holds the most it may.
template <class T>
bool append(T **array, uint64_t *count, uint64_t *capacity, const T &value) {
  // The limit is tested before growth, so the capacity runs 16, 32 and so on up to 65536 while the
  // count stops at 65535.
  if (*count >= LG_MOST_ITEMS) return false;
  if (*count == *capacity) {
    const uint64_t next = *capacity ? *capacity * 2 : 16;
    void *grown = std::realloc(*array, size_t(next) * sizeof(T));
    // A failed realloc leaves the old array in place and still owned by the guide, so the parser's
    // clean-up can free it.
    if (!grown) return false;
    *array = static_cast<T *>(grown);
    *capacity = next;
  }
  (*array)[(*count)++] = value;
  return true;
}

struct Reader {
  level_guide_t *g;
  bool have_map = false;
  int cols = 0, rows = 0;
  uint64_t run_capacity = 0, landmark_capacity = 0, vehicle_capacity = 0;

  // false refuses the whole text.
  bool line(const char *l) {
    char word[16];
    int used = 0;
    // A blank line is accepted, and so is a line whose first word matches none below. The %n gives
    // the place where the word's arguments start.
    if (std::sscanf(l, "%15s%n", word, &used) != 1) return true;
    const char *rest = l + used;
    if (std::strcmp(word, "world") == 0) {
      g->world_is_game = std::strncmp(rest, " game", 5) == 0 ? 1 : 0;
    } else if (std::strcmp(word, "map") == 0) {
      float x0, y0, x1, y1;
      int c, r;
      if (std::sscanf(rest, "%f %f %f %f %d %d", &x0, &y0, &x1, &y1, &c, &r) != 6) return false;
      // Written as !(x1 > x0) so that NaN is refused along with empty and reversed bounds. The
      // limits keep the columns within 16 bits, and with at most 256 rows the highest row, 255,
      // fits the run's 8 bits.
      if (c < 1 || c > 65535 || r < 1 || r > 256 || !(x1 > x0) || !(y1 > y0)) return false;
      g->bounds = minimap_bounds_t{nullptr, x0, y0, x1, y1};
      cols = c, rows = r, have_map = true;
      g->map.cols = uint16_t(c), g->map.rows = uint16_t(r);
    } else if (std::strcmp(word, "run") == 0) {
      int col, len, row, layer;
      if (std::sscanf(rest, "%d %d %d %d", &col, &len, &row, &layer) != 4) return false;
      // A run needs a map line before it, since it is checked against that grid. Comparing col
      // with cols - len avoids overflow in col + len: with 100 columns and a length of 10, column
      // 90 is accepted and 91 refused.
      if (!have_map || col < 0 || len <= 0 || col > cols - len || row < 0 || row >= rows || (layer != 1 && layer != 2))
        return false;
      const minimap_run_t run = {uint16_t(col), uint16_t(len), uint8_t(row), uint8_t(layer)};
      return append(&g->runs, &g->map.run_count, &run_capacity, run);
    } else if (std::strcmp(word, "landmark") == 0) {
      minimap_landmark_t lm = {};
      int cls;
      if (std::sscanf(rest, "%d %f %f %f %f %f %f %f %f", &cls, &lm.x[0], &lm.y[0], &lm.x[1], &lm.y[1], &lm.x[2],
                      &lm.y[2], &lm.x[3], &lm.y[3]) != 9)
        return false;
      if (cls < 0 || cls > 3) return false;
      lm.class_ = cls;
      return append(&g->landmarks, &g->map.landmark_count, &landmark_capacity, lm);
    } else if (std::strcmp(word, "vehicle") == 0) {
      minimap_vehicle_t v = {};
      int size;
      if (std::sscanf(rest, "%f %f %f %f %d", &v.x, &v.y, &v.dir_x, &v.dir_y, &size) != 5) return false;
      if (size < 0 || size > 2) return false;
      v.size = size;
      return append(&g->vehicles, &g->map.vehicle_count, &vehicle_capacity, v);
    } else if (std::strcmp(word, "objective") == 0) {
      // Objectives past the twelfth are ignored, not refused.
      if (g->objective_count >= LG_OBJECTIVES) return true;
      int id;
      char names[2][LG_NAME] = {};
      // Only the number is required. Missing names stay empty strings, and negative numbers are
      // accepted.
      if (std::sscanf(rest, "%d %63s %63s", &id, names[0], names[1]) < 1) return false;
      const int32_t i = g->objective_count++;
      g->objective_ids[i] = id;
      std::memcpy(g->objective_names[i], names, sizeof names);
    }
    return true;
  }
};

}  // namespace

extern "C" {

void level_guide_free(level_guide_t *g) {
  if (!g) return;
  std::free(g->runs);
  std::free(g->landmarks);
  std::free(g->vehicles);
  *g = level_guide_t{};
}

int32_t level_guide_parse(const char *text, level_guide_t *g) {
  if (!g) return 0;
  // Frees what the guide held before, so it must be zeroed or come from an earlier parse;
  // uninitialised pointers would reach free.
  level_guide_free(g);
  if (!text) return 0;
  Reader r{g};
  bool first = true, ok = true;
  const char *p = text;
  std::string line;
  while (ok && *p) {
    const char *end = std::strchr(p, '\n');
    const size_t n = end ? size_t(end - p) : std::strlen(p);
    line.assign(p, n);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Steps over the newline when there is one; a last line without it ends at the terminator.
    p += n + (end ? 1 : 0);
    if (first) {
      int version = 0;
      ok = std::sscanf(line.c_str(), "level-guide %d", &version) == 1 && version == 1;
      first = false;
      continue;
    }
    ok = r.line(line.c_str());
  }
  // An empty text has no version line, so first is still true and it is refused.
  if (first || !ok) {
    level_guide_free(g);
    return 0;
  }
  g->map.runs = g->runs;
  g->map.landmarks = g->landmarks;
  g->map.vehicles = g->vehicles;
  g->map_usable = r.have_map && g->map.run_count > 0 ? 1 : 0;
  return 1;
}

void level_guide_title(const char *text, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!text) return;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  size_t n = 0;
  for (; text[n]; ++n) {
    const char c = text[n];
    // A mark ends the sentence only before white space or the end of the text: "Wait 3.5 hours.
    // Then go." gives "Wait 3.5 hours."
    if ((c == '.' || c == '!' || c == '?') &&
        (!text[n + 1] || std::isspace(static_cast<unsigned char>(text[n + 1])))) {
      ++n;
      break;
    }
  }
  if (n > size - 1) {
    // text[n] is the first byte left out, so a continuation byte there means the cut splits a
    // character. A two-byte character with size 2 starts at n = 1 and steps back to 0, which gives
    // an empty title.
    n = size - 1;
    // Not inside a UTF-8 character: step back over continuation bytes.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // extern "C"
