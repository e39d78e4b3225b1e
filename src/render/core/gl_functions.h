/*
 * Turns two macro lists of entry points into one table of function pointers; loading, counting and
 * driver marks are generated from the same lists. A load fills a temporary table and publishes it
 * only once every required pointer was found; counting wrappers then replace the counted entries,
 * and the marks, when enabled, go around those. A counted call through GL() thus passes the mark,
 * then the count, then the driver. Pointers are null until a load succeeds, so loading comes
 * before the first call. The counters stand apart from the table and carry on across a reload.
 */
#pragma once
// The one OpenGL 4.5 core function table of the program: the renderer, VR and the
// application all call GL through GL(). Entry points are looked up through SDL's GL
// lookup once a context is current. The process-wide table also counts draws, binds,
// uniform uploads and texture uploads (GLCounts), which tests and benchmarks read.
#include <GL/glcorearb.h>

#include <cstdint>

namespace drev::render {

// X(type, name, counter): counter is the GLCallCounts field the call adds to, or None.
#define DREV_GL_FUNCTIONS(X)                                                               \
  /* state and queries */                                                                  \
  X(PFNGLGETSTRINGPROC, GetString, None)                                                   \
  X(PFNGLGETSTRINGIPROC, GetStringi, None)                                                 \
  X(PFNGLGETINTEGERVPROC, GetIntegerv, None)                                               \
  X(PFNGLGETINTEGERI_VPROC, GetIntegeri_v, None)                                           \
  X(PFNGLGETINTEGER64VPROC, GetInteger64v, None)                                           \
  X(PFNGLGETFLOATVPROC, GetFloatv, None)                                                   \
  X(PFNGLGETBOOLEANVPROC, GetBooleanv, None)                                               \
  X(PFNGLGETERRORPROC, GetError, None)                                                     \
  X(PFNGLISENABLEDPROC, IsEnabled, None)                                                   \
  X(PFNGLENABLEPROC, Enable, None)                                                         \
  X(PFNGLDISABLEPROC, Disable, None)                                                       \
  X(PFNGLVIEWPORTPROC, Viewport, None)                                                     \
  X(PFNGLSCISSORPROC, Scissor, None)                                                       \
  X(PFNGLCLEARCOLORPROC, ClearColor, None)                                                 \
  X(PFNGLCLEARDEPTHPROC, ClearDepth, None)                                                 \
  X(PFNGLCLEARSTENCILPROC, ClearStencil, None)                                             \
  X(PFNGLCLEARPROC, Clear, None)                                                           \
  X(PFNGLFINISHPROC, Finish, None)                                                         \
  X(PFNGLFLUSHPROC, Flush, None)                                                           \
  X(PFNGLBLENDFUNCPROC, BlendFunc, None)                                                   \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, None)                                   \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation, None)                                           \
  X(PFNGLDEPTHFUNCPROC, DepthFunc, None)                                                   \
  X(PFNGLDEPTHMASKPROC, DepthMask, None)                                                   \
  X(PFNGLDEPTHRANGEPROC, DepthRange, None)                                                 \
  X(PFNGLCOLORMASKPROC, ColorMask, None)                                                   \
  X(PFNGLSTENCILFUNCPROC, StencilFunc, None)                                               \
  X(PFNGLSTENCILOPPROC, StencilOp, None)                                                   \
  X(PFNGLSTENCILMASKPROC, StencilMask, None)                                               \
  X(PFNGLCULLFACEPROC, CullFace, None)                                                     \
  X(PFNGLFRONTFACEPROC, FrontFace, None)                                                   \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset, None)                                           \
  X(PFNGLPOLYGONMODEPROC, PolygonMode, None)                                               \
  X(PFNGLLINEWIDTHPROC, LineWidth, None)                                                   \
  X(PFNGLPOINTSIZEPROC, PointSize, None)                                                   \
  X(PFNGLCLIPCONTROLPROC, ClipControl, None)                                               \
  X(PFNGLPIXELSTOREIPROC, PixelStorei, None)                                               \
  X(PFNGLREADBUFFERPROC, ReadBuffer, None)                                                 \
  X(PFNGLDRAWBUFFERPROC, DrawBuffer, None)                                                 \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers, None)                                               \
  X(PFNGLREADPIXELSPROC, ReadPixels, None)                                                 \
  /* textures */                                                                           \
  X(PFNGLGENTEXTURESPROC, GenTextures, None)                                               \
  X(PFNGLCREATETEXTURESPROC, CreateTextures, None)                                         \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures, None)                                         \
  X(PFNGLISTEXTUREPROC, IsTexture, None)                                                   \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, None)                                           \
  X(PFNGLBINDTEXTUREPROC, BindTexture, Binds)                                              \
  X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit, Binds)                                      \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D, TextureUploads)                                       \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D, TextureUploads)                                 \
  X(PFNGLTEXIMAGE3DPROC, TexImage3D, TextureUploads)                                       \
  X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D, TextureUploads)                                 \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D, TextureUploads)                   \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri, None)                                           \
  X(PFNGLTEXPARAMETERFPROC, TexParameterf, None)                                           \
  X(PFNGLTEXPARAMETERFVPROC, TexParameterfv, None)                                         \
  X(PFNGLTEXSTORAGE2DPROC, TexStorage2D, None)                                             \
  X(PFNGLTEXSTORAGE3DPROC, TexStorage3D, None)                                             \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap, None)                                         \
  X(PFNGLGETTEXIMAGEPROC, GetTexImage, None)                                               \
  X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv, None)                         \
  X(PFNGLGETTEXPARAMETERIVPROC, GetTexParameteriv, None)                                   \
  X(PFNGLCOPYTEXSUBIMAGE2DPROC, CopyTexSubImage2D, None)                                   \
  X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D, None)                                     \
  X(PFNGLTEXTURESTORAGE3DPROC, TextureStorage3D, None)                                     \
  X(PFNGLTEXTURESTORAGE2DMULTISAMPLEPROC, TextureStorage2DMultisample, None)               \
  X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D, TextureUploads)                         \
  X(PFNGLTEXTURESUBIMAGE3DPROC, TextureSubImage3D, TextureUploads)                         \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D, TextureUploads)     \
  X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri, None)                                   \
  X(PFNGLTEXTUREPARAMETERFPROC, TextureParameterf, None)                                   \
  X(PFNGLTEXTUREPARAMETERFVPROC, TextureParameterfv, None)                                 \
  X(PFNGLGENERATETEXTUREMIPMAPPROC, GenerateTextureMipmap, None)                           \
  X(PFNGLGETTEXTUREIMAGEPROC, GetTextureImage, None)                                       \
  X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage, None)                                 \
  X(PFNGLGETTEXTURELEVELPARAMETERIVPROC, GetTextureLevelParameteriv, None)                 \
  X(PFNGLGETTEXTUREPARAMETERIVPROC, GetTextureParameteriv, None)                           \
  X(PFNGLCOPYTEXTURESUBIMAGE2DPROC, CopyTextureSubImage2D, None)                           \
  X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData, None)                                     \
  X(PFNGLCREATESAMPLERSPROC, CreateSamplers, None)                                         \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers, None)                                         \
  X(PFNGLBINDSAMPLERPROC, BindSampler, Binds)                                              \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri, None)                                   \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf, None)                                   \
  /* buffers and vertex arrays */                                                          \
  X(PFNGLGENBUFFERSPROC, GenBuffers, None)                                                 \
  X(PFNGLCREATEBUFFERSPROC, CreateBuffers, None)                                           \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, None)                                           \
  X(PFNGLBINDBUFFERPROC, BindBuffer, Binds)                                                \
  X(PFNGLBINDBUFFERBASEPROC, BindBufferBase, Binds)                                        \
  X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange, Binds)                                      \
  X(PFNGLBUFFERDATAPROC, BufferData, None)                                                 \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData, None)                                           \
  X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData, None)                                       \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData, None)                                 \
  X(PFNGLNAMEDBUFFERSTORAGEPROC, NamedBufferStorage, None)                                 \
  X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange, None)                               \
  X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer, None)                                     \
  X(PFNGLGETNAMEDBUFFERSUBDATAPROC, GetNamedBufferSubData, None)                           \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, None)                                       \
  X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays, None)                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, None)                                 \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, Binds)                                      \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, None)                       \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, None)                     \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, None)                               \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer, None)                             \
  X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor, None)                               \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f, None)                                         \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib, None)                       \
  X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, DisableVertexArrayAttrib, None)                     \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat, None)                       \
  X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, VertexArrayAttribIFormat, None)                     \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding, None)                     \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer, None)                       \
  X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer, None)                     \
  X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, VertexArrayBindingDivisor, None)                   \
  /* draws */                                                                              \
  X(PFNGLDRAWARRAYSPROC, DrawArrays, Draws)                                                \
  X(PFNGLDRAWELEMENTSPROC, DrawElements, Draws)                                            \
  X(PFNGLDRAWRANGEELEMENTSPROC, DrawRangeElements, Draws)                                  \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced, Draws)                              \
  X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced, Draws)                          \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex, Draws)                        \
  X(PFNGLMULTIDRAWARRAYSPROC, MultiDrawArrays, Draws)                                      \
  /* shaders and programs */                                                               \
  X(PFNGLCREATESHADERPROC, CreateShader, None)                                             \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, None)                                             \
  X(PFNGLCOMPILESHADERPROC, CompileShader, None)                                           \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, None)                                               \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, None)                                     \
  X(PFNGLDELETESHADERPROC, DeleteShader, None)                                             \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, None)                                           \
  X(PFNGLATTACHSHADERPROC, AttachShader, None)                                             \
  X(PFNGLDETACHSHADERPROC, DetachShader, None)                                             \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, None)                                               \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, None)                                             \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, None)                                   \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, None)                                           \
  X(PFNGLISPROGRAMPROC, IsProgram, None)                                                   \
  X(PFNGLUSEPROGRAMPROC, UseProgram, Binds)                                                \
  X(PFNGLVALIDATEPROGRAMPROC, ValidateProgram, None)                                       \
  X(PFNGLPROGRAMPARAMETERIPROC, ProgramParameteri, None)                                   \
  X(PFNGLGETPROGRAMBINARYPROC, GetProgramBinary, None)                                     \
  X(PFNGLPROGRAMBINARYPROC, ProgramBinary, None)                                           \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, None)                                 \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation, None)                                   \
  X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex, None)                             \
  X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding, None)                               \
  X(PFNGLGETUNIFORMIVPROC, GetUniformiv, None)                                             \
  X(PFNGLGETUNIFORMFVPROC, GetUniformfv, None)                                             \
  /* uniforms */                                                                           \
  X(PFNGLUNIFORM1IPROC, Uniform1i, Uniforms)                                               \
  X(PFNGLUNIFORM1UIPROC, Uniform1ui, Uniforms)                                             \
  X(PFNGLUNIFORM1FPROC, Uniform1f, Uniforms)                                               \
  X(PFNGLUNIFORM2FPROC, Uniform2f, Uniforms)                                               \
  X(PFNGLUNIFORM3FPROC, Uniform3f, Uniforms)                                               \
  X(PFNGLUNIFORM4FPROC, Uniform4f, Uniforms)                                               \
  X(PFNGLUNIFORM1IVPROC, Uniform1iv, Uniforms)                                             \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv, Uniforms)                                             \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv, Uniforms)                                             \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv, Uniforms)                                             \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv, Uniforms)                                             \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv, Uniforms)                                 \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, Uniforms)                                 \
  X(PFNGLPROGRAMUNIFORM1IPROC, ProgramUniform1i, Uniforms)                                 \
  X(PFNGLPROGRAMUNIFORM1FPROC, ProgramUniform1f, Uniforms)                                 \
  X(PFNGLPROGRAMUNIFORM4FVPROC, ProgramUniform4fv, Uniforms)                               \
  X(PFNGLPROGRAMUNIFORMMATRIX4FVPROC, ProgramUniformMatrix4fv, Uniforms)                   \
  /* framebuffers */                                                                       \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, None)                                       \
  X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers, None)                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, None)                                 \
  X(PFNGLISFRAMEBUFFERPROC, IsFramebuffer, None)                                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, Binds)                                      \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, None)                         \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, None)                             \
  X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, FramebufferTextureLayer, None)                       \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, None)                       \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer, None)                                       \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, None)                                     \
  X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers, None)                               \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, None)                               \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, Binds)                                    \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, None)                               \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture, None)                       \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, NamedFramebufferTextureLayer, None)             \
  X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer, None)             \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC, NamedFramebufferDrawBuffer, None)                 \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers, None)               \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer, None)                 \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus, None)               \
  X(PFNGLGETNAMEDFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetNamedFramebufferAttachmentParameteriv, None)   \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer, None)                             \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv, None)                       \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi, None)                       \
  X(PFNGLINVALIDATENAMEDFRAMEBUFFERDATAPROC, InvalidateNamedFramebufferData, None)         \
  X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, NamedRenderbufferStorage, None)                     \
  X(PFNGLNAMEDRENDERBUFFERSTORAGEMULTISAMPLEPROC, NamedRenderbufferStorageMultisample, None) \
  /* queries and sync */                                                                   \
  X(PFNGLGENQUERIESPROC, GenQueries, None)                                                 \
  X(PFNGLCREATEQUERIESPROC, CreateQueries, None)                                           \
  X(PFNGLDELETEQUERIESPROC, DeleteQueries, None)                                           \
  X(PFNGLBEGINQUERYPROC, BeginQuery, None)                                                 \
  X(PFNGLENDQUERYPROC, EndQuery, None)                                                     \
  X(PFNGLQUERYCOUNTERPROC, QueryCounter, None)                                             \
  X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv, None)                                     \
  X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv, None)                                   \
  X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v, None)                               \
  X(PFNGLFENCESYNCPROC, FenceSync, None)                                                   \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync, None)                                         \
  X(PFNGLDELETESYNCPROC, DeleteSync, None)                                                 \
  /* debug output (KHR_debug is core in 4.3) */                                            \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, DebugMessageCallback, None)                             \
  X(PFNGLDEBUGMESSAGECONTROLPROC, DebugMessageControl, None)                               \
  X(PFNGLOBJECTLABELPROC, ObjectLabel, None)                                               \
  X(PFNGLPUSHDEBUGGROUPPROC, PushDebugGroup, None)                                         \
  X(PFNGLPOPDEBUGGROUPPROC, PopDebugGroup, None)

