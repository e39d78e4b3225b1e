/*
 * Assembles the final GLSL text of one shader stage and asks the current GL context about
 * multiview support. The assembly depends on its arguments alone, while the queries need a current
 * context and keep what they learned in two file-level variables until the test reset.
 */
#include "render/core/shader_preamble.h"

#include <cstring>

#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::render {
namespace {

enum class Tri { kUnknown, kNo, kYes };
Tri g_multiview2 = Tri::kUnknown;
bool g_report_written = false;

// Compares whole names, so GL_OVR_multiview does not match an entry GL_OVR_multiview2. The count
// stays 0 if the query writes nothing, which gives false.
bool ContextListsExtension(const char* name) {
  const GLFunctions& gl = GL();
  GLint count = 0;
  gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

// The result goes to a %s in the log line, which must not get a null pointer.
const char* GLText(GLenum name) {
  const char* s = reinterpret_cast<const char*>(GL().GetString(name));
  return s ? s : "";
}

}  // namespace

std::string PreprocessShaderSource(const char* text, ShaderDialect dialect, ShaderStage stage, bool multiview,
                                   const std::string& defines) {
  if (!text) return {};
  // The match is at the very first character; a text with a blank line or comment before its
  // version line counts as having none.
  if (std::strncmp(text, "#version", 8) == 0) return text;
  std::string out = dialect == ShaderDialect::kEs ? "#version 320 es\n" : "#version 410 core\n";
  if (multiview) {
    // GLSL wants extension lines before any other code, so they precede the layout, the precision
    // lines and the text.
    out += "#extension GL_OVR_multiview : require\n";
    out += "#extension GL_OVR_multiview2 : require\n";
    // A vertex-stage declaration only.
    if (stage == ShaderStage::kVertex) out += "layout(num_views = 2) in;\n";
    out += "#define MULTIVIEW 1\n";
  }
  if (dialect == ShaderDialect::kEs) {
    out += "precision highp float;\n";
    out += "precision highp int;\n";
    out += "precision highp sampler2D;\n";
    out += "precision highp sampler2DArray;\n";
    out += "precision highp samplerCube;\n";
  }
  // Must end in a newline, or its last line would run into the first line of the text.
  out += defines;
  out += text;
  return out;
}

bool HasMultiview2() {
  // kUnknown keeps "not asked yet" apart from "no", so a negative answer is remembered too.
  if (g_multiview2 == Tri::kUnknown)
    g_multiview2 = ContextListsExtension("GL_OVR_multiview2") ? Tri::kYes : Tri::kNo;
  return g_multiview2 == Tri::kYes;
}

void ProbeMultiview(bool multiview) {
  // A call without multiview returns before the flag is set and so does not use up the single
  // report.
  if (!multiview || g_report_written) return;
  g_report_written = true;
  const GLFunctions& gl = GL();
  const bool mv = ContextListsExtension("GL_OVR_multiview");
  const bool mv2 = ContextListsExtension("GL_OVR_multiview2");
  GLint max_views = 0;
  // The enum exists only with the extension; asking without it is an error for nothing.
  if (mv) {
    gl.GetIntegerv(0x9631 /* GL_MAX_VIEWS_OVR */, &max_views);
    // A context that still refuses it leaves an error pending: read it and count 0.
    while (gl.GetError() != GL_NO_ERROR) max_views = 0;
  }
  LogMessage(2, "[shader] multiview capability: GL_OVR_multiview=%d GL_OVR_multiview2=%d GL_MAX_VIEWS_OVR=%d (%s / %s)",
             mv ? 1 : 0, mv2 ? 1 : 0, max_views, GLText(GL_VENDOR), GLText(GL_RENDERER));
}

void ResetMultiviewStateForTest() {
  g_multiview2 = Tri::kUnknown;
  g_report_written = false;
}

}  // namespace drev::render
