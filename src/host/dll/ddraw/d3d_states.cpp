// Render states and texture-stage states: what a device starts with, and which states and
// values the translation can draw (the rest are refused, counted, and logged once per state).
#include <cstring>

#include "d3d_internal.h"
#include "d3dt.h"
#include "lx_log.h"

namespace {

// Fills a new device's state tables and guards later changes to them. lx_d3d_set_render_state and
// lx_d3d_set_stage_state check a value against the rules first, and store it only when it is
// accepted; a refusal goes through refuse, which counts it, and leaves the tables untouched.
// Old-style texture address and filter render states are also copied into stage 0, so both ways of
// setting them end in one place.
constexpr uint32_t S_OK = 0, E_INVALIDARG = 0x80070057u;

// Direct3D's own state numbers. They index render_states directly, so they must keep these values.
enum : uint32_t {
  RS_TEXTUREADDRESS = 3,
  RS_TEXTUREPERSPECTIVE = 4,
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_TEXTUREMAG = 17,
  RS_TEXTUREMIN = 18,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_TEXTUREMAPBLEND = 21,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_FOGCOLOR = 34,
  RS_COLORKEYENABLE = 41,
  RS_TEXTUREADDRESSU = 44,
  RS_TEXTUREADDRESSV = 45,
  RS_ZBIAS = 47,
};
// Direct3D's texture-stage state numbers, used as the second index of stage_states.
enum : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  TSS_TEXCOORDINDEX = 11,
  TSS_ADDRESS = 12,
  TSS_ADDRESSU = 13,
  TSS_ADDRESSV = 14,
  TSS_MAGFILTER = 16,
  TSS_MINFILTER = 17,
  TSS_MIPFILTER = 18,
  TSS_MAXANISOTROPY = 21,
};

// Which values a render state accepts.
enum Accepts : uint8_t { REFUSED = 0, ANY, ZERO, RANGE };
struct RenderRule {
  Accepts accepts;
  // Both ends are included.
  uint32_t low, high;  // RANGE
};

constexpr RenderRule rule(uint32_t state) {
  switch (state) {
    case 1:   // TEXTUREHANDLE
    case 35:  // FOGTABLEMODE
      // Can be set only to 0, that is, switched off.
      return {ZERO, 0, 0};
    case 7:
      return {RANGE, 0, 2};
    case 8:
      // 2 is wireframe and 3 solid; point fill, 1, is refused.
      return {RANGE, 2, 3};
    case 19:
    case 20:
      return {RANGE, 1, 13};
    case 21:
    case 23:
    case 25:
      return {RANGE, 1, 8};
    case 22:
      return {RANGE, 1, 3};
    case 47:
      return {RANGE, 0, 16};
    case 3:
    case 4:
    case 9:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 24:
    case 26:
    case 27:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34:
    case 41:
    case 44:
    case 45:
    case 48:
      // Stored whatever the value.
      return {ANY, 0, 0};
    default:
      // A state not listed here is refused even when the value is 0.
      return {REFUSED, 0, 0};
  }
}

bool accepts(const RenderRule &r, uint32_t value) {
  switch (r.accepts) {
    case ANY:
      return true;
    case ZERO:
      return value == 0;
    case RANGE:
      return value >= r.low && value <= r.high;
    default:
      return false;
  }
}

bool stage_accepts(uint32_t stage, uint32_t state, uint32_t value) {
  switch (state) {
    case TSS_COLOROP:
    case TSS_ALPHAOP:
      // Value 1 disables a stage, and it is accepted from stage 1 up. Stage 0 refuses every
      // operation, so it keeps the one lx_d3d_initial_states gave it.
      return stage >= 1 && value == 1;
    case TSS_TEXCOORDINDEX:
      // Each stage must use the coordinate set of its own number: stage 1 accepts 1 and refuses 0.
      return value == stage;
    case TSS_ADDRESS:
    case TSS_ADDRESSU:
    case TSS_ADDRESSV:
      // 1 to 3 are wrap, mirror and clamp; border, 4, is refused.
      return value >= 1 && value <= 3;
    case TSS_MAGFILTER:
      // The filter lookups give a negative result for a value they cannot map.
      return d3dt_mag_linear(value) >= 0;
    case TSS_MINFILTER:
      return d3dt_min_linear(value) >= 0;
    case TSS_MIPFILTER:
      return d3dt_mip_mode(value) >= 0;
    default:
      return false;
  }
}

// One flag per state, not per value: a second bad value for the same state is counted but not
// logged.
bool s_logged_render[256];
bool s_logged_stage[8][32];

uint32_t refuse() {
  ++lx_target_stats()->refused_states;
  return E_INVALIDARG;
}

}  // namespace

