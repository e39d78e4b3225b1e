/*
 * Describes the 72-byte ModelVertex record to a new vertex array through calls that name the array
 * directly, so nothing has to be bound first. Float and integer attributes take separate loops
 * because GL sets their formats with different calls.
 */
#include "render/core/model_vertex.h"

#include "render/core/gl_functions.h"

namespace drev::render {

uint32_t CreateModelVertexArray(uint32_t buffer) {
  const GLFunctions& gl = GL();
  GLuint vao = 0;
  gl.CreateVertexArrays(1, &vao);
  gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(ModelVertex));
  struct FloatAttrib {
    GLuint location;
    GLint size;
    GLuint offset;
  };
  const FloatAttrib floats[] = {{0, 3, offsetof(ModelVertex, position)},
                                {1, 3, offsetof(ModelVertex, normal)},
                                {2, 2, offsetof(ModelVertex, tex_coord)},
                                {5, 4, offsetof(ModelVertex, weight0)},
                                {6, 4, offsetof(ModelVertex, weight1)}};
  for (const FloatAttrib& a : floats) {
    gl.EnableVertexArrayAttrib(vao, a.location);
    gl.VertexArrayAttribFormat(vao, a.location, a.size, GL_FLOAT, GL_FALSE, a.offset);
    gl.VertexArrayAttribBinding(vao, a.location, 0);
  }
  const GLuint slots[2][2] = {{3, offsetof(ModelVertex, bone_slot0)}, {4, offsetof(ModelVertex, bone_slot1)}};
  for (const auto& s : slots) {
    gl.EnableVertexArrayAttrib(vao, s[0]);
    gl.VertexArrayAttribIFormat(vao, s[0], 4, GL_UNSIGNED_BYTE, s[1]);
    gl.VertexArrayAttribBinding(vao, s[0], 0);
  }
  return vao;
}

}  // namespace drev::render
