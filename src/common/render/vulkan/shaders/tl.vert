#version 450
#include "tl_vertex.glsl"

void main() {
  emit_vertex();
}
