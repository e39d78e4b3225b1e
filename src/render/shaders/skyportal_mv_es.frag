#version 320 es
#extension GL_OVR_multiview2 : require
precision mediump float;
// One sky layer per eye.
out vec4 FragColor;

uniform mediump sampler2DArray u_SkyBuffer;
uniform float u_ScreenSizeX;
uniform float u_ScreenSizeY;

void main() {
  vec2 uv = gl_FragCoord.xy / vec2(u_ScreenSizeX, u_ScreenSizeY);
  FragColor = texture(u_SkyBuffer, vec3(uv, float(gl_ViewID_OVR)));
}
