#pragma once
// One OpenGL program object with a uniform-location cache. Built from a vertex and a
// fragment text, or adopting a program BuildProgramVariant linked. Setters act on the
// bound program (Use first) and ignore a location below 0, so a uniform the program
// lacks is simply not set. GL thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace drev::render {

class ShaderProgram {
 public:
  ShaderProgram() = default;
  ~ShaderProgram() = default;  // the owner calls Destroy on the GL thread
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Replaces the program by one built from the two texts (desktop preamble, no
  // multiview). False on failure: no program, LastError holds the compiler's or
  // linker's log.
  bool Build(const char* vertex_text, const char* fragment_text);
  // Deletes the current program and takes an already linked one (0 allowed).
  void Adopt(uint32_t program);
  // Binds the program; without one the bound program stays bound.
  void Use() const;
  // -1 without a program; names are asked of GL once and remembered, misses too.
  int32_t UniformLocation(std::string_view name);
  const std::string& LastError() const { return last_error_; }
  // Deletes the program; the object stays usable.
  void Reset();
  // As Reset, and gives back the cache's memory (end of life).
  void Destroy();

  uint32_t Program() const { return program_; }
  bool Valid() const { return program_ != 0; }

  void SetFloat(int32_t location, float v) const;
  void SetFloat(std::string_view name, float v);
  void SetInt(int32_t location, int32_t v) const;
  void SetInt(std::string_view name, int32_t v);
  void SetVec2(int32_t location, float x, float y) const;
  void SetVec2(std::string_view name, float x, float y);
  void SetVec3(int32_t location, float x, float y, float z) const;
  void SetVec3(std::string_view name, float x, float y, float z);
  void SetVec4(int32_t location, float x, float y, float z, float w) const;
  void SetVec4(std::string_view name, float x, float y, float z, float w);
  // The 16 floats go to GL as they are (column-major, no transpose).
  void SetMat4(int32_t location, const float* m) const;
  void SetMat4(std::string_view name, const float* m);
  void SetMat4Array(std::string_view name, int32_t count, const float* m);

 private:
  void Clear();

  uint32_t program_ = 0;
  std::string last_error_;
  // Keyed by name; heterogeneous lookup keeps per-frame setters free of allocations.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> cache_;
};

// Compiles one stage; 0 on failure with the stage's log (or "Unknown shader compile
// error") in *error. The text is used as given (no preamble).
uint32_t CompileShaderStage(uint32_t gl_stage, const char* text, std::string* error);

}  // namespace drev::render
