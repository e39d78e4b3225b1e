/*
 * Compiles and links GLSL texts into a program object and sets its uniforms through a cache of
 * locations. Build and Adopt both start with Clear, so the object owns at most one program and no
 * cached location outlives the program it came from. The setters that take a name resolve it
 * through UniformLocation, then write to whichever program is bound, so Use has to come first.
 */
#include "render/core/shader_program.h"

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shader_preamble.h"

namespace drev::render {

// The caller owns the returned shader and must delete it. *error is written on failure only, so
// earlier text in it survives a success.
uint32_t CompileShaderStage(uint32_t gl_stage, const char* text, std::string* error) {
  const GLFunctions& gl = GL();
  GLuint shader = gl.CreateShader(gl_stage);
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length < 1) {
    *error = "Unknown shader compile error";
  } else {
    // GL's length counts the closing NUL but written does not: a log of "bad" reports 4, gets a
    // 4-byte buffer, and the resize cuts it to 3.
    error->assign(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    gl.GetShaderInfoLog(shader, length, &written, error->data());
    error->resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  gl.DeleteShader(shader);
  return 0;
}

void ShaderProgram::Clear() {
  // Without a program there is nothing to delete in GL, so clearing an empty object does not run
  // the thread check.
  if (program_) {
    AssertRenderThread("ShaderProgram::Reset");
    GL().DeleteProgram(program_);
  }
  program_ = 0;
  last_error_.clear();
  // Locations hold for one linked program; a stale entry could send a value to a different uniform
  // of the next one.
  cache_.clear();
}

bool ShaderProgram::Build(const char* vertex_text, const char* fragment_text) {
  AssertRenderThread("ShaderProgram::Build");
  // The old program goes before the new one is compiled, so a failed Build does not fall back to
  // it.
  Clear();
  const std::string vs = PreprocessShaderSource(vertex_text, ShaderDialect::kDesktop, ShaderStage::kVertex, false);
  const std::string fs =
      PreprocessShaderSource(fragment_text, ShaderDialect::kDesktop, ShaderStage::kFragment, false);
  const GLFunctions& gl = GL();
  GLuint v = CompileShaderStage(GL_VERTEX_SHADER, vs.c_str(), &last_error_);
  if (!v) return false;
  GLuint f = CompileShaderStage(GL_FRAGMENT_SHADER, fs.c_str(), &last_error_);
  if (!f) {
    // The vertex shader is not attached to a program yet, so it has to be deleted here.
    gl.DeleteShader(v);
    return false;
  }
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, v);
  gl.AttachShader(program, f);
  gl.LinkProgram(program);
  gl.DeleteShader(v);  // they stay attached until the program goes
  gl.DeleteShader(f);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    // The name is stored only after a successful link; until then program_ keeps the 0 from Clear,
    // and the failure path deletes the local program.
    program_ = program;
    return true;
  }
  GLint length = 0;
  gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length < 1) {
    last_error_ = "Unknown link error";
  } else {
    last_error_.assign(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    gl.GetProgramInfoLog(program, length, &written, last_error_.data());
    last_error_.resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  gl.DeleteProgram(program);
  return false;
}

void ShaderProgram::Adopt(uint32_t program) {
  // Ownership passes to this object. The argument must not be the program already held, because
  // Clear deletes that one first.
  Clear();
  program_ = program;
}

void ShaderProgram::Use() const {
  if (program_) GL().UseProgram(program_);
}

int32_t ShaderProgram::UniformLocation(std::string_view name) {
  // Returns before the cache is touched, so a lookup made too early leaves no -1 behind for a
  // later program.
  if (!program_) return -1;
  auto it = cache_.find(name);
  if (it != cache_.end()) return it->second;
  // GL needs a NUL-terminated name, which a string_view does not promise. The copy is made on a
  // cache miss only and then becomes the key.
  std::string key(name);
  const int32_t location = GL().GetUniformLocation(program_, key.c_str());
  cache_.emplace(std::move(key), location);
  return location;
}

void ShaderProgram::Reset() { Clear(); }

void ShaderProgram::Destroy() {
  Clear();
  // clear() may keep the bucket array; swapping with an empty temporary hands it over to be freed.
  decltype(cache_)().swap(cache_);
}

void ShaderProgram::SetFloat(int32_t location, float v) const {
  // Location 0 is a valid uniform, unlike object name 0, so the test is for negative values.
  if (location >= 0) GL().Uniform1f(location, v);
}
void ShaderProgram::SetFloat(std::string_view name, float v) { SetFloat(UniformLocation(name), v); }
void ShaderProgram::SetInt(int32_t location, int32_t v) const {
  if (location >= 0) GL().Uniform1i(location, v);
}
void ShaderProgram::SetInt(std::string_view name, int32_t v) { SetInt(UniformLocation(name), v); }
void ShaderProgram::SetVec2(int32_t location, float x, float y) const {
  if (location >= 0) GL().Uniform2f(location, x, y);
}
void ShaderProgram::SetVec2(std::string_view name, float x, float y) { SetVec2(UniformLocation(name), x, y); }
void ShaderProgram::SetVec3(int32_t location, float x, float y, float z) const {
  if (location >= 0) GL().Uniform3f(location, x, y, z);
}
void ShaderProgram::SetVec3(std::string_view name, float x, float y, float z) {
  SetVec3(UniformLocation(name), x, y, z);
}
void ShaderProgram::SetVec4(int32_t location, float x, float y, float z, float w) const {
  if (location >= 0) GL().Uniform4f(location, x, y, z, w);
}
void ShaderProgram::SetVec4(std::string_view name, float x, float y, float z, float w) {
  SetVec4(UniformLocation(name), x, y, z, w);
}
void ShaderProgram::SetMat4(int32_t location, const float* m) const {
  // A null matrix leaves the uniform at its former value.
  if (location >= 0 && m) GL().UniformMatrix4fv(location, 1, GL_FALSE, m);
}
void ShaderProgram::SetMat4(std::string_view name, const float* m) { SetMat4(UniformLocation(name), m); }
// Reads 16 * count floats from m, so 4 matrices need 64. The location of an array's name is that
// of its first element.
void ShaderProgram::SetMat4Array(std::string_view name, int32_t count, const float* m) {
  const int32_t location = UniformLocation(name);
  if (location >= 0 && m && count > 0) GL().UniformMatrix4fv(location, count, GL_FALSE, m);
}

}  // namespace drev::render
