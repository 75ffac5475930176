// What the ambient-occlusion steps share: the far plane of the linear depth they pass on
// (pc.v[5].y). A pixel at the far plane is one no draw wrote depth to; it stays unoccluded.
float ao_far() { return pc.v[5].y; }
bool ao_is_empty(float view_depth) { return view_depth >= ao_far() * 0.999; }