extern "C" {

void lx_d3d_states_reset(void) {
  // The refused_states counter is left as it is.
  std::memset(s_logged_render, 0, sizeof s_logged_render);
  std::memset(s_logged_stage, 0, sizeof s_logged_stage);
}

// Relies on the device being zero-filled: states not set here, such as alpha test, blending and
// fog, start at 0. It writes the tables directly, because the setters would refuse some of these
// values, such as stage 0's colour operation 4.
void lx_d3d_initial_states(lx_d3d_device_t *d, int32_t has_zbuffer) {
  uint32_t *rs = d->render_states;
  rs[RS_TEXTUREADDRESS] = rs[RS_TEXTUREADDRESSU] = rs[RS_TEXTUREADDRESSV] = 1;
  rs[RS_TEXTUREPERSPECTIVE] = 1;
  rs[RS_ZENABLE] = has_zbuffer ? 1 : 0;
  rs[RS_FILLMODE] = 3;
  rs[RS_SHADEMODE] = 2;
  rs[RS_ZWRITEENABLE] = 1;
  rs[RS_TEXTUREMAG] = rs[RS_TEXTUREMIN] = 1;
  // Source ONE (2) and destination ZERO (1): the new pixel replaces the old one.
  rs[RS_SRCBLEND] = 2;
  rs[RS_DESTBLEND] = 1;
  rs[RS_TEXTUREMAPBLEND] = 2;
  rs[RS_CULLMODE] = 3;
  // Less-or-equal for depth, and always-pass (8) for alpha below.
  rs[RS_ZFUNC] = 4;
  rs[RS_ALPHAFUNC] = 8;
  for (uint32_t s = 0; s < 8; ++s) {
    uint32_t *st = d->stage_states[s];
    // Stage 0 modulates colour and takes alpha from its first argument; the other stages are
    // disabled.
    st[TSS_COLOROP] = s == 0 ? 4 : 1;
    st[TSS_ALPHAOP] = s == 0 ? 2 : 1;
    // The first argument is the texture (2), the second the current colour (1).
    st[TSS_COLORARG1] = st[TSS_ALPHAARG1] = 2;
    st[TSS_COLORARG2] = st[TSS_ALPHAARG2] = 1;
    st[TSS_TEXCOORDINDEX] = s;
    st[TSS_ADDRESS] = st[TSS_ADDRESSU] = st[TSS_ADDRESSV] = 1;
    st[TSS_MAGFILTER] = st[TSS_MINFILTER] = st[TSS_MIPFILTER] = st[TSS_MAXANISOTROPY] = 1;
    // 0 is a valid surface slot, so an unbound stage needs -1.
    d->textures[s] = -1;
  }
  for (float(&m)[16] : d->transforms) {
    std::memset(m, 0, sizeof m);
    // The diagonal of an identity matrix.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
}

uint32_t lx_d3d_set_render_state(lx_d3d_device_t *d, uint32_t state, uint32_t value) {
  // Comes before any table access, since the tables have 256 entries; this refusal is counted
  // without a log line.
  if (state > 255) return refuse();
  if (!accepts(rule(state), value)) {
    if (!s_logged_render[state]) {
      s_logged_render[state] = true;
      lx_log("d3d", "render state %u (D3DRENDERSTATE_%s) = 0x%X is not translated: refused", state,
             d3dt_render_state_name(state), value);
    }
    return refuse();
  }
  d->render_states[state] = value;
  // The old render states speak for stage 0, which is where sky_layer reads its filters.
  uint32_t *st0 = d->stage_states[0];
  switch (state) {
    case RS_TEXTUREADDRESS:
      st0[TSS_ADDRESSU] = st0[TSS_ADDRESSV] = value;
      break;
    case RS_TEXTUREADDRESSU:
      st0[TSS_ADDRESSU] = value;
      break;
    case RS_TEXTUREADDRESSV:
      st0[TSS_ADDRESSV] = value;
      break;
    case RS_TEXTUREMAG:
      // 1 stays point sampling; anything else becomes linear.
      st0[TSS_MAGFILTER] = value == 1 ? 1 : 2;
      break;
    case RS_TEXTUREMIN:
      st0[TSS_MINFILTER] = value == 1 || value == 3 ? 1 : 2;
      break;
    default:
      break;
  }
  return S_OK;
}

uint32_t lx_d3d_set_stage_state(lx_d3d_device_t *d, uint32_t stage, uint32_t state, uint32_t value) {
  // Keeps both indices inside stage_states and s_logged_stage.
  if (stage > 7 || state > 31) return refuse();
  if (!stage_accepts(stage, state, value)) {
    if (!s_logged_stage[stage][state]) {
      s_logged_stage[stage][state] = true;
      lx_log("d3d", "texture stage %u state %u (D3DTSS_%s) = 0x%X is not translated: refused", stage, state,
             d3dt_stage_state_name(state), value);
    }
    return refuse();
  }
  uint32_t *st = d->stage_states[stage];
  st[state] = value;
  // Sets both axes, so a U or V value set earlier is lost, while one set later wins for its own
  // axis.
  if (state == TSS_ADDRESS) st[TSS_ADDRESSU] = st[TSS_ADDRESSV] = value;
  return S_OK;
}

}  // extern "C"
