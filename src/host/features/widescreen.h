// Widescreen and field of view: the game builds its cameras for a 4:3 picture with a fixed 75
// degrees across it. The replacement of the camera's set-properties gives the main camera the
// player's field of view and, for a wide aspect, widens the horizontal view while the vertical
// view stays that of the 4:3 picture ("Hor+"). Game main thread only, under the big guest lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The field of view, clamped to 60..110; a change is applied at the next UI frame.
void widescreen_set_fov(int32_t degrees);
// Replaces the camera's set-properties for the aspect (an index of the aspect table) and logs
// the view; 0 when the override is refused.
int32_t widescreen_install_camera(int32_t aspect_index);
// The replacement (a method of the camera; its one argument is the 88-byte properties record).
void camera_set_properties(void);
// Per UI frame: a changed field of view is applied to the main camera at once.
void widescreen_apply_fov(void);
// The main camera's tangent of half the vertical view; 0 when there is none.
float widescreen_tan_half_height(void);
// The same divided by the camera's zoom: the Direct3D layer's view.
float widescreen_view_tan_half_height(void);

// The view helpers, in double precision.
// The tangent of half the horizontal view for fov degrees, from the game's own t (for 75); at
// most tan 85 degrees.
double fov_tan_half(double fov, double t);
// The horizontal widening of a wide picture: (width / height) / (4/3) when above 1, else 1.
double fov_hor_plus(double width, double height);
// The horizontal view in degrees of the tangent x of the 4:3 view, widened for the picture.
double fov_horizontal_degrees(double x, double width, double height);
// The vertical view in degrees of the tangent x of the 4:3 horizontal view.
double fov_vertical_degrees(double x);

#ifdef __cplusplus
}
#endif