// Extension entry points: null when the context does not offer them.
typedef void(APIENTRYP DrevPFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC)(GLenum target, GLenum attachment,
                                                                   GLuint texture, GLint level,
                                                                   GLint base_view_index, GLsizei num_views);
// The third column here is the extension to look for, not a counter: the counting wrappers are
// built from the required list alone, so calls to these entry points add to no count.
// LoadGLFunctionsFromSDL compares the name with the context's extension list as a whole string, so
// a context listing only a longer name that starts the same way does not match. Without a match
// the pointer stays null and the load still succeeds, and the driver marks skip it. Callers
// therefore have to test the pointer before each use, for instance
// GL().FramebufferTextureMultiviewOVR.
#define DREV_GL_OPTIONAL_FUNCTIONS(X) \
  X(DrevPFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC, FramebufferTextureMultiviewOVR, "GL_OVR_multiview")

// A plain struct of pointers, copied by assignment. The loader relies on that to publish a
// finished table in one step, and MarkDriverCalls to keep the entries as they were before it wraps
// them. A copy is a snapshot: wrappers installed later, or another load, do not show in it. The
// wrappers are templates on a pointer to member such as &GLFunctions::Clear, so each entry point
// gets a wrapper function of its own, even where two share the same signature. A table filled
// directly by LoadGLFunctions holds the bare pointers from the lookup, and calls through it are
// not counted.
struct GLFunctions {
// The trailing dots swallow the third column, which is a counter word in one list and an extension
// string in the other, so one macro serves both. X(PFNGLCLEARPROC, Clear, None) becomes the member
// PFNGLCLEARPROC Clear = nullptr, and the loader later asks for "gl" + "Clear", that is glClear.
// The name column must therefore be the exact GL name without its prefix. The type must belong to
// the same function: the loader casts whatever the lookup returns to it, so the compiler cannot
// notice a type that belongs to another entry point.
#define DREV_GL_MEMBER(type, name, ...) type name = nullptr;
  // Both lists expand into the same struct, so a name that appears twice, in one list or across
  // the two, fails to compile as a duplicate member. List order decides which entry point a failed
  // load reports, since only the first missing one is named. A new line in the required list makes
  // that function a condition for starting: a context without it makes the whole load return
  // false. Its counter word is pasted onto DREV_GL_COUNT_, so it has to be None, Draws, Binds,
  // Uniforms or TextureUploads; another word does not compile.
  DREV_GL_FUNCTIONS(DREV_GL_MEMBER)
  DREV_GL_OPTIONAL_FUNCTIONS(DREV_GL_MEMBER)
#undef DREV_GL_MEMBER
};

