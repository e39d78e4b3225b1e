#version 320 es
precision mediump float;
out vec4 FragColor;

uniform sampler2D u_SkyBuffer;
uniform float u_ScreenSizeX;  // the viewport the sky was drawn for, in pixels
uniform float u_ScreenSizeY;

void main() {
  FragColor = texture(u_SkyBuffer, gl_FragCoord.xy / vec2(u_ScreenSizeX, u_ScreenSizeY));
}
