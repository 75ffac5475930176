/*
 * Adjusts the game's perspective cameras to the chosen field of view and aspect ratio. A hook on
 * the camera's property setter hands the original a scratch copy with a changed tangent and then
 * writes the game's own values back into the camera, so a change is never applied on top of an
 * earlier one. A new field of view is only noted when set; widescreen_apply_fov later sends the
 * main camera's stored properties through the setter again. The last two functions compute the
 * resulting vertical view from those same stored values.
 */
#include "widescreen.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ce_gameplay.h"
#include "dvh_edition.h"
#include "dvh_present.h"
#include "dvh_settings.h"
#include "fixes_guest.h"
#include "fixes_slots.h"
#include "guest_overrides.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

constexpr int32_t kGameFov = 75;
constexpr double kFourThree = 4.0 / 3.0;
constexpr double kTanCap = 11.430052302761348, kAngleCap = 1.4835298641951802;  // 85 degrees
constexpr double kWideMargin = 1.0001;
constexpr uint32_t kProperties = 88, kCameraProperties = 0x74, kMainCamera = 0x14, kCopyRoom = 96;
// Offsets in a properties record, and in the camera record.
constexpr uint32_t kWidth = 0x00, kHeight = 0x04, kPerspective = 0x34, kFar = 0x3C, kTan = 0x48,
                   kAspect = 0x4C;
// The first three are kCameraProperties plus the field's offset in the record, such as 0x74 + 0x48
// = 0xBC for the tangent.
constexpr uint32_t kCameraPerspective = 0xA8, kCameraTan = 0xBC, kCameraAspect = 0xC0, kCameraZoom = 0xC4;
constexpr uint64_t kCameraLines = 8;

struct View {
  int32_t fov = kGameFov, pending = 0, installed = 0, wide = 0;
  uint64_t lines = 0;
  lx_native_fn original = nullptr;
};
View s;

double degrees(double radians) {
  return radians * 180.0 / M_PI;
}

uint32_t main_camera() {
  uint32_t world = 0, camera = 0;
  if (!fixes::read_u32(dvh_gva[FIXES_SLOT_WORLD], &world) || !fixes::read_u32(world + kMainCamera, &camera))
    return 0;
  return camera;
}

float read_f(uint32_t at) {
  float v = 0.0f;
  fixes::read_float(at, &v);
  return v;
}

// The words of a properties record that identify the main camera's own values.
bool same_view(uint32_t properties, uint32_t camera) {
  for (const uint32_t field : {kWidth, kHeight, kTan, kAspect}) {
    uint32_t a, b;
    if (!fixes::read_u32(properties + field, &a) ||
        !fixes::read_u32(camera + kCameraProperties + field, &b) || a != b)
      return false;
  }
  return true;
}

// Runs the original with the record's tan (and aspect) replaced in a scratch copy.
bool run_with_copy(uint32_t camera, uint32_t properties, float tan, const float *aspect) {
  const uint32_t copy = guest_scratch(0, kProperties);
  uint8_t bytes[kProperties];
  if (!copy || !fixes::read_bytes(properties, bytes, kProperties)) return false;
  std::memcpy(bytes + kTan, &tan, 4);
  if (aspect) std::memcpy(bytes + kAspect, aspect, 4);
  if (!fixes::write_bytes(copy, bytes, kProperties)) return false;
  const uint32_t argument = g_esp + 4;
  float t = 0.0f, a = 0.0f;
  fixes::read_float(properties + kTan, &t);
  fixes::read_float(properties + kAspect, &a);
  fixes::write_u32(argument, copy);
  s.original();
  fixes::write_u32(argument, properties);
  // The camera keeps the game's own values, so that the next call compares against them.
  fixes::write_float(camera + kCameraTan, t);
  fixes::write_float(camera + kCameraAspect, a);
  return true;
}

}  // namespace

