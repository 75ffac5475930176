// The ".sky" reader: an INI-like text of a sky section and up to 12 layer sections.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dvh_alloc.h"
#include "dvh_sky.h"

namespace {

// Only this many characters of a line are read; the rest of a longer line is dropped. number()
// sizes its buffer by the same constant, so a Text passed to it must not be longer.
constexpr size_t kLineMax = 511;

bool blank(char c) {
  return c == ' ' || c == '\t';
}
// Unlike blank(), this also takes a carriage return, so lines that end in CR LF read the same as
// lines that end in LF.
bool trailing(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A view into the caller's text. It owns nothing and has no closing zero, so each read must be
// bounded by n.
struct Text {
  const char *p;
  size_t n;
};

Text trim(Text t) {
  while (t.n && blank(*t.p)) ++t.p, --t.n;
  while (t.n && trailing(t.p[t.n - 1])) --t.n;
  return t;
}

bool same(Text t, const char *word) {
  size_t n = std::strlen(word);
  if (t.n != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(t.p[i]) != lower(word[i])) return false;
  return true;
}

bool starts(Text t, const char *word) {
  size_t n = std::strlen(word);
  if (t.n < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(t.p[i]) != lower(word[i])) return false;
  return true;
}

// The longest leading part that reads as a float; false when there is none or it is not finite
// or reaches the largest finite float.
bool number(Text t, float *out) {
  // strtof needs a closing zero, and the view may run straight on into the rest of the text, hence
  // the copy.
  char buffer[kLineMax + 1];
  std::memcpy(buffer, t.p, t.n);
  buffer[t.n] = 0;
  char *end = nullptr;
  float v = std::strtof(buffer, &end);
  // Text after the number is ignored, so "12abc" gives 12. Refusing FLT_MAX matters beyond
  // overflow: dvh_sky_parse uses that value to mark a scroll speed the text never set.
  if (end == buffer || !std::isfinite(v) || std::fabs(v) >= FLT_MAX) return false;
  *out = v;
  return true;
}

float clamp(float v, float lo, float hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Ties a key to a float member of the layer by byte offset, with the range its value is clamped
// to. The member must be a float, because layer_key writes through a float pointer.
struct NumericKey {
  const char *key;
  size_t offset;
  float low, high;
};

#define DVH_SKY_FIELD(f) offsetof(dvh_sky_layer_t, f)
// As a bound this leaves a value as it is, since number() accepts nothing that reaches it.
constexpr float kAny = FLT_MAX;
const NumericKey kNumeric[] = {
    {"GradientCurve", DVH_SKY_FIELD(gradient_curve), 0.01f, 100.0f},
    {"HorizonGradientCurve", DVH_SKY_FIELD(horizon_gradient_curve), 0.01f, 100.0f},
    {"HorizonColor2Rotation", DVH_SKY_FIELD(horizon_colour2_rotation), -kAny, kAny},
    {"UVScale", DVH_SKY_FIELD(uv_scale), -kAny, kAny},
    {"OffsetU", DVH_SKY_FIELD(offset_u), -kAny, kAny},
    {"OffsetV", DVH_SKY_FIELD(offset_v), -kAny, kAny},
    {"UVScrollSpeed", DVH_SKY_FIELD(uv_scroll_speed), -kAny, kAny},
    {"Curvature", DVH_SKY_FIELD(curvature), 0.0f, 0.8f},
    {"HeightOffset", DVH_SKY_FIELD(height_offset), -kAny, kAny},
    {"HorizonHeightBias", DVH_SKY_FIELD(horizon_height_bias), 0.0f, 1.0f},
    {"AbsoluteHeightStrength", DVH_SKY_FIELD(absolute_height_strength), 0.0f, kAny},
    {"WidthScale", DVH_SKY_FIELD(width_scale), -kAny, kAny},
    {"HeightScale", DVH_SKY_FIELD(height_scale), -kAny, kAny},
    {"Elevation", DVH_SKY_FIELD(elevation), -kAny, kAny},
    {"Azimuth", DVH_SKY_FIELD(azimuth), -kAny, kAny},
    {"TopZ", DVH_SKY_FIELD(top_z), -kAny, kAny},
    {"BottomZ", DVH_SKY_FIELD(bottom_z), -kAny, kAny},
    {"TopFog", DVH_SKY_FIELD(top_fog), 0.0f, 1.0f},
    {"BottomFog", DVH_SKY_FIELD(bottom_fog), 0.0f, 1.0f},
    {"VerticalParallaxRangeZ", DVH_SKY_FIELD(vertical_parallax_range_z), 0.0f, kAny},
    {"VerticalParallaxAmplitude", DVH_SKY_FIELD(vertical_parallax_amplitude), 0.0f, kAny},
};
#undef DVH_SKY_FIELD

// The position of a word is the value stored in layer->type, so the order must agree with the
// DVH_SKY_ type constants. The blend words below follow the same rule for layer->blend.
const char *const kTypes[] = {"DOME", "BODY", "STRIP", "STARS", "METEORS"};
const char *const kBlends[] = {"OPAQUE", "ALPHA", "BURN", "2X_ALPHA", "2X_BURN"};

int word_index(Text value, const char *const *words, int count) {
  for (int i = 0; i < count; ++i)
    if (same(value, words[i])) return i;
  return -1;
}

// Puts a layer into the state it has before any key is read. The cleared memory already means an
// opaque blend, no texture and no second horizon colour.
void layer_defaults(dvh_sky_layer_t *layer, int number) {
  std::memset(layer, 0, sizeof *layer);
  layer->number = number;
  // No type yet. A layer still at -1 after the last line is left out of the result.
  layer->type = -1;
  layer->fogged = 1;
  for (float *c : {layer->colour_top, layer->colour_horizon, layer->colour_horizon2, layer->colour_bottom,
                   layer->colour})
    for (int i = 0; i < 4; ++i) c[i] = 1.0f;
  layer->gradient_curve = 1.0f;
  layer->horizon_gradient_curve = 1.0f;
  layer->uv_scale = 1.0f;
  layer->uv_scroll_speed = FLT_MAX;  // not set by the file yet
  layer->curvature = 0.02f;
  layer->width_scale = 1.0f;
  layer->height_scale = 1.0f;
  layer->top_z = 10.0f;
}

// A colour key: its prefix and one channel letter; the longer prefixes come first.
bool colour_key(dvh_sky_layer_t *layer, Text key, Text value) {
  struct Prefix {
    const char *name;
    float *channels;
  };
  const Prefix prefixes[] = {{"ColorTop", layer->colour_top},
                             {"ColorHorizon2", layer->colour_horizon2},
                             {"ColorHorizon", layer->colour_horizon},
                             {"ColorBottom", layer->colour_bottom},
                             {"Color", layer->colour}};
  for (const Prefix &prefix : prefixes) {
    if (!starts(key, prefix.name)) continue;
    size_t n = std::strlen(prefix.name);
    // Exactly one character may follow the prefix: "ColorTopR" is 9 characters against a prefix of
    // 8. The first prefix that matches decides, so a bad length ends the search.
    if (key.n != n + 1) return false;
    int channel = -1;
    switch (lower(key.p[n])) {
      case 'r':
        channel = 0;
        break;
      case 'g':
        channel = 1;
        break;
      case 'b':
        channel = 2;
        break;
      case 'a':
        channel = 3;
        break;
      default:
        return false;
    }
    float v;
    if (number(value, &v)) {
      // The first readable channel of the second horizon colour starts from a copy of the first
      // one, so channels left out keep matching it. The copy is taken at this moment: ColorHorizon
      // keys further down no longer reach the second colour.
      if (prefix.channels == layer->colour_horizon2 && !layer->horizon2_given) {
        std::memcpy(layer->colour_horizon2, layer->colour_horizon, sizeof layer->colour_horizon2);
        layer->horizon2_given = 1;
      }
      // The text gives channels as 0 to 255 and the layer holds 0 to 1, so 51 becomes 0.2 and 300
      // becomes 1.
      prefix.channels[channel] = clamp(v, 0.0f, 255.0f) / 255.0f;
    }
    // The key counts as handled even when its value could not be read; the channel then keeps what
    // it had.
    return true;
  }
  return false;
}

void layer_key(dvh_sky_layer_t *layer, Text key, Text value) {
  float v;
  if (same(key, "Type")) {
    // An unknown word stores -1, which drops the layer unless a later Type key names a known one.
    // An unknown blend word, by contrast, leaves the earlier blend in place.
    layer->type = word_index(value, kTypes, 5);
  } else if (same(key, "BlendMode")) {
    int blend = word_index(value, kBlends, 5);
    if (blend >= 0) layer->blend = blend;
  } else if (same(key, "Texture")) {
    // A name that is too long is cut so that the closing zero still fits.
    size_t n = value.n < sizeof layer->texture - 1 ? value.n : sizeof layer->texture - 1;
    std::memcpy(layer->texture, value.p, n);
    layer->texture[n] = 0;
  } else if (same(key, "Fogged")) {
    // An unreadable value falls back to the default, 1 here and 0 for FogAsAlpha, instead of
    // keeping an earlier setting.
    layer->fogged = number(value, &v) ? v != 0.0f : 1;
  } else if (same(key, "FogAsAlpha")) {
    layer->fog_as_alpha = number(value, &v) ? v != 0.0f : 0;
  } else if (!colour_key(layer, key, value)) {
    for (const NumericKey &k : kNumeric) {
      if (!same(key, k.key)) continue;
      if (number(value, &v)) {
        float *field = reinterpret_cast<float *>(reinterpret_cast<char *>(layer) + k.offset);
        *field = clamp(v, k.low, k.high);
      }
      break;
    }
  }
}

void sky_key(dvh_sky_t *sky, Text key, Text value) {
  float v;
  bool ok = number(value, &v);
  if (same(key, "FogNear")) {
    // The key's presence is recorded even when its value is unreadable. The fallback number then
    // applies, and the view's own value is not used when the layer is shaped.
    sky->fog_near_given = 1;
    sky->fog_near = ok ? clamp(v, 0.0f, 1.0f) : 0.0f;
  } else if (same(key, "FogFar")) {
    sky->fog_far_given = 1;
    sky->fog_far = ok ? v : 1.0f;
  } else if (same(key, "Height")) {
    sky->height_given = 1;
    sky->height = ok && v >= 0.0f ? v : 0.0f;
  }
}

// The layer number of a "LAYER n" header name, or 0.
int layer_number(Text name) {
  if (!starts(name, "LAYER")) return 0;
  Text rest{name.p + 5, name.n - 5};
  while (rest.n && blank(*rest.p)) ++rest.p, --rest.n;
  // One plus sign is accepted before the digits, so "LAYER +07" gives 7; a minus sign can never
  // lead to a valid number.
  if (rest.n && (*rest.p == '+' || *rest.p == '-')) {
    if (*rest.p == '-') return 0;
    ++rest.p, --rest.n;
  }
  // At most two digits are taken, leading zeros included, so "LAYER 012" is refused. The limit
  // also keeps the sum below from overflowing.
  if (!rest.n || rest.n > 2) return 0;
  int n = 0;
  for (size_t i = 0; i < rest.n; ++i) {
    if (rest.p[i] < '0' || rest.p[i] > '9') return 0;
    n = n * 10 + (rest.p[i] - '0');
  }
  return n >= 1 && n <= DVH_SKY_LAYERS ? n : 0;
}

}  // namespace

// Reads the text line by line into a scratch array with one slot per layer number, then packs the
// slots that got a type into sky. Sections may come in any order and may repeat: a second header
// with the same number continues the same slot. Returns 0 when memory is out or no layer has a
// type; sky is cleared in either case.
extern "C" int dvh_sky_parse(const char *text, size_t length, dvh_sky_t *sky) {
  std::memset(sky, 0, sizeof *sky);
  auto *layers = static_cast<dvh_sky_layer_t *>(dvh_alloc_zero(DVH_SKY_LAYERS, sizeof(dvh_sky_layer_t)));
  if (!layers) return 0;
  for (int i = 0; i < DVH_SKY_LAYERS; ++i) layer_defaults(&layers[i], i + 1);

  enum { kNone, kSky, kLayer, kIgnored } section = kNone;
  dvh_sky_layer_t *layer = nullptr;
  size_t at = 0;
  while (at < length) {
    const char *line = text + at;
    const void *lf = std::memchr(line, '\n', length - at);
    size_t n = lf ? static_cast<size_t>(static_cast<const char *>(lf) - line) : length - at;
    // Steps over the line feed. After a last line without one, this ends one past length, which
    // stops the loop.
    at += n + 1;
    Text t = trim(Text{line, n < kLineMax ? n : kLineMax});
    if (!t.n) continue;
    if (*t.p == '[') {
      Text name{t.p + 1, t.n - 1};
      const void *close = std::memchr(name.p, ']', name.n);
      // Without a closing bracket the name runs to the end of the line.
      if (close) name.n = static_cast<size_t>(static_cast<const char *>(close) - name.p);
      name = trim(name);
      int number = layer_number(name);
      // A header that is neither SKY nor a valid layer turns on skipping, so its keys cannot land
      // in the section before it.
      section = same(name, "SKY") ? kSky : number ? kLayer : kIgnored;
      layer = number ? &layers[number - 1] : nullptr;
      continue;
    }
    if (*t.p == ';' || section == kNone || section == kIgnored) continue;
    const void *eq = std::memchr(t.p, '=', t.n);
    if (!eq) continue;
    size_t key_n = static_cast<size_t>(static_cast<const char *>(eq) - t.p);
    Text key = trim(Text{t.p, key_n});
    Text value = trim(Text{t.p + key_n + 1, t.n - key_n - 1});
    // Inside quotes a semicolon and outer blanks belong to the value, and text after the closing
    // quote is dropped. Unquoted, a semicolon starts a comment: "5 ; note" gives "5".
    if (value.n && *value.p == '"') {
      value = Text{value.p + 1, value.n - 1};
      const void *quote = std::memchr(value.p, '"', value.n);
      if (quote) value.n = static_cast<size_t>(static_cast<const char *>(quote) - value.p);
    } else {
      const void *semi = std::memchr(value.p, ';', value.n);
      if (semi) value = trim(Text{value.p, static_cast<size_t>(static_cast<const char *>(semi) - value.p)});
    }
    if (section == kSky)
      sky_key(sky, key, value);
    else
      layer_key(layer, key, value);
  }

  for (int i = 0; i < DVH_SKY_LAYERS; ++i) {
    dvh_sky_layer_t *l = &layers[i];
    if (l->type < 0) continue;
    // The default speed depends on the type, and Type may come after other keys, so it can be
    // settled only once all lines are read.
    if (l->uv_scroll_speed == FLT_MAX) l->uv_scroll_speed = l->type == DVH_SKY_DOME ? 1.0f : 0.0f;
    if (!l->fogged) l->fog_as_alpha = 0;
    // Packs the layers in the order of their numbers, whatever their order in the text: layers 2
    // and 7 become entries 0 and 1, each keeping its own number.
    sky->layers[sky->count++] = *l;
  }
  std::free(layers);
  return sky->count > 0;
}

// Gives an empty string, not null, for a type outside the table.
extern "C" const char *dvh_sky_type_name(int32_t type) {
  return type >= 0 && type < 5 ? kTypes[type] : "";
}
