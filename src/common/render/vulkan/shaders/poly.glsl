// The polygon path: one 656-byte polygon record per draw (dynamic offset) and the four storage
// buffers the caller uploaded once.
layout(set = 0, binding = 0) uniform Polygon {
  vec4 words[41];
} polygon;

layout(set = 0, binding = 1) readonly buffer Storage0 { uint data[]; } storage0;
layout(set = 0, binding = 2) readonly buffer Storage1 { uint data[]; } storage1;
layout(set = 0, binding = 3) readonly buffer Storage2 { uint data[]; } storage2;
layout(set = 0, binding = 4) readonly buffer Storage3 { uint data[]; } storage3;
