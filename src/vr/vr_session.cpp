/*
 * Owns a stereo OpenXR session on top of OpenGL, from instance creation to teardown, and runs its
 * frame loop. Init needs the GL context; CreateSwapchains comes after it, as it uses the session
 * and the sizes GetSystem stored. In a frame, BeginFrame polls events, waits, begins and locates
 * the views, BeginEye acquires and binds an eye's image, and EndFrame releases the images and
 * submits them. The flags `frame_begun_`, `colour_held_` and the pending and held marks of the eye
 * targets tie these calls together. Two versions of the head pose travel along: the raw one goes
 * back to the runtime, the recentred one is handed on by PublishLocatedViews and
 * LatchViewsForRender.
 */
#include "vr/vr_session.h"

#define XR_USE_GRAPHICS_API_OPENGL 1
#include <GL/glcorearb.h>
#include <openxr/openxr_platform.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "vr/vr_graphics_binding.h"
#include "vr/vr_math.h"

namespace drev::vr {
namespace {

constexpr int64_t kSrgb8Alpha8 = 0x8C43;  // GL_SRGB8_ALPHA8
constexpr int64_t kRgba8 = 0x8058;        // GL_RGBA8
constexpr int64_t kDepth24Stencil8 = 0x88F0;
constexpr int64_t kDepth32F = 0x8CAC;
constexpr int64_t kDepth24 = 0x81A6;

// ChooseFormats falls back to the first listed format this function rejects, so a depth format
// missing here could be taken for a colour format.
bool IsDepthFormat(int64_t f) {
  return f == kDepth24Stencil8 || f == kDepth32F || f == kDepth24 || f == 0x81A5 /* GL_DEPTH_COMPONENT16 */ ||
         f == 0x8CAD /* GL_DEPTH32F_STENCIL8 */;
}

// A null source gives an empty name; one that is too long is cut, and the result stays terminated.
void CopyName(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

// Round to nearest at the given percentage, cap at a positive maximum, round down to even,
// at least 2.
int32_t ScaledEyeSize(int32_t recommended, int32_t maximum, int32_t percent) {
  // The product is formed in 64 bits so a large size cannot overflow. 1001 at 50% gives (50050 +
  // 50) / 100 = 501, which becomes 500 below.
  int64_t size = (static_cast<int64_t>(recommended) * percent + 50) / 100;
  if (maximum > 0 && size > maximum) size = maximum;
  // Evening out after the cap keeps the result within it: a cap of 4095 yields 4094, not 4096.
  size &= ~int64_t{1};
  return static_cast<int32_t>(std::max<int64_t>(size, 2));
}

// With this GL state on, writes to an sRGB attachment are encoded by GL. It is switched off at
// each eye bind so the shader output is stored as it is, even if other code turned the state on in
// between.
void DisableEyeFramebufferSrgb() {
  const render::GLFunctions& gl = render::GL();
  static bool logged = false;
  // The state is queried before the disable below; afterwards the log would report "disabled"
  // whatever it had been.
  if (!logged) {
    logged = true;
    LogMessage(0, "[srgb] GL_FRAMEBUFFER_SRGB was %s at the first eye bind",
               gl.IsEnabled(GL_FRAMEBUFFER_SRGB) ? "ENABLED (double-encoding the eye image)" : "disabled");
  }
  gl.Disable(GL_FRAMEBUFFER_SRGB);
}

// Turns the pose about the vertical axis through the space's origin, then shifts it on the floor
// plane. Height is untouched. SetRecenter builds its offsets for exactly this order, so turning
// after shifting would break its fixed point.
XrPosef RecentredPose(const XrPosef& pose, float yaw, float ox, float oz) {
  const Vec3 p = RotateAboutVertical({pose.position.x, pose.position.y, pose.position.z}, yaw);
  const Quat q = Mul(YawQuat(yaw), {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w});
  XrPosef out;
  out.position = {p.x + ox, p.y, p.z + oz};
  out.orientation = {q.x, q.y, q.z, q.w};
  return out;
}

}  // namespace

// Calling Shutdown beforehand is fine, as it nulls the handles it destroys and skips null ones.
VrSession::~VrSession() { Shutdown(); }

// Stops at the first step that fails and leaves the handles made so far in place; Shutdown is what
// destroys them.
bool VrSession::Init() {
  if (!CreateInstance() || !GetSystem()) return false;

  // OpenXR demands this query before xrCreateSession, which otherwise refuses to create the
  // session. The version range is just logged, not compared. Extension functions have to be looked
  // up through the instance.
  PFN_xrGetOpenGLGraphicsRequirementsKHR requirements = nullptr;
  if (XR_SUCCEEDED(xrGetInstanceProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR",
                                         reinterpret_cast<PFN_xrVoidFunction*>(&requirements))) &&
      requirements) {
    XrGraphicsRequirementsOpenGLKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    if (XR_SUCCEEDED(requirements(instance, system_id, &req))) {
      LogMessage(0, "OpenXR GL requirements: %d.%d - %d.%d", static_cast<int>(XR_VERSION_MAJOR(req.minApiVersionSupported)),
                 static_cast<int>(XR_VERSION_MINOR(req.minApiVersionSupported)),
                 static_cast<int>(XR_VERSION_MAJOR(req.maxApiVersionSupported)),
                 static_cast<int>(XR_VERSION_MINOR(req.maxApiVersionSupported)));
    }
  }

