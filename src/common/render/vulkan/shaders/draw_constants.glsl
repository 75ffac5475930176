// The 112 bytes of draw constants every world, quad and video pass pushes (seven vec4); what
// each word means is the pass's own.
layout(push_constant) uniform DrawConstants {
  vec4 v[7];
} pc;