extern "C" {

// Scales the half angle, not the tangent. For t = 1, which is 45 degrees, a field of view of 90
// gives 45 * 90 / 75 = 54 degrees and a tangent of about 1.376. The cap at 85 degrees keeps the
// angle away from 90, where the tangent runs off to infinity.
double fov_tan_half(double fov, double t) {
  if (fov == kGameFov || !(t > 0.0) || !std::isfinite(t) || !(fov > 0.0)) return t;
  const double theta = std::atan(t) * fov / kGameFov;
  return theta > kAngleCap ? kTanCap : std::tan(theta);
}

// How much wider than 4:3 the view is: 1920x1080 gives 1.3333. Narrower views such as 5:4 and
// unusable sizes give 1, so the picture is not narrowed.
double fov_hor_plus(double width, double height) {
  if (!(width > 0.0 && height > 0.0)) return 1.0;
  const double r = (width / height) / kFourThree;
  if (!std::isfinite(r)) return 1.0;
  return r > 1.0 ? r : 1.0;
}

double fov_horizontal_degrees(double x, double width, double height) {
  if (width > 0.0 && height > 0.0) {
    const double r = (width / height) / kFourThree;
    if (r > 1.0 && std::isfinite(r)) x *= r;
  }
  return degrees(2.0 * std::atan(x));
}

double fov_vertical_degrees(double x) {
  return degrees(2.0 * std::atan(0.75 * x));
}

void widescreen_set_fov(int32_t fov) {
  const int32_t clamped = dvh_fov_clamp(fov);
  if (clamped == s.fov) return;
  s.fov = clamped;
  s.pending = 1;
  // Restarting the count lets the new setting be logged again.
  s.lines = 0;
}

int32_t widescreen_install_camera(int32_t aspect) {
  // When the hook is refused, installed stays 0 and widescreen_apply_fov does nothing.
  if (!guest_override_install(dvh_gva[FIXES_SLOT_CAMERA_SET], camera_set_properties, &s.original)) return 0;
  s.installed = 1;
  s.wide = aspect >= 1 && aspect < DVH_ASPECTS ? 1 : 0;
  if (s.wide) {
    const dvh_aspect_t &a = dvh_aspects[aspect];
    lx_log("widescreen", "%s: Hor+ (vertical view of the 4:3 original, horizontal x%.4f)", a.key,
           (double(a.ratio_width) / a.ratio_height) / kFourThree);
  }
  lx_log("widescreen", "field of view %d (degrees across the 4:3 view; the game's own is %d)", s.fov,
         kGameFov);
  return 1;
}

void camera_set_properties(void) {
  if (g_alias_entry) return s.original();
  const uint32_t camera = g_ecx;
  uint32_t properties = 0;
  fixes::read_u32(g_esp + 4, &properties);
  // Called before any substitution, so it is given the game's own record.
  terrain_shadows_camera(camera, properties);
  uint8_t perspective = 0;
  const uint32_t main = main_camera();
  if (g_alias_entry || !properties || !fixes::read_u8(properties + kPerspective, &perspective) ||
      !perspective || !main || (camera != main && !same_view(properties, main)))
    return s.original();
  const float w = read_f(properties + kWidth), h = read_f(properties + kHeight);
  const float t = read_f(properties + kTan);
  double p = fov_hor_plus(w, h), f = 0.0;
  bool copied = false;
  if (s.wide && p > kWideMargin) {
    if (t > 0.0f) {
      // Widening tangent and aspect together keeps the vertical view. At 16:9 with t = 0.75 and
      // the default field of view, f is 1.0 and the aspect 1.7778, so the vertical tangent is
      // 0.5625, the same as 0.75 / 1.3333 at 4:3.
      f = p * fov_tan_half(s.fov, t);
      const float aspect = w / h;
      copied = run_with_copy(camera, properties, float(f), &aspect);
    }
  } else {
    p = 1.0;
    f = fov_tan_half(s.fov, t);
    // At the game's own field of view the tangent comes back unchanged and no copy is made.
    if (t > 0.0f && float(f) != t) copied = run_with_copy(camera, properties, float(f), nullptr);
  }
  if (!copied) return s.original();
  if (camera == main && s.lines < kCameraLines) {
    ++s.lines;
    const double vw = s.wide ? w : 4.0, vh = s.wide ? h : 3.0;
    lx_log(
        "widescreen",
        "main camera %.0fx%.0f (far %.0f): field of view %d, horizontal x%.4f, tan %.4f -> %.4f (%.1f x %.1f "
        "degrees)",
        double(w), double(h), double(read_f(properties + kFar)), s.fov, p, double(t), f,
        fov_horizontal_degrees(f / p, vw, vh), fov_vertical_degrees(f / p));
  }
}

void widescreen_apply_fov(void) {
  if (!s.pending || !s.installed) return;
  // Cleared before the attempt, so each change is tried once.
  s.pending = 0;
  const uint32_t camera = main_camera();
  uint8_t bytes[kProperties];
  if (!camera || !fixes::read_bytes(camera + kCameraProperties, bytes, kProperties) || !bytes[kPerspective])
    return;
  // The copy sits below the guest's stack pointer, which moves below it for the call.
  const uint32_t esp = g_esp, copy = esp - kCopyRoom;
  if (!fixes::write_bytes(copy, bytes, kProperties)) return;
  // The registers and the stack pointer are put back after the call, so the interrupted guest code
  // finds them as it left them.
  const uint32_t eax = g_eax, ecx = g_ecx, edx = g_edx, ebx = g_ebx, esi = g_esi, edi = g_edi, ebp = g_ebp;
  g_esp = copy;
  if (!guest_call(dvh_gva[FIXES_SLOT_CAMERA_SET], camera, &copy, 1, 0, nullptr))
    lx_log("widescreen", "field of view %d could not be applied to the main camera", s.fov);
  g_eax = eax, g_ecx = ecx, g_edx = edx, g_ebx = ebx, g_esi = esi, g_edi = edi, g_ebp = ebp;
  g_esp = esp;
}

// Returns 0 when there is no usable perspective camera. In wide mode the stored tangent is the 4:3
// one, so it is divided by 4/3 whatever the window's shape: a tangent of 1 gives 0.75.
float widescreen_tan_half_height(void) {
  const uint32_t camera = main_camera();
  uint8_t perspective = 0;
  if (!camera || !fixes::read_u8(camera + kCameraPerspective, &perspective) || !perspective) return 0.0f;
  float tan = 0.0f, aspect = 0.0f;
  if (!fixes::read_float(camera + kCameraTan, &tan)) return 0.0f;
  double q = fov_tan_half(s.fov, tan);
  if (s.wide) {
    q /= kFourThree;
  } else {
    if (!fixes::read_float(camera + kCameraAspect, &aspect) || !(aspect > 0.0f)) return 0.0f;
    q /= aspect;
  }
  return q > 0.0 && std::isfinite(q) ? float(q) : 0.0f;
}

// A zoom of 2 halves the tangent; a missing or unusable zoom leaves it as it is.
float widescreen_view_tan_half_height(void) {
  const float q = widescreen_tan_half_height();
  float zoom = 0.0f;
  const uint32_t camera = main_camera();
  if (q > 0.0f && camera && fixes::read_float(camera + kCameraZoom, &zoom) && zoom > 0.0f &&
      std::isfinite(zoom))
    return q / zoom;
  return q;
}

}  // extern "C"