using GLProcLookup = void* (*)(const char* name);

// Fills `out` through `lookup` ("gl" + name). False, naming the first missing entry point
// in *missing when given, when any required one cannot be found; `out` is then left as it
// was. Optional entry points stay null here.
bool LoadGLFunctions(GLProcLookup lookup, GLFunctions* out, const char** missing = nullptr);
// The process-wide table, loaded through SDL_GL_GetProcAddress with a context current,
// with the optional entry points the context offers.
// With the allocation accounting on, it marks the calls as below.
bool LoadGLFunctionsFromSDL(const char** missing = nullptr);
// Wraps every entry point of the process-wide table so that what is allocated during a
// call counts as the driver's (llvmpipe's shader compiles run inside our GL calls). Once
// per loaded table; a later load replaces it.
void MarkDriverCalls();
// Returns a reference to one static table, so the reference stays valid for the whole program and
// shows later loads and marks. A single function pointer copied out of it does not: it goes on
// calling the entry it was taken from. There is no null check here, so a call before the first
// successful load goes through a null pointer. A failed load leaves the previous table in place. A
// test that overwrites a counted entry through MutableGLForTest also removes its counting wrapper,
// and the replacement then has to do any counting itself.
const GLFunctions& GL();

// What the process-wide table has counted since the last reset. Counting costs one
// relaxed store per counted call; the counters may be read from any thread.
struct GLCallCounts {
  // Counts calls, not primitives or instances: one DrawArraysInstanced of 100 instances adds 1,
  // and so does one MultiDrawArrays that covers 8 ranges. The wrapper adds to the counter before
  // it calls the driver, so a draw that GL rejects with an error, or one with a vertex count of
  // zero, is counted like the rest. A draw entry point added to the list has to carry Draws in its
  // counter column, otherwise its calls work but stay out of this number.
  uint64_t draws = 0;
  // Counts bind calls, not changes of state: binding the same texture twice adds 2, and binding 0
  // to unbind adds 1 as well. Renderbuffer binds are included. Calls that attach one object to
  // another without binding it are listed as None and add nothing, such as
  // VertexArrayVertexBuffer, VertexArrayElementBuffer and NamedFramebufferTexture; neither does
  // ActiveTexture, which only selects a unit. Code that moves from the bind-to-edit calls to the
  // direct state access ones therefore lowers this number even when it draws exactly the same
  // thing.
  uint64_t binds = 0;            // textures, samplers, buffers, vertex arrays, programs, framebuffers
  // One per call, whatever the amount of data: a UniformMatrix4fv that sends 10 matrices adds 1,
  // while ten calls with one matrix each add 10. A call with location -1 is ignored by GL but
  // still counted, because the wrapper counts before the driver sees the arguments. Lookups such
  // as GetUniformLocation add nothing, and neither does UniformBlockBinding. Data that reaches a
  // uniform block through BufferSubData or NamedBufferSubData is not seen here either, so moving
  // uniforms into a block makes this number fall although bytes are still uploaded.
  uint64_t uniforms = 0;         // glUniform* and glProgramUniform* calls
  // Counts calls, not bytes or texels. Filling four mip levels with TextureStorage2D and then four
  // TextureSubImage2D calls adds 4, since the storage call is listed as None; uploading level 0
  // and calling GenerateTextureMipmap adds only 1. One TextureSubImage3D that covers several
  // layers adds 1. TexImage2D with a null data pointer and no unpack buffer bound merely
  // allocates, yet it is counted, because the wrapper does not look at its arguments. Copies
  // between textures, such as CopyImageSubData, add nothing.
  uint64_t texture_uploads = 0;  // glTex(Sub)Image*, glTextureSubImage*, compressed forms
};
// Returns a copy, so the usual way to measure a stretch of code is to take the difference of two
// results: draws at 120 before and 127 after means 7 draw calls. On the GL thread the values cover
// exactly the counted calls made so far. From another thread the four counters are loaded one
// after the other, so the result need not match a single moment: draws may date from before a
// frame's last calls and binds from after them. Each value alone is still a whole number that was
// really stored.
GLCallCounts GLCounts();
// Belongs on the GL thread. A wrapper counts with a separate load and store instead of an atomic
// increment, so a reset from another thread can be lost in between: the wrapper loads 500, the
// reset stores 0, the wrapper stores 501. The counters are shared by the whole process, so a reset
// also upsets whoever is measuring by difference: a start value of 120 followed by a reset and 7
// draws gives 7 - 120, which wraps to a huge unsigned number. Loading a table does not reset the
// counters, so a test that needs to start from zero calls this itself.
void ResetGLCounts();

// Tests only: the process-wide table, to stand in for a driver answer.
GLFunctions& MutableGLForTest();

}  // namespace drev::render