  VrGraphicsBinding binding;
  if (!MakeGraphicsBinding(&binding)) return false;
  // An extension can be enabled only while the instance is created, so a missing EGL binding
  // cannot be made up for at this point.
  if (binding.kind == GlContextKind::kEgl && !egl_extension) {
    LogMessage(2, "[vr] the GL context is an EGL context and the OpenXR runtime offers no EGL binding (%s)",
               "XR_MNDX_egl_enable");
    return false;
  }
  LogMessage(0, "Creating XR session with %s binding", GlContextKindName(binding.kind));
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  // The chained binding struct tells the runtime which GL context the session shares its images
  // with.
  info.next = binding.Chain();
  info.systemId = system_id;
  XrResult r = xrCreateSession(instance, &info, &session);
  if (XR_FAILED(r)) {
    LogMessage(2, "%s failed: %d", "xrCreateSession", static_cast<int>(r));
    // A null handle makes Shutdown skip the session.
    session = XR_NULL_HANDLE;
    return false;
  }
  LogMessage(0, "XR session created");

  // STAGE has its origin on the floor. The identity pose (quaternion 0, 0, 0, 1) adds no offset of
  // its own; recentring is done in software by ApplyRecenter.
  XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  space.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  if (XR_FAILED(xrCreateReferenceSpace(session, &space, &app_space))) {
    LogMessage(1, "STAGE space not available, falling back to LOCAL (eye-level origin)");
    app_space = XR_NULL_HANDLE;
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    r = xrCreateReferenceSpace(session, &space, &app_space);
    if (XR_FAILED(r)) {
      LogMessage(2, "%s failed: %d", "xrCreateReferenceSpace(LOCAL)", static_cast<int>(r));
      app_space = XR_NULL_HANDLE;
      return false;
    }
    // From here on heights count from eye level instead of the floor, and this flag lets users of
    // the poses tell the difference.
    stage_space = false;
  }
  LogMessage(0, "Reference space created");
  LogMessage(0, "VrSession initialized successfully");
  return true;
}

// Finds out which optional extensions the runtime offers, keeps the answers in the `*_extension`
// flags for later steps, and creates the instance with those plus the mandatory OpenGL one.
bool VrSession::CreateInstance() {
  uint32_t count = 0;
  std::vector<XrExtensionProperties> props;
  if (XR_SUCCEEDED(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr)) && count > 0) {
    // OpenXR checks the type field of each array element on input, so it is filled in before the
    // second call.
    props.assign(count, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES});
    if (XR_FAILED(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, props.data()))) props.clear();
    // The second call may report fewer entries than the first. After a failure the list is already
    // empty and the minimum keeps it so.
    props.resize(std::min<size_t>(props.size(), count));
  }
  // With an empty list each optional extension counts as not offered, and creation still goes
  // ahead with OpenGL alone.
  auto offered = [&](const char* name) {
    return std::any_of(props.begin(), props.end(),
                       [&](const XrExtensionProperties& p) { return std::strcmp(p.extensionName, name) == 0; });
  };
  depth_extension = offered(XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
  refresh_rate_extension = offered(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME);
  performance_extension = offered(XR_EXT_PERFORMANCE_SETTINGS_EXTENSION_NAME);
  // The EGL binding is asked for only when the program's context is an EGL one.
  egl_extension = CurrentGlContextKind() == GlContextKind::kEgl && offered("XR_MNDX_egl_enable");

  // Naming an extension the runtime lacks makes xrCreateInstance fail, hence the checks for the
  // optional ones. OpenGL is named without a check because no session could be made without it.
  std::vector<const char*> names{XR_KHR_OPENGL_ENABLE_EXTENSION_NAME};
  if (depth_extension) {
    names.push_back(XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
    LogMessage(0, "Depth composition layer extension available");
  }
  if (refresh_rate_extension) {
    names.push_back(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME);
    LogMessage(0, "Display refresh-rate extension available (F369)");
  }
  if (performance_extension) {
    names.push_back(XR_EXT_PERFORMANCE_SETTINGS_EXTENSION_NAME);
    LogMessage(0, "KI-158: performance-settings extension available (sustained-high clocks)");
  }
  if (egl_extension) names.push_back("XR_MNDX_egl_enable");

  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  CopyName(info.applicationInfo.applicationName, sizeof info.applicationInfo.applicationName, "DREV Improved");
  info.applicationInfo.applicationVersion = 1;
  CopyName(info.applicationInfo.engineName, sizeof info.applicationInfo.engineName, "DREV Engine");
  info.applicationInfo.engineVersion = 1;
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  info.enabledExtensionCount = static_cast<uint32_t>(names.size());
  info.enabledExtensionNames = names.data();
  const XrResult r = xrCreateInstance(&info, &instance);
  if (XR_FAILED(r)) {
    LogMessage(2, "%s failed: %d", "xrCreateInstance", static_cast<int>(r));
    instance = XR_NULL_HANDLE;
    return false;
  }
  XrInstanceProperties ip{XR_TYPE_INSTANCE_PROPERTIES};
  if (XR_SUCCEEDED(xrGetInstanceProperties(instance, &ip))) {
    std::snprintf(runtime_name, sizeof runtime_name, "%.127s", ip.runtimeName);
    LogMessage(0, "OpenXR runtime: %s v%d.%d.%d", runtime_name, static_cast<int>(XR_VERSION_MAJOR(ip.runtimeVersion)),
               static_cast<int>(XR_VERSION_MINOR(ip.runtimeVersion)), static_cast<int>(XR_VERSION_PATCH(ip.runtimeVersion)));
  }
  return true;
}

// Looks up the headset and the size and sample limits from which CreateSwapchains derives the eye
// images. The name query may fail without consequence; a missing system or a view count other than
// two is an error.
bool VrSession::GetSystem() {
  XrSystemGetInfo info{XR_TYPE_SYSTEM_GET_INFO};
  info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrResult r = xrGetSystem(instance, &info, &system_id);
  if (XR_FAILED(r)) {
    LogMessage(2, "%s failed: %d", "xrGetSystem", static_cast<int>(r));
    return false;
  }
  XrSystemProperties props{XR_TYPE_SYSTEM_PROPERTIES};
  if (XR_SUCCEEDED(xrGetSystemProperties(instance, system_id, &props))) {
    std::snprintf(system_name, sizeof system_name, "%.255s", props.systemName);
    LogMessage(0, "OpenXR system: %s (vendor %u)", system_name, props.vendorId);
  }
  uint32_t count = 0;
  r = xrEnumerateViewConfigurationViews(instance, system_id, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count,
                                        nullptr);
  // The arrays for views and eyes in this class have two slots, so any other count is refused
  // here.
  if (XR_FAILED(r) || count != 2) {
    LogMessage(2, "Expected 2 views for stereo, got %u", XR_FAILED(r) ? 0u : count);
    return false;
  }
  XrViewConfigurationView views[2] = {{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
  r = xrEnumerateViewConfigurationViews(instance, system_id, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count,
                                        views);
  if (XR_FAILED(r)) {
    LogMessage(2, "%s failed: %d", "xrEnumerateViewConfigurationViews", static_cast<int>(r));
    return false;
  }
  // View 0 supplies the sizes for both eyes; view 1 is fetched but its sizes are not looked at.
  recommended_width = eye_width = static_cast<int32_t>(views[0].recommendedImageRectWidth);
  recommended_height = eye_height = static_cast<int32_t>(views[0].recommendedImageRectHeight);
  max_width = static_cast<int32_t>(views[0].maxImageRectWidth);
  max_height = static_cast<int32_t>(views[0].maxImageRectHeight);
  // A reported limit of zero is lifted to 1, so single-sampled rendering stays available.
  max_samples = static_cast<int32_t>(std::max(1u, views[0].maxSwapchainSampleCount));
  // A maximum of 4000 over a recommended 2000 logs 2.00x, meaning a render scale up to 200% fits.
  // A recommended width of zero logs 0 instead of dividing by it.
  const double headroom = recommended_width < 1 ? 0.0 : static_cast<double>(max_width) / recommended_width;
  LogMessage(0, "[vr] eye resolution: recommended %dx%d, max %dx%d (%.2fx linear headroom); swapchain samples: "
                "recommended %u, max %d",
             recommended_width, recommended_height, max_width, max_height, headroom,
             views[0].recommendedSwapchainSampleCount, max_samples);
  return true;
}

// Fails only when no colour format can be found. A depth result of 0 is valid and makes
// CreateEyeTarget use renderbuffers.
bool VrSession::ChooseFormats(int64_t* colour, int64_t* depth) {
  uint32_t count = 0;
  std::vector<int64_t> formats;
  if (XR_SUCCEEDED(xrEnumerateSwapchainFormats(session, 0, &count, nullptr)) && count > 0) {
    formats.resize(count);
    if (XR_FAILED(xrEnumerateSwapchainFormats(session, count, &count, formats.data()))) formats.clear();
    formats.resize(std::min<size_t>(formats.size(), count));
  }
  auto listed = [&](int64_t f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };

  // Unset means sRGB. A value that atoi reads as 0, which includes text that is not a number,
  // selects UNORM.
  const char* tunable = engine::GetEnvConfig("VORLEN_VR_SRGB_SWAPCHAIN");
  const bool want_srgb = !tunable || std::atoi(tunable) != 0;
  LogMessage(0, "[srgb] swapchain request: %s", want_srgb ? "SRGB (runtime re-encodes UNORM)" : "UNORM");
  // The request first, then the other of the two, then the runtime's first colour format.
  const int64_t preferred[2] = {want_srgb ? kSrgb8Alpha8 : kRgba8, want_srgb ? kRgba8 : kSrgb8Alpha8};
  *colour = 0;
  // The `!*colour` test lets the first match stand, so an earlier preference is not overwritten by
  // a later one. If sRGB is wanted but only GL_RGBA8 is listed, 0x8058 is taken and the warning
  // below is logged.
  for (int64_t f : preferred)
    if (!*colour && listed(f)) *colour = f;
  // Runtimes list formats in their own order of preference, so the first usable one is the best
  // remaining choice.
  for (int64_t f : formats)
    if (!*colour && !IsDepthFormat(f)) *colour = f;
  if (!*colour) {
    LogMessage(2, "[srgb] the OpenXR runtime lists no colour swapchain format (%u formats)", count);
    return false;
  }
  if (*colour != preferred[0])
    LogMessage(1, "[srgb] the runtime does not list %s: using 0x%llx", want_srgb ? "GL_SRGB8_ALPHA8" : "GL_RGBA8",
               static_cast<unsigned long long>(*colour));

  *depth = 0;
  // Depth with stencil wins wherever it stands in the list and ends the search. Otherwise 32-bit
  // float beats 24-bit in either order: (24, 32F) and (32F, 24) both end with 32F. Other depth
  // formats are not picked.
  if (depth_extension) {
    for (int64_t f : formats) {
      if (f == kDepth24Stencil8) {
        *depth = f;
        break;
      }
      if (f == kDepth32F) *depth = f;
      else if (f == kDepth24 && *depth != kDepth32F) *depth = f;
    }
  }
  const char* colour_name = *colour == kSrgb8Alpha8 ? "SRGB" : *colour == kRgba8 ? "RGBA8(UNORM)" : "other";
  LogMessage(0, "Swapchain color: 0x%llx (%s), depth: 0x%llx (%s)", static_cast<unsigned long long>(*colour),
             colour_name, static_cast<unsigned long long>(*depth), *depth ? "XR depth swapchain" : "renderbuffer fallback");
  return true;
}

// Sizes are derived from the recommended ones each time, so repeated scale changes do not build on
// each other. On failure, targets already made remain in `eyes` for the caller to release.
bool VrSession::CreateSwapchains() {
  eye_width = ScaledEyeSize(recommended_width, max_width, render_scale);
  eye_height = ScaledEyeSize(recommended_height, max_height, render_scale);
  // `samples` keeps the requested number and `resolved_samples` the usable one: 8 requested with a
  // limit of 4 stays 8 and resolves to 4. The inner maximum keeps the upper bound from falling
  // below the lower, which std::clamp does not allow.
  resolved_samples = std::clamp<int32_t>(samples, 1, std::max(1, max_samples));
  if (eye_width != recommended_width || eye_height != recommended_height)
    LogMessage(0, "[vr] render scale %d%%: eye %dx%d (recommended %dx%d, max %dx%d)", render_scale, eye_width,
               eye_height, recommended_width, recommended_height, max_width, max_height);
  if (resolved_samples != samples)
    LogMessage(1, "[vr] MSAA %dx is beyond the runtime's %dx: swapchains use %dx", samples, max_samples,
               resolved_samples);
  if (!ChooseFormats(&colour_format, &depth_format)) return false;
  for (int eye = 0; eye < 2; ++eye)
    if (!CreateEyeTarget(eye, colour_format, depth_format)) return false;
  // CreateEyeTarget leaves its last framebuffer bound, so the default one is restored here.
  render::GL().BindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Creates one eye's colour swapchain, a depth swapchain if a format was chosen, and a framebuffer
// for each colour image. Handles go straight into `eyes[eye]`, so ReleaseEyeTargets finds them
// even if a later step fails.
bool VrSession::CreateEyeTarget(int eye, int64_t colour, int64_t depth) {
  const render::GLFunctions& gl = render::GL();
  EyeTarget& t = eyes[eye];
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
  info.format = colour;
  info.sampleCount = static_cast<uint32_t>(resolved_samples);
  info.width = static_cast<uint32_t>(eye_width);
  info.height = static_cast<uint32_t>(eye_height);
  info.faceCount = 1;
  info.arraySize = 1;
  info.mipCount = 1;
  XrResult r = xrCreateSwapchain(session, &info, &t.colour);
  if (XR_FAILED(r)) {
    LogMessage(2, "%s failed: %d", eye == 0 ? "xrCreateSwapchain(left color)" : "xrCreateSwapchain(right color)",
               static_cast<int>(r));
    t.colour = XR_NULL_HANDLE;
    return false;
  }
  // BeginEye takes its viewport and EndFrame its image rectangle from these, so they have to
  // describe the swapchain as created.
  t.width = eye_width;
  t.height = eye_height;
  t.samples = resolved_samples;
  // Collects the GL texture names behind a swapchain. The runtime owns these textures and frees
  // them with the swapchain, so they must not be deleted with GL calls. An empty swapchain counts
  // as a failure.
  auto enumerate = [](XrSwapchain swapchain, std::vector<uint32_t>* out) {
    uint32_t n = 0;
    if (XR_FAILED(xrEnumerateSwapchainImages(swapchain, 0, &n, nullptr)) || n == 0) return false;
    std::vector<XrSwapchainImageOpenGLKHR> images(n, XrSwapchainImageOpenGLKHR{XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    if (XR_FAILED(xrEnumerateSwapchainImages(swapchain, n, &n,
                                             reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()))))
      return false;
    out->clear();
    for (uint32_t i = 0; i < n; ++i) out->push_back(images[i].image);
    return true;
  };
  // The helper reports just success or failure, so -1 stands in the log where a result code would
  // be.
  if (!enumerate(t.colour, &t.colour_textures)) {
    LogMessage(2, "%s failed: %d", "xrEnumerateSwapchainImages", -1);
    return false;
  }
  const size_t images = t.colour_textures.size();
  std::vector<uint32_t> depth_textures;
  if (depth) {
    // Only usage and format change; size and sample count carry over from the colour swapchain,
    // since attachments of one framebuffer must agree in their sample count.
    info.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    info.format = depth;
    r = xrCreateSwapchain(session, &info, &t.depth);
    // A depth swapchain that cannot be created fails the eye as a whole, unlike one whose images
    // cannot be paired, which falls back below.
    if (XR_FAILED(r)) {
      LogMessage(2, "%s failed: %d", eye == 0 ? "xrCreateSwapchain(left depth)" : "xrCreateSwapchain(right depth)",
                 static_cast<int>(r));
      t.depth = XR_NULL_HANDLE;
      return false;
    }
    // Colour image i renders with depth image i: fewer depth images than colour ones
    // cannot pair, and the renderbuffers take over.
    if (!enumerate(t.depth, &depth_textures) || depth_textures.size() < images) {
      LogMessage(1, "[vr] eye %d: %zu depth images for %zu colour images; using renderbuffers", eye,
                 depth_textures.size(), images);
      xrDestroySwapchain(t.depth);
      // The null handle is also the switch to renderbuffers: the loop below, BeginEye, EndFrame
      // and ReleaseEyeTargets all go by it or by marks set under it.
      t.depth = XR_NULL_HANDLE;
      depth_textures.clear();
    }
  }
  // The texture target has to match how the swapchain was made: more than one sample gives
  // multisample textures, which cannot be attached as GL_TEXTURE_2D.
  const GLenum texture_target = resolved_samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  t.framebuffers.assign(images, 0);
  t.depth_attachments.assign(images, 0);
  for (size_t i = 0; i < images; ++i) {
    GLuint fb = 0;
    // With a framebuffer prepared for each image, BeginEye just binds the one at the acquired
    // index and attaches nothing per frame.
    gl.GenFramebuffers(1, &fb);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture_target, t.colour_textures[i], 0);
    if (t.depth) {
      // The combined format must fill the stencil attachment too; the pure depth formats have no
      // stencil part and would leave the framebuffer incomplete there.
      const GLenum attachment = depth == kDepth24Stencil8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
      gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture_target, depth_textures[i], 0);
      t.depth_attachments[i] = depth_textures[i];
    } else {
      GLuint rb = 0;
      // glCreateRenderbuffers makes the object at once, so the storage call can use its name
      // without a bind. A name from glGenRenderbuffers would not exist as an object yet.
      gl.CreateRenderbuffers(1, &rb);
      // A sample count of 0 asks for ordinary single-sampled storage, matching the GL_TEXTURE_2D
      // colour image.
      gl.NamedRenderbufferStorageMultisample(rb, resolved_samples > 1 ? resolved_samples : 0, GL_DEPTH24_STENCIL8,
                                             eye_width, eye_height);
      gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
      // The same array holds runtime textures or our own renderbuffers; `t.depth` tells which, and
      // ReleaseEyeTargets relies on that.
      t.depth_attachments[i] = rb;
    }
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
      LogMessage(2, "FBO incomplete for eye %d image %u: 0x%x", eye, static_cast<unsigned>(i), status);
    t.framebuffers[i] = fb;
  }
  LogMessage(0, "Eye %d: %u images, %dx%d, depth=%s", eye, static_cast<unsigned>(images), eye_width, eye_height,
             t.depth ? "swapchain" : "renderbuffer");
  return true;
}

void VrSession::DestroySwapchains() {
  // Waits for the GPU to finish with the images before they are destroyed. The pointer test covers
  // GL functions that were never loaded.
  if (render::GL().Finish) render::GL().Finish();
  ReleaseEyeTargets();
}

// Frees both eyes, including half-built ones, and is harmless when there is nothing to free. The
// GL context must be current while there are GL objects to delete.
void VrSession::ReleaseEyeTargets() {
  const render::GLFunctions& gl = render::GL();
  colour_held_[0] = colour_held_[1] = false;
  image_index_[0] = image_index_[1] = 0;
  for (EyeTarget& t : eyes) {
    if (gl.DeleteFramebuffers && !t.framebuffers.empty())
      gl.DeleteFramebuffers(static_cast<GLsizei>(t.framebuffers.size()), t.framebuffers.data());
    // Without a depth swapchain the attachments are renderbuffers made here and need deleting.
    // This test has to come before `t` is reset.
    if (!t.depth && gl.DeleteRenderbuffers && !t.depth_attachments.empty())
      gl.DeleteRenderbuffers(static_cast<GLsizei>(t.depth_attachments.size()), t.depth_attachments.data());
    if (t.depth) xrDestroySwapchain(t.depth);
    if (t.colour) xrDestroySwapchain(t.colour);
    // Clearing the whole target also drops the pending, held and `released` marks, so EndFrame
    // submits no layer until both eyes have been drawn into new images.
    t = EyeTarget{};
  }
}

// Only records the wish, so it needs no GL context; RebuildSwapchains carries it out later. Of
// several requests made before that, the last one counts.
void VrSession::RequestSwapchainRebuild(int scale, int sample_count) {
  // Both numbers share one atomic word, so the reader cannot see the scale of one request with the
  // samples of another: 100% with 4 samples is 100 * 65536 + 4 = 6553604. Each must fit in 16
  // bits. The flag is raised after the word is in place.
  requested_settings_.store((static_cast<uint32_t>(scale) << 16) | (static_cast<uint32_t>(sample_count) & 0xFFFFu));
  rebuild_requested_.store(1);
}

// Call it on the GL thread while no eye image is held, since it destroys the swapchains. True
// means the targets were replaced or lost, not that the new settings took effect.
bool VrSession::RebuildSwapchains() {
  // The exchange reads and clears the flag in one step, so a request arriving from now on raises
  // it again and is seen next time.
  if (!rebuild_requested_.exchange(0)) return false;
  const uint32_t requested = requested_settings_.load();
  const int32_t new_scale = static_cast<int32_t>(requested >> 16);
  const int32_t new_samples = static_cast<int32_t>(requested & 0xFFFFu);
  // Compared with the requested sample count, not the resolved one; otherwise asking again for 8
  // on a runtime limited to 4 would rebuild each time.
  if (new_scale == render_scale && new_samples == samples) return false;
  LogMessage(0, "[vr] rebuilding swapchains: render scale %d%% -> %d%%, MSAA %dx -> %dx (was resolved to %dx)",
             render_scale, new_scale, samples, new_samples, resolved_samples);
  const int32_t old_scale = render_scale, old_samples = samples;
  DestroySwapchains();
  render_scale = new_scale;
  samples = new_samples;
  if (CreateSwapchains()) return true;
  LogMessage(2, "[vr] swapchain rebuild FAILED at scale %d%% MSAA %dx \xE2\x80\x94 restoring %d%% / %dx", new_scale,
             new_samples, old_scale, old_samples);
  // The failed attempt may have left one eye complete, so it is cleared away before the old
  // settings are tried again.
  DestroySwapchains();
  render_scale = old_scale;
  samples = old_samples;
  if (!CreateSwapchains()) {
    LogMessage(2, "[vr] restore ALSO failed \xE2\x80\x94 no swapchains; requesting session exit");
    exit_requested.store(true);
  }
  return true;
}

// Empties the event queue and turns it into flags. `running` decides whether BeginFrame makes
// frames, `visible` whether the eyes are drawn, and `exit_requested` tells the owner to stop;
// nothing is destroyed here.
void VrSession::HandleSessionEvents() {
  if (!instance) return;
  for (;;) {
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    // An empty queue returns XR_EVENT_UNAVAILABLE, which is a success code. Testing with
    // XR_SUCCEEDED would therefore loop for ever.
    if (xrPollEvent(instance, &event) != XR_SUCCESS) break;
    switch (event.type) {
      case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        LogMessage(1, "OpenXR instance loss pending");
        exit_requested.store(true);
        break;
      case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
        const auto* e = reinterpret_cast<const XrEventDataSessionStateChanged*>(&event);
        LogMessage(0, "XR session state: %d -> %d", last_state, static_cast<int>(e->state));
        last_state = static_cast<int32_t>(e->state);
        switch (e->state) {
          case XR_SESSION_STATE_READY: {
            // A session may be begun only in the READY state. If that fails, `running` stays false
            // and BeginFrame keeps idling.
            XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
            begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
            const XrResult r = xrBeginSession(session, &begin);
            if (XR_FAILED(r)) {
              LogMessage(2, "xrBeginSession failed: %d", static_cast<int>(r));
              break;
            }
            running.store(true);
            LogMessage(0, "XR session begun");
            PFN_xrPerfSettingsSetPerformanceLevelEXT perf = nullptr;
            if (performance_extension &&
                XR_SUCCEEDED(xrGetInstanceProcAddr(instance, "xrPerfSettingsSetPerformanceLevelEXT",
                                                   reinterpret_cast<PFN_xrVoidFunction*>(&perf))) &&
                perf) {
              // A request to the runtime for steady high clocks; the results are logged and
              // otherwise ignored.
              const XrResult cpu =
                  perf(session, XR_PERF_SETTINGS_DOMAIN_CPU_EXT, XR_PERF_SETTINGS_LEVEL_SUSTAINED_HIGH_EXT);
              const XrResult gpu =
                  perf(session, XR_PERF_SETTINGS_DOMAIN_GPU_EXT, XR_PERF_SETTINGS_LEVEL_SUSTAINED_HIGH_EXT);
              LogMessage(0, "KI-158: perf level SUSTAINED_HIGH requested (cpu=%d gpu=%d)", static_cast<int>(cpu),
                         static_cast<int>(gpu));
            }
            break;
          }
          case XR_SESSION_STATE_SYNCHRONIZED:
            // In this state the runtime still expects the frame loop to go on, but the user sees
            // nothing, so frames are ended without a layer.
            visible.store(false);
            break;
          case XR_SESSION_STATE_VISIBLE:
          case XR_SESSION_STATE_FOCUSED:
            // VISIBLE without focus is still shown to the user, for instance behind a system menu,
            // so it is drawn like FOCUSED.
            visible.store(true);
            break;
          case XR_SESSION_STATE_STOPPING:
            xrEndSession(session);
            running.store(false);
            visible.store(false);
            // The session takes no more frames, so the open one is forgotten and EndFrame does
            // nothing for it.
            frame_begun_ = false;
            LogMessage(0, "XR session ended");
            break;
          case XR_SESSION_STATE_LOSS_PENDING:
          case XR_SESSION_STATE_EXITING:
            exit_requested.store(true);
            break;
          default:
            break;
        }
        break;
      }
      case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: {
        const auto* e = reinterpret_cast<const XrEventDataReferenceSpaceChangePending*>(&event);
        // The event announces a change that is still to come. Poses before this time belong to the
        // old origin, so BeginFrame holds the recentring back until a frame reaches it.
        space_change_time_ = e->changeTime;
        pending_space_change_ = true;
        LogMessage(1, "[roomscale] XR reference space change pending (type=%d poseValid=%d) \xE2\x80\x94 will auto-recenter",
                   static_cast<int>(e->referenceSpaceType), static_cast<int>(e->poseValid));
        break;
      }
      case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
        interaction_profile_changed.store(true);
        break;
      default:
        break;
    }
  }
}

void VrSession::LocateViews() {
  XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // The poses are predicted for the moment the frame is displayed, so xrWaitFrame must have filled
  // `frame_state` first.
  info.displayTime = frame_state.predictedDisplayTime;
  info.space = app_space;
  XrViewState state{XR_TYPE_VIEW_STATE};
  XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
  uint32_t count = 0;
  const XrResult r = xrLocateViews(session, &info, &state, 2, &count, views);
  // The call can succeed without valid poses, so both bits are required. With orientation alone
  // the flags are 0x1, the mask gives 1 instead of 3, and the views are rejected.
  const XrViewStateFlags needed = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
  if (XR_FAILED(r) || count != 2 || (state.viewStateFlags & needed) != needed) {
    // The eyes are drawn and submitted with the last good views rather than a pose the
    // runtime does not vouch for.
    if (!locate_failing_)
      LogMessage(1, "[vr] xrLocateViews gave no usable views (result %d, %u views, flags 0x%llx) \xE2\x80\x94 keeping the last good views",
                 static_cast<int>(r), count, static_cast<unsigned long long>(state.viewStateFlags));
    locate_failing_ = true;
    return;
  }
  if (locate_failing_) LogMessage(0, "[vr] xrLocateViews usable again");
  locate_failing_ = false;
  for (int i = 0; i < 2; ++i) {
    // `raw` stays in the coordinates of `app_space` because EndFrame submits in that space.
    // `located` gets the recentring on top; submitting that one would make the compositor see a
    // head movement that never happened.
    raw[i].pose = views[i].pose;
    raw[i].fov = views[i].fov;
    located[i] = raw[i];
    ApplyRecenter(&located[i].pose);
  }
}

// True does not promise an open frame: with the session not running it also returns true, after a
// short sleep. Callers learn from `shouldRender` and BeginEye whether to draw.
bool VrSession::BeginFrame() {
  HandleSessionEvents();
  if (!running.load()) {
    // No frame: nothing is to be rendered (a stale state would let the callers draw).
    frame_state = XrFrameState{XR_TYPE_FRAME_STATE};
    // Without xrWaitFrame nothing paces the loop, so this keeps it from spinning while events are
    // awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !exit_requested.load();
  }
  frame_state = XrFrameState{XR_TYPE_FRAME_STATE};
  XrFrameWaitInfo wait{XR_TYPE_FRAME_WAIT_INFO};
  const XrResult waited = xrWaitFrame(session, &wait, &frame_state);
  // With a change due at time 5000, a frame shown at 4990 leaves it pending and one shown at 5001
  // triggers it, once.
  if (pending_space_change_ && frame_state.predictedDisplayTime >= space_change_time_) {
    pending_space_change_ = false;
    recentre_due.store(true);
  }
  if (XR_FAILED(waited)) {
    LogMessage(2, "xrWaitFrame failed: %d", static_cast<int>(waited));
    return false;
  }
  XrFrameBeginInfo begin{XR_TYPE_FRAME_BEGIN_INFO};
  const XrResult begun = xrBeginFrame(session, &begin);
  // XR_FRAME_DISCARDED is a success code, so a frame that replaces an unfinished one carries on
  // normally.
  if (XR_FAILED(begun)) {
    LogMessage(2, "xrBeginFrame failed: %d", static_cast<int>(begun));
    return false;
  }
  frame_begun_ = true;
  colour_held_[0] = colour_held_[1] = false;
  // A frame that is not to be rendered has still begun and still needs EndFrame; the views simply
  // keep their earlier values.
  if (visible.load() && frame_state.shouldRender) LocateViews();
  return true;
}

// Leaves the eye's framebuffer bound and the viewport set when it returns true; on false the
// caller must not draw this eye. Call it at most once per eye in a frame, since a colour image
// already held is not reused.
bool VrSession::BeginEye(int eye) {
  if (eye < 0 || eye > 1 || !frame_begun_ || !visible.load() || !frame_state.shouldRender) return false;
  EyeTarget& t = eyes[eye];
  // No targets exist before CreateSwapchains or after a rebuild that failed. This also keeps
  // `size() - 1` below from wrapping.
  if (t.framebuffers.empty()) return false;
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  wait.timeout = kEyeImageTimeout;
  auto timed_out = [&](const char* which) {
    // Logged once per stall, not once per frame; the mark is cleared when the eye works again.
    if (!eye_timed_out_[eye])
      LogMessage(1, "[vr] eye %d %s image not ready after %d ms \xE2\x80\x94 eye skipped", eye, which,
                 static_cast<int>(kEyeImageTimeout / 1000000));
    eye_timed_out_[eye] = true;
    return false;
  };
  // Depth first: a depth image held without a drawn colour image is released harmlessly,
  // a colour image released undrawn would be shown.
  if (t.depth && !t.depth_held) {
    // After a timeout the image stays acquired across frames. The pending mark makes the next call
    // wait for that same image instead of acquiring another.
    if (!t.depth_pending) {
      XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
      const XrResult r = xrAcquireSwapchainImage(t.depth, &acquire, &t.depth_index);
      if (XR_FAILED(r)) {
        LogMessage(2, "xrAcquireSwapchainImage(depth, eye %d) failed: %d", eye, static_cast<int>(r));
        return false;
      }
      t.depth_pending = true;
    }
    const XrResult r = xrWaitSwapchainImage(t.depth, &wait);
    // XR_TIMEOUT_EXPIRED is a success code, so it has to be caught separately; the failure test
    // below would let it through as a ready image.
    if (r == XR_TIMEOUT_EXPIRED) return timed_out("depth");
    if (XR_FAILED(r)) {
      LogMessage(2, "xrWaitSwapchainImage(depth, eye %d) failed: %d", eye, static_cast<int>(r));
      return false;
    }
    t.depth_pending = false;
    // Remembered even if the colour image then fails; EndFrame releases the depth image in that
    // case too.
    t.depth_held = true;
  }
  if (!t.colour_pending) {
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    const XrResult r = xrAcquireSwapchainImage(t.colour, &acquire, &image_index_[eye]);
    if (XR_FAILED(r)) {
      LogMessage(2, "xrAcquireSwapchainImage(color, eye %d) failed: %d", eye, static_cast<int>(r));
      return false;
    }
    t.colour_pending = true;
  }
  const XrResult r = xrWaitSwapchainImage(t.colour, &wait);
  if (r == XR_TIMEOUT_EXPIRED) return timed_out("color");
  if (XR_FAILED(r)) {
    LogMessage(2, "xrWaitSwapchainImage(color, eye %d) failed: %d", eye, static_cast<int>(r));
    return false;
  }
  if (eye_timed_out_[eye]) LogMessage(0, "[vr] eye %d images ready again", eye);
  eye_timed_out_[eye] = false;
  t.colour_pending = false;
  const uint32_t i = std::min<uint32_t>(image_index_[eye], static_cast<uint32_t>(t.framebuffers.size() - 1));
  const render::GLFunctions& gl = render::GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffers[i]);
  DisableEyeFramebufferSrgb();
  gl.Viewport(0, 0, t.width, t.height);
  // Set last, so EndFrame releases a colour image only if the caller was told to draw into it.
  colour_held_[eye] = true;
  return true;
}

// Each begun frame has to be ended, drawn or not, so xrEndFrame is reached with zero layers when
// there is nothing to show. Drawing into the eyes must be finished, as their images are released
// here.
void VrSession::EndFrame() {
  if (!frame_begun_) return;
  for (int eye = 0; eye < 2; ++eye) {
    EyeTarget& t = eyes[eye];
    XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    if (t.depth_held) {
      xrReleaseSwapchainImage(t.depth, &release);
      t.depth_held = false;
    }
    if (colour_held_[eye]) {
      xrReleaseSwapchainImage(t.colour, &release);
      colour_held_[eye] = false;
      t.released = true;
      t.submitted = raw[eye];  // the pose this image was drawn with
    }
  }
  XrCompositionLayerProjectionView views[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                               {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
  XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  const XrCompositionLayerBaseHeader* layers[1] = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)};
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  // OpenXR expects the display time that xrWaitFrame handed out for this very frame.
  end.displayTime = frame_state.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // Each view shows its eye's last released image with the pose that image was drawn with,
  // so a frame without drawing (a pause, a load) resubmits a consistent picture.
  if (visible.load() && frame_state.shouldRender && eyes[0].released && eyes[1].released) {
    for (int eye = 0; eye < 2; ++eye) {
      // If one eye timed out, its view carries its previous image and previous pose while the
      // other eye's view is new.
      views[eye].pose = eyes[eye].submitted.pose;
      views[eye].fov = eyes[eye].submitted.fov;
      views[eye].subImage.swapchain = eyes[eye].colour;
      views[eye].subImage.imageRect = {{0, 0}, {eyes[eye].width, eyes[eye].height}};
      views[eye].subImage.imageArrayIndex = 0;
    }
    // Has to be the space LocateViews used, since the submitted poses are expressed in it.
    layer.space = app_space;
    layer.viewCount = 2;
    layer.views = views;
    end.layerCount = 1;
    end.layers = layers;
  }
  const XrResult r = xrEndFrame(session, &end);
  if (XR_FAILED(r)) LogMessage(2, "xrEndFrame failed: %d", static_cast<int>(r));
  // Cleared even when xrEndFrame failed, so the same frame is not ended twice.
  frame_begun_ = false;
}

// Keeps frames going to the runtime when the normal draw loop is not running. The caller's state
// is preserved: inside a frame it ends that one and opens the next, outside it runs one complete
// frame without drawing.
void VrSession::PumpFrame() {
  if (!running.load()) return;
  if (frame_begun_) {
    EndFrame();
    BeginFrame();
  } else if (BeginFrame() && frame_begun_) {
    EndFrame();
  }
}

// Hands the recentred views from the side that runs BeginFrame to the side that renders. The lock
// keeps both eyes and their display time from the same frame.
void VrSession::PublishLocatedViews() {
  std::lock_guard<std::mutex> lock(view_mutex_);
  published[0] = located[0];
  published[1] = located[1];
  published_time = frame_state.predictedDisplayTime;
}

// The render side works on its own copy, so a publish in the middle of drawing cannot give the two
// eyes different head poses.
void VrSession::LatchViewsForRender() {
  std::lock_guard<std::mutex> lock(view_mutex_);
  latched[0] = published[0];
  latched[1] = published[1];
  latched_time = published_time;
}

// Adds a turn about the floor point (px, pz), given in already recentred coordinates, to the
// current recentring. That point itself stays where it is.
bool VrSession::SetRecenter(float delta, float px, float pz) {
  std::lock_guard<std::mutex> lock(recentre_mutex_);
  const Vec3 point{px, 0, pz};
  const Vec3 turned_point = RotateAboutVertical(point, delta);
  const Vec3 turned_offset = RotateAboutVertical({recentre_x_, 0, recentre_z_}, delta);
  // The new offset is c - R(c) + R(old offset). A half turn about (1, 0) from a zero offset gives
  // 1 - (-1) + 0 = 2, and a head at x = 1 turns to -1 and shifts back to 1. With a delta of zero
  // the offset does not change.
  recentre_x_ = px - turned_point.x + turned_offset.x;
  recentre_z_ = pz - turned_point.z + turned_offset.z;
  recentre_yaw_ += delta;
  LogMessage(0, "[F1283] stage yaw offset now %.3f rad, translation (%.2f, %.2f), click about (%.2f, %.2f)",
             recentre_yaw_, recentre_x_, recentre_z_, px, pz);
  return true;
}

// Reads all three values under one lock, so a yaw is not paired with the offset of another
// recentring.
void VrSession::GetRecenter(float* yaw, float* ox, float* oz) const {
  std::lock_guard<std::mutex> lock(recentre_mutex_);
  *yaw = recentre_yaw_;
  *ox = recentre_x_;
  *oz = recentre_z_;
}

void VrSession::ApplyRecenter(XrPosef* pose) const {
  float yaw, ox, oz;
  GetRecenter(&yaw, &ox, &oz);
  // Without recentring the pose is left bit for bit as the runtime gave it.
  if (yaw == 0.0f && ox == 0.0f && oz == 0.0f) return;
  *pose = RecentredPose(*pose, yaw, ox, oz);
}

// A wish the runtime may turn down, for example for a rate the headset lacks; that is logged and
// the session goes on.
void VrSession::SetRefreshRate(float hz) {
  if (!refresh_rate_extension || !session || !instance) return;
  PFN_xrRequestDisplayRefreshRateFB request = nullptr;
  if (XR_FAILED(xrGetInstanceProcAddr(instance, "xrRequestDisplayRefreshRateFB",
                                      reinterpret_cast<PFN_xrVoidFunction*>(&request))) ||
      !request)
    return;
  const XrResult r = request(session, hz);
  if (XR_FAILED(r)) LogMessage(1, "xrRequestDisplayRefreshRateFB(%.0f) failed: %d", hz, static_cast<int>(r));
  else LogMessage(0, "Display refresh rate set to %.0f Hz", hz);
}

// Children go before their parents: eye targets, reference space, session, instance. The
// recentring values are left alone.
void VrSession::Shutdown() {
  // Noted before the handles are cleared, so a repeated call, such as the destructor's, logs
  // nothing.
  const bool had_anything = instance || session || eyes[0].colour || eyes[1].colour;
  ReleaseEyeTargets();
  if (app_space) xrDestroySpace(app_space);
  app_space = XR_NULL_HANDLE;
  if (session) xrDestroySession(session);
  session = XR_NULL_HANDLE;
  if (instance) xrDestroyInstance(instance);
  instance = XR_NULL_HANDLE;
  running.store(false);
  visible.store(false);
  // A leftover exit request would make BeginFrame report the end at once if the object were
  // initialised again.
  exit_requested.store(false);
  frame_begun_ = false;
  if (had_anything) LogMessage(0, "VrSession shut down");
}

}  // namespace drev::vr
