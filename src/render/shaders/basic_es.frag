#version 320 es
precision mediump float;
in vec2 v_TexCoord;
in vec3 v_Normal;
in vec3 v_WorldPos;

out vec4 FragColor;

uniform vec4 u_Color;
uniform sampler2D u_Texture;
uniform bool u_UseTexture;

void main() {
  FragColor = u_UseTexture ? texture(u_Texture, v_TexCoord) * u_Color : u_Color;
}
