// The depth buffer's value as a linear view distance: Direct3D's screen z runs 0 at the near
// plane to 1 at the far one, and z_view = near / (1 - z) for a far plane well beyond the near
// one. pc.v[3].y near (0.1), pc.v[3].z far (4000), pc.v[3].w the smallest 1 - z.
float view_depth(float z) {
  if (z >= 1.0) return pc.v[3].z;
  return min(pc.v[3].y / max(1.0 - z, pc.v[3].w), pc.v[3].z);
}
