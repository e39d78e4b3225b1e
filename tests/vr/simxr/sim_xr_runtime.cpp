// A simulated OpenXR runtime: a head-mounted display with two views, controllers driven
// by a test through the control object, swapchains of GL textures made in the caller's
// context and a capture of every submitted projection layer. Loaded by the OpenXR loader
// through its runtime negotiation; everything else is reached through xrGetInstanceProcAddr.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <X11/Xlib.h>
#include <GL/glx.h>
#include <EGL/egl.h>
// These three must stand before openxr_platform.h, which declares the OpenGL, Xlib and EGL
// structures used below only for the platforms and graphics APIs switched on here.
#define XR_USE_GRAPHICS_API_OPENGL 1
#define XR_USE_PLATFORM_XLIB 1
#define XR_USE_PLATFORM_EGL 1
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "support/vr/sim_xr_control.h"
#include "control_script.h"
#include "sim_xr_profiles.h"

// C linkage and default visibility let the two functions at the end of the file be looked up by
// their plain names in the built library, even when other symbols are hidden.
#define SIMXR_EXPORT extern "C" __attribute__((visibility("default")))

// The loader's negotiation records (the loader's interface, not part of openxr.h).
enum SimLoaderStructs {
  // The negotiation at the end of the file compares the structType of the loader's two records
  // with these values and refuses on a mismatch.
  kLoaderInfo = 1,
  kRuntimeRequest = 3,
};
// The loader fills this record and the runtime only reads it. Field order and types must match the
// loader's own declaration, because the negotiation compares structSize with the sizeof of this
// struct.
struct XrNegotiateLoaderInfo {
  int structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion, maxInterfaceVersion;
  XrVersion minApiVersion, maxApiVersion;
};
// The loader fills the first three fields, which are checked; the runtime fills the last three,
// and through getInstanceProcAddr the loader then reaches all the other functions.
struct XrNegotiateRuntimeRequest {
  int structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

namespace simxr {
namespace {

// --- pose maths ------------------------------------------------------------------------
struct Q {
  // The default is the identity rotation, so a default pose is the identity too. The stage space
  // and a space without an offset rely on that.
  float x = 0, y = 0, z = 0, w = 1;
};
struct V {
  float x = 0, y = 0, z = 0;
};
// A rigid pose that first turns a point by q and then moves it by p. Poses here are kept in stage
// metres unless they are an offset within another pose.
struct P {
  Q q;
  V p;
};
// The Hamilton product: turning by the result is the same as turning by b first and by a
// afterwards, so the order of the arguments matters.
Q Mul(const Q& a, const Q& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// This is the inverse only for a unit quaternion, which is why the functions that create spaces
// refuse other orientations with UnitQuat.
Q Conj(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }
// Computes q v q* with the vector as a quaternion whose w is 0, and drops the w of the result.
V Rot(const Q& q, const V& v) {
  const Q r = Mul(Mul(q, Q{v.x, v.y, v.z, 0}), Conj(q));
  return {r.x, r.y, r.z};
}
// With a at (1, 0, 0) turned a quarter about +y and b one metre ahead at (0, 0, -1), b's offset
// turns into (-1, 0, 0) and the result lies at (0, 0, 0).
P Compose(const P& a, const P& b) {  // a then b in a's frame
  const V r = Rot(a.q, b.p);
  return {Mul(a.q, b.q), {a.p.x + r.x, a.p.y + r.y, a.p.z + r.z}};
}
// Composed in front of a, this gives the identity. LocateSpace and LocateViews use it to turn a
// stage pose into one seen from a base space.
P Inverse(const P& a) {
  const Q c = Conj(a.q);
  const V r = Rot(c, a.p);
  return {c, {-r.x, -r.y, -r.z}};
}
P FromXr(const XrPosef& p) { return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w}, {p.position.x, p.position.y, p.position.z}}; }
XrPosef ToXr(const P& p) {
  XrPosef r;
  r.orientation = {p.q.x, p.q.y, p.q.z, p.q.w};
  r.position = {p.p.x, p.p.y, p.p.z};
  return r;
}
P FromPose(const Pose& p) { return {{p.qx, p.qy, p.qz, p.qw}, {p.px, p.py, p.pz}}; }
Pose ToPose(const XrPosef& p) {
  return {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w, p.position.x, p.position.y, p.position.z};
}
bool UnitQuat(const XrQuaternionf& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return std::fabs(n - 1.0f) < 1e-3f;
}

// --- objects -----------------------------------------------------------------------------
struct Instance {
  // Set by the graphics requirements call; CreateSession refuses with
  // XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING until then.
  bool gl_requirements_called = false;
  // What the application enabled when it created the instance. The entry table at the end reads
  // some of these to decide whether a function resolves, and CreateSession reads the OpenGL and
  // EGL ones.
  bool ext_opengl = false, ext_depth = false, ext_refresh = false, ext_perf = false, ext_egl = false;
};
struct Action;
struct ActionSet {
  uint64_t instance = 0;
  std::string name;
  // Once set, CreateAction adds no more actions to the set and no bindings may be suggested for
  // its actions.
  bool attached = false;
  // Handles into the runtime's action table, in order of creation. DestroyActionSet removes those
  // actions along with the set, and DestroyAction takes its own handle out of this list.
  std::vector<uint64_t> actions;
};
// One component that an action reads on one hand, 0 for left and 1 for right. The component
// pointer leads into the static profile table and is not owned.
struct Binding {
  int hand;
  const Component* component;
};
// An action with its suggested bindings and the state taken at the last xrSyncActions. The state
// queries read these fields and not the live inputs, so a value holds still between two syncs, as
// OpenXR asks.
struct Action {
  uint64_t set = 0;
  std::string name;
  XrActionType type{};
  std::vector<XrPath> subaction_paths;
  std::map<std::string, std::vector<Binding>> bindings;  // profile -> bindings
  // Synced state per hand.
  float value[2] = {0, 0}, x[2] = {0, 0}, y[2] = {0, 0};
  // True when the session was focused at the last sync and the current profile binds the action on
  // that hand. An inactive hand is left out of the queries.
  bool active[2] = {false, false};
  bool changed[2] = {false, false};
  // The display time last predicted when the value changed, or the clock's time when no frame had
  // been waited for yet.
  XrTime change_time[2] = {0, 0};
};
// Either a reference space or an action space, told apart by is_action: ref counts only for the
// first, action and hand only for the second. The offset is the pose given at creation and is
// composed behind the base pose at each locate.
struct Space {
  uint64_t session = 0;
  XrReferenceSpaceType ref = XR_REFERENCE_SPACE_TYPE_STAGE;
  bool is_action = false;
  uint64_t action = 0;
  int hand = 0;
  P offset;
};
struct SwapImage {
  GLuint texture = 0;
};
// The images acquired and not yet released, in acquire order: a ring over room made with the
// swapchain, so that frame after frame of acquires and releases allocates nothing (a deque
// made a block of its own every 128 acquires, inside the program's frame).
class AcquiredImages {
 public:
  // Called once, on a fresh ring, because the positions are not set back here. At least one slot
  // is made, since the size is the divisor in push_back and pop_front.
  void MakeRoom(size_t images) { slots_.assign(std::max<size_t>(images, 1), 0); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  uint32_t front() const { return slots_[first_]; }
  // Never past the room: the caller acquires at most as many images as the swapchain has.
  void push_back(uint32_t image) { slots_[(first_ + count_++) % slots_.size()] = image; }
  // The caller checks for an empty ring first. With three slots, popping at slot 2 moves the front
  // round to slot 0.
  void pop_front() {
    first_ = (first_ + 1) % slots_.size();
    --count_;
  }

 private:
  // One slot from the start, so the modulo has a divisor other than 0 even before MakeRoom.
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(1, 0);
  size_t first_ = 0, count_ = 0;
};

// The path of an image is acquire, wait, release, submit. Acquire takes next and adds it to the
// ring, wait marks the front, release moves the front into last_released, and EndFrame reads that
// image back.
struct Swapchain {
  uint64_t session = 0;
  SwapchainRecord record;
  std::vector<SwapImage> images;
  AcquiredImages acquired;
  // The index that the next acquire hands out; it goes round all the images in turn.
  uint32_t next = 0;
  // Whether the oldest acquired image has been waited for. A second wait is refused while it is
  // set, a release while it is not, and the release clears it for the image behind.
  bool waited_front = false;
  // The image a submitted layer shows; -1 until the first release, and a layer that names such a
  // swapchain is refused.
  int32_t last_released = -1;
  GLenum target = GL_TEXTURE_2D;
};
// A session moves on two tracks: state follows the events the application has polled, running
// follows xrBeginSession and xrEndSession. Frame calls look at running, begin and end of a session
// look at both.
struct Session {
  uint64_t instance = 0;
  // Changed in PollEvent when a state event is handed out, not when it is queued, so the runtime
  // judges calls by the state that the application can know.
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  bool running = false;
  bool exit_requested = false;
  // Raised by WaitFrame and lowered by BeginFrame, which refuses a begin without a wait before it.
  int frames_waited_not_begun = 0;
  bool frame_begun = false;
  // Action sets are attached once per session: when this list is no longer empty, another attach
  // is refused.
  std::vector<uint64_t> attached_sets;
};

using PerfList = std::vector<std::pair<int, int>>;
using CallMap = std::map<std::string, int>;

// Holds the whole state of the simulated headset: the tables of objects behind the handles, the
// scripted tracking and input, and the recordings. The OpenXR functions below work on it from the
// program's side, the Control methods from the test's side, and both take the same mutex, since
// they may run on different threads.
class Runtime final : public Control {
 public:
  // The member initialisers have run by now, so a SIMXR_* variable replaces a default. A later
  // Reset puts the configuration passed to it in the place of these settings.
  Runtime() { ApplyEnvironment(); }

  std::recursive_mutex mutex;
  // The _any kind is needed because the mutex is recursive; std::condition_variable waits on a
  // plain std::mutex only.
  std::condition_variable_any wake;
  Config config;
  // Raised before use, so the first handle is 0x5101. All kinds of objects share the counter, so a
  // handle of one kind is not found in the table of another.
  uint64_t next_handle = 0x5100;
  std::unordered_map<uint64_t, Instance> instances;
  std::unordered_map<uint64_t, Session> sessions;
  std::unordered_map<uint64_t, Space> spaces;
  std::unordered_map<uint64_t, Swapchain> swapchains;
  std::unordered_map<uint64_t, ActionSet> action_sets;
  std::unordered_map<uint64_t, Action> actions;
  // A path's id is its index plus 1, which keeps 0 free for XR_NULL_PATH. Entries are not removed,
  // so an id once given stays good.
  std::vector<std::string> paths;
  std::unordered_map<std::string, XrPath> path_ids;
  // Waits here until the application polls; the events are handed out one by one, oldest first.
  std::deque<XrEventDataBuffer> events;
  std::deque<XrSessionState> pending_states;  // the states of the queued events, in order
  // Set when the application polls the instance loss event. From then on WaitFrame and BeginFrame
  // answer XR_ERROR_INSTANCE_LOST, until a new instance is created.
  bool instance_lost = false;

  // Scripted tracking and input.
  P head{{0, 0, 0, 1}, {0, 1.6f, 0}};
  // Metres between the eyes; LocateViews puts each of them half of this to its side of the head.
  float ipd = 0.064f;
  // Angles in radians in the order left, right, up, down: a quarter of pi is 45 degrees, so the
  // view is 90 degrees wide and high.
  XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
  XrViewStateFlags view_flags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                                XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  // The number of coming xrLocateViews calls that fail with the result below; each failure takes
  // one off.
  int locate_fail_count = 0;
  XrResult locate_fail_result = XR_ERROR_RUNTIME_FAILURE;
  // Stage poses by hand (0 left, 1 right) and kind (0 grip, 1 aim). The flags beside them use the
  // same indices.
  P hand_pose[2][2];
  XrSpaceLocationFlags hand_flags[2][2] = {};
  // Looked up by the component's path text without making a key (std::less<>).
  std::map<std::string, std::pair<float, float>, std::less<>> inputs[2];
  std::string input_key;  // "input/<component>" built in kept storage
  // "trigger/value" is stored under "input/trigger/value", the same text as the component's path
  // in the profile table, which ReadComponent looks up.
  void SetInputValue(int hand, const std::string& component, float x, float y) {
    input_key.assign("input/").append(component);
    // Looked up before inserting, so only the first value of a component makes a map node; later
    // ones overwrite it in place.
    auto it = inputs[hand].find(input_key);
    if (it == inputs[hand].end()) it = inputs[hand].emplace(input_key, std::pair<float, float>{}).first;
    it->second = {x, y};
  }
  int sync_fail_count = 0;
  XrResult sync_fail_result = XR_ERROR_RUNTIME_FAILURE;
  // The profile of the simulated controllers. Of all the bindings an application suggests, only
  // those for this profile are read.
  std::string device_profile;
  ImageWait image_wait = ImageWait::kReady;
  bool unstick = false;

  // Frame timing.
  XrDuration period = 11111111;
  // Counts the frames waited for, while frames_ended counts those accepted by EndFrame; the two
  // differ while a frame is under way. The script and the press variable go by the ended ones.
  uint64_t frame_index = 0;
  // The display time given out by the last WaitFrame, 0 before the first. A controller located for
  // exactly this time can count as the frame's latch.
  XrTime last_predicted = 0;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  // The clock starts at 1000 seconds in nanoseconds, so its times are positive from the first
  // moment; the calls that take a time refuse 0 and less.
  static constexpr XrTime kTimeBase = 1000000000000LL;

  // Recordings.
  std::vector<CapturedFrame> captures;
  // Storage handed on from frames the record let go (their view lists, whole images) and the
  // read-back buffer of frames kept without their image, so steady frames allocate nothing.
  std::vector<std::vector<CapturedView>> spare_views;
  std::vector<std::vector<uint8_t>> spare_images;
  std::vector<uint8_t> readback;
  // The record of frames is halved when it holds this many, so a long run keeps between 512 and
  // 1024 of them.
  static constexpr size_t kCapturesKept = 1024;
  // Gives an empty view list with room already made. EndFrame hands the lists of dropped frames
  // back, 512 at a time, so the stock made at the first frame lasts for the run.
  std::vector<CapturedView> TakeViews() {
    if (spare_views.empty()) {
      // Once, at the first frame: the lists every frame of the record will use.
      spare_views.resize(kCapturesKept + 1);
      for (std::vector<CapturedView>& v : spare_views) v.reserve(config.view_count);
      captures.reserve(kCapturesKept);
      frame_timings.reserve(2 * kCapturesKept);
    }
    // With 1024 frames recorded, the frame being built needs the extra list; EndFrame then drops
    // the oldest 512 and their lists come back before the next frame asks.
    std::vector<CapturedView> views = std::move(spare_views.back());
    spare_views.pop_back();
    views.clear();
    return views;
  }
  // Gives back the storage of an image that EndFrame let go, or an empty vector when there is
  // none. The bytes are old, so the caller sets the size and overwrites them.
  std::vector<uint8_t> TakeImage() {
    if (spare_images.empty()) return {};
    std::vector<uint8_t> image = std::move(spare_images.back());
    spare_images.pop_back();
    return image;
  }
  std::vector<HapticRecord> haptics;
  std::vector<float> refresh_requests;
  std::vector<std::pair<int, int>> perf_requests;
  std::vector<BindingSuggestion> suggestions;
  std::map<std::string, int, std::less<>> calls;
  int timed_out_waits = 0;
  std::vector<FrameTiming> frame_timings;
  // Taken when WaitFrame returns, after its sleep. It is the start of the wait-to-end time, and a
  // latch counts for the frame only if it comes later.
  XrTime last_wait_return = 0;
  XrTime last_latch = 0;  // a controller located for the pending frame's display time
  // The thread that began the pending frame: only its locates count as the frame's latch, so
  // a simulation thread reading the controllers while a render thread owns the frame does
  // not hide the render thread's late locate.
  std::thread::id frame_thread;
  // Process runs (configured by SIMXR_* variables): a loss-pending state after so many
  // ended frames, and a summary written at instance destruction.
  int loss_after_frames = 0;
  // SIMXR_PRESS "hand,component,first,last": the component reads 1 while the ended frames
  // count from first to last, else 0 (a button or trigger pressed and released).
  struct Press {
    // -1 means that no press was asked for, and SyncActions then leaves the inputs alone.
    int hand = -1;
    std::string component;
    uint64_t first = 0, last = 0;
  } press;
  std::string report_path;
  // Ended frames whose eye images are still to be written beside the report (the script's
  // "keep").
  uint32_t keep_frames = 0;
  // The script's "time on": the first timed record of frame_timings (-1: not timing).
  long long timed_from = -1;
  // The script's "hold on": no frame starts until its "hold off".
  bool holding = false;
  // SIMXR_SCRIPT: the control script (control_script.h), read at every xrWaitFrame.
  std::unique_ptr<ControlScriptFile> script_file;
  // Keeps the unfinished last line and the line count between two polls of the script file, so it
  // lives as long as the file does.
  ControlScriptReader script_reader;
  // The lines read and not yet run: script_queue[script_next...]. Kept with its storage, so
  // a steady run makes no allocation for the lines it reads.
  std::vector<ScriptCommand> script_queue;
  // Index of the first line that has not run. The lines before it stay in the vector until
  // RunScript clears or trims it.
  size_t script_next = 0;
  std::vector<ScriptCommand> script_commands;
  std::vector<ScriptProblem> script_problems;
  // The base for "@+n" lines; it stays 0 until a line has run.
  uint64_t script_last_frame = 0;  // the frame the last script line ran in
  uint64_t frames_ended = 0, layers_submitted = 0;
  // The application's GL programs still alive in its context when its session ended (-1:
  // no context was current then, or no session ended).
  int programs_at_session_end = -1;
  // The middle pixel of the left and right view of the last submitted projection layer, red in the
  // lowest byte; the report prints both.
  uint32_t last_centre[2] = {0, 0};

  // Paced runs: wait-to-end times, display periods missed and the controller latch's lead
  // over the display time, over the frames after the first 30.
  void WriteTimingSummary(FILE* f) const {
    // Without sleeping, the times say nothing about pacing. The limit of 40 leaves at least 10
    // frames once the first 30 are passed over.
    if (config.no_sleep || frame_timings.size() < 40) return;
    std::vector<double> submit, lead;
    int64_t missed = 0, periods = 0;
    for (size_t i = 30; i < frame_timings.size(); ++i) {
      const FrameTiming& t = frame_timings[i];
      submit.push_back(static_cast<double>(t.end_called - t.wait_returned) / 1e6);
      // A latch of 0 means that no controller was located for that frame, so it adds no lead
      // instead of a huge one.
      if (t.latch_called) lead.push_back(static_cast<double>(t.display_time - t.latch_called) / 1e6);
      // The distance of two display times in whole periods, rounded by adding half a period. With
      // a period of 11111111 ns, a distance of 22222222 gives 27777777 / 11111111 = 2: two periods
      // passed and one was missed.
      const int64_t step = (t.display_time - frame_timings[i - 1].display_time + period / 2) / period;
      periods += step > 1 ? step : 1;
      missed += step > 1 ? step - 1 : 0;
    }
    // Takes its list by value, as it sorts it. The value sits at index n * q rounded down: for 11
    // values and q = 0.5 that is index 5, the sixth smallest. An empty list gives -1, which no
    // measured duration would be mistaken for.
    auto pct = [](std::vector<double> v, double q) {
      if (v.empty()) return -1.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * q))];
    };
    std::fprintf(f, "timed_frames=%zu\nwait_to_end_p50_ms=%.3f\nwait_to_end_p95_ms=%.3f\nmissed_fraction=%.4f\n"
                    "latch_lead_p50_ms=%.3f\nlatch_lead_p95_ms=%.3f\nperiod_ms=%.3f\n",
                 submit.size(), pct(submit, 0.5), pct(submit, 0.95),
                 periods ? static_cast<double>(missed) / static_cast<double>(periods) : 0.0, pct(lead, 0.5),
                 pct(lead, 0.95), static_cast<double>(period) / 1e6);
  }

  // The script's timed frames (from "time on" to now) summarised on standard error; an "off"
  // without an "on" says so.
  void WriteTimedWindow() {
    // The start may also lie beyond the record if the record was emptied meanwhile; an equal size
    // is allowed and means that no frame has ended since "time on".
    if (timed_from < 0 || static_cast<size_t>(timed_from) > frame_timings.size()) {
      std::fprintf(stderr, "[simxr] timed 0 frames: no \"time on\" before\n");
      timed_from = -1;
      return;
    }
    std::vector<double> work, between;
    for (size_t i = static_cast<size_t>(timed_from); i < frame_timings.size(); ++i) {
      const FrameTiming& t = frame_timings[i];
      work.push_back(static_cast<double>(t.end_called - t.wait_returned) / 1e6);
      // The interval of the first timed frame is measured from the frame before it, although that
      // one is not timed itself. Only the very first record has no predecessor, and then there is
      // one interval fewer than there are frames.
      if (i > 0) between.push_back(static_cast<double>(t.end_called - frame_timings[i - 1].end_called) / 1e6);
    }
    auto pct = [](std::vector<double> v, double q) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * q))];
    };
    std::fprintf(stderr, "[simxr] timed %zu frames: wait-to-end p50 %.3f ms, p95 %.3f ms; end to end p50 %.3f ms\n",
                 work.size(), pct(work, 0.5), pct(work, 0.95), pct(between, 0.5));
    // Back to not timing, so a second "time off" reports that nothing was begun.
    timed_from = -1;
  }

  // Written when the instance is destroyed, as key=value lines that a test can read once the
  // process has ended. Opening with "w" replaces the report of an earlier instance in the same
  // process.
  void WriteReport() const {
    if (report_path.empty()) return;
    if (FILE* f = std::fopen(report_path.c_str(), "w")) {
      std::fprintf(f, "frames_ended=%llu\nlayers_submitted=%llu\nleft_centre=0x%08x\nright_centre=0x%08x\n",
                   static_cast<unsigned long long>(frames_ended), static_cast<unsigned long long>(layers_submitted),
                   last_centre[0], last_centre[1]);
      std::fprintf(f, "gl_programs_at_session_end=%d\n", programs_at_session_end);
      WriteTimingSummary(f);
      // Every haptic pulse asked for, in order: the hand's path, amplitude and seconds.
      for (const HapticRecord& h : haptics)
        std::fprintf(f, "haptic=%s %.3f %.3f\n", h.hand.c_str(), h.amplitude, static_cast<double>(h.duration) / 1e9);
      std::fclose(f);
    }
    // The last submitted eye images beside the report, as binary PPM (top row first).
    for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
      // Older frames have given their pixels away and frames without a projection layer have none,
      // so the search goes back from the newest to the first that still holds an image.
      if (!it->projection || it->views.empty() || it->views[0].rgba.empty()) continue;
      WriteEyes(*it, report_path);
      break;
    }
  }

  // A frame's first two eye images as binary PPM (top row first): <prefix>.eye<v>.ppm.
  static void WriteEyes(const CapturedFrame& frame, const std::string& prefix) {
    for (size_t v = 0; v < frame.views.size() && v < 2; ++v) {
      const CapturedView& view = frame.views[v];
      // The pixels are missing when capturing is switched off or the image is a depth image; a
      // view like that writes no file.
      if (view.rgba.size() < static_cast<size_t>(view.width) * view.height * 4) continue;
      const std::string path = prefix + ".eye" + std::to_string(v) + ".ppm";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", view.width, view.height);
        // OpenGL returns the lowest row first and PPM wants the highest first, so the rows are
        // walked downwards. Of the four bytes of a pixel three are written, because P6 has no
        // alpha.
        for (int y = view.height - 1; y >= 0; --y)
          for (int x = 0; x < view.width; ++x) std::fwrite(&view.rgba[(static_cast<size_t>(y) * view.width + x) * 4], 1, 3, f);
        std::fclose(f);
      }
    }
  }

  // Takes the script's new lines and applies those whose frame has come, in file order; with
  // `inputs_only` it stops at the first line that is not an input.
  void RunScript(bool inputs_only = false) {
    // Called by WaitFrame for lines of all kinds and by SyncActions for input lines only. New
    // lines go to the end of the queue, and the queue is then run from its front until a line must
    // wait.
    if (!script_file) return;
    script_commands.clear();
    script_problems.clear();
    script_file->Poll(script_reader, &script_commands, &script_problems);
    for (const ScriptProblem& p : script_problems)
      std::fprintf(stderr, "[simxr] script line %d: %s\n", p.line, p.message.c_str());
    // When all the lines have run the vector is emptied but keeps its storage. Otherwise the lines
    // already run are cut off once 256 of them have gathered, which bounds the memory without
    // moving the rest at each call.
    if (script_next == script_queue.size()) {
      script_queue.clear();
      script_next = 0;
    } else if (script_next >= 256) {  // a long wait with lines piling up behind it
      script_queue.erase(script_queue.begin(), script_queue.begin() + static_cast<std::ptrdiff_t>(script_next));
      script_next = 0;
    }
    for (ScriptCommand& c : script_commands) script_queue.push_back(std::move(c));
    while (script_next < script_queue.size()) {
      ScriptCommand& c = script_queue[script_next];
      // Worked out only at the front of the queue, because the frame in which the line before it
      // ran is unknown until then. If that was frame 120, "@+30" becomes frame 150. Clearing the
      // flag keeps the sum from being made again at the next call while the line waits.
      if (c.relative) {
        // Counted from the frame the line before it ran in, now that it has.
        c.wait_frame += script_last_frame;
        c.relative = false;
      }
      // Stops instead of skipping: a line behind a waiting one waits as well, which keeps the
      // file's order.
      if (c.wait_frame > frames_ended || (inputs_only && c.target != ScriptTarget::kInput)) break;
      switch (c.target) {
        case ScriptTarget::kHead: head = FromPose(c.pose); break;
        case ScriptTarget::kGrip: hand_pose[c.hand][0] = FromPose(c.pose); break;
        case ScriptTarget::kAim: hand_pose[c.hand][1] = FromPose(c.pose); break;
        case ScriptTarget::kHand: hand_pose[c.hand][0] = hand_pose[c.hand][1] = FromPose(c.pose); break;
        case ScriptTarget::kInput: SetInputValue(c.hand, c.component, c.x, c.y); break;
        case ScriptTarget::kKeep: keep_frames = c.frames; break;
        case ScriptTarget::kTime:
          // The index that the next ended frame's record will get, so the frame under way is the
          // first one timed.
          if (c.on) timed_from = static_cast<long long>(frame_timings.size());
          else WriteTimedWindow();
          break;
        case ScriptTarget::kHold:
          // Said only on a change, so a repeated "hold on" adds no second message.
          if (c.on != holding) std::fprintf(stderr, c.on ? "[simxr] frames held\n" : "[simxr] frames go on\n");
          holding = c.on;
          break;
        case ScriptTarget::kMark:
          std::fprintf(stderr, "[simxr] frame %llu: mark %s\n", static_cast<unsigned long long>(frames_ended),
                       c.text.c_str());
          break;
      }
      // Each line that has run is confirmed with its frame and line number, so a test can wait for
      // this text in the log.
      std::fprintf(stderr, "[simxr] frame %llu: script line %d\n", static_cast<unsigned long long>(frames_ended), c.line);
      script_last_frame = frames_ended;
      ++script_next;
    }
  }

  uint64_t NewHandle() { return ++next_handle; }
  // The lookup with a string_view makes no key, so only the first call of a function allocates.
  // The counts let a test check which OpenXR calls a program made.
  void Count(const char* name) {
    auto it = calls.find(std::string_view(name));
    if (it == calls.end()) it = calls.emplace(name, 0).first;
    ++it->second;
  }

  // Reads the settings of a process that a test starts and cannot reach through the control
  // object. An unset variable leaves the default, apart from the profile, which is then set to the
  // touch controllers.
  void ApplyEnvironment() {
    auto env = [](const char* n) { return std::getenv(n); };
    if (const char* v = env("SIMXR_EYE_WIDTH")) config.recommended_width = std::atoi(v);
    if (const char* v = env("SIMXR_EYE_HEIGHT")) config.recommended_height = std::atoi(v);
    if (const char* v = env("SIMXR_VIEW_COUNT")) config.view_count = static_cast<uint32_t>(std::atoi(v));
    if (const char* v = env("SIMXR_FAIL_SWAPCHAINS")) config.fail_swapchains = v[0] == '1';
    if (const char* v = env("SIMXR_FAIL_SWAPCHAIN_WIDER_THAN")) config.fail_swapchain_wider_than = std::atoi(v);
    if (const char* v = env("SIMXR_NO_STAGE")) config.stage_space = v[0] != '1';
    config.no_sleep = env("SIMXR_NO_SLEEP") && env("SIMXR_NO_SLEEP")[0] == '1';
    if (const char* v = env("SIMXR_LOSS_AFTER_FRAMES")) loss_after_frames = std::atoi(v);
    if (const char* v = env("SIMXR_PRESS")) {
      int hand = -1;
      char component[64] = {};
      unsigned long long first = 0, last = 0;
      // All four parts must be read or the press is ignored. "1,trigger/value,100,110" holds the
      // right trigger down while the count of ended frames runs from 100 to 110, both included.
      // The 63 in the format leaves room for the terminator.
      if (std::sscanf(v, "%d,%63[^,],%llu,%llu", &hand, component, &first, &last) == 4 && hand >= 0 && hand <= 1)
        press = {hand, std::string("input/") + component, first, last};
    }
    if (const char* v = env("SIMXR_REPORT")) report_path = v;
    // A variable that is set but empty counts as unset, so no file is polled.
    if (const char* v = env("SIMXR_SCRIPT"); v && *v) script_file = std::make_unique<ControlScriptFile>(v);
    // The controllers' profile: the named one, else the touch controllers.
    if (const char* v = env("SIMXR_PROFILE")) device_profile = v;
    else device_profile = "/interaction_profiles/oculus/touch_controller";
    if (const char* v = env("SIMXR_IPD")) ipd = static_cast<float>(std::atof(v));
    if (const char* v = env("SIMXR_CAPTURE")) config.capture_pixels = v[0] != '0';
    // Both controllers start fully tracked, 0.2 m to either side, 1.1 m up and 0.3 m in front, as
    // forward is -z.
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 2; ++k) {
        hand_pose[h][k] = {{0, 0, 0, 1}, {h == 0 ? -0.2f : 0.2f, 1.1f, -0.3f}};
        hand_flags[h][k] = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                           XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
      }
    // SIMXR_HANDS: "lx,ly,lz,rx,ry,rz", both controllers' grip and aim positions (stage metres).
    if (const char* v = env("SIMXR_HANDS")) {
      float p[6];
      // Either all six numbers are read or the default places stay, so a bad value does not move
      // one hand alone.
      if (std::sscanf(v, "%f,%f,%f,%f,%f,%f", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) == 6)
        for (int h = 0; h < 2; ++h)
          for (int k = 0; k < 2; ++k) hand_pose[h][k].p = {p[h * 3], p[h * 3 + 1], p[h * 3 + 2]};
    }
    // Nanoseconds per frame, with the fraction dropped: 90 Hz gives 11111111. This comes last
    // because it needs the final configuration.
    period = static_cast<XrDuration>(1e9 / config.refresh_hz);
  }

  // --- Control -------------------------------------------------------------------------
  void Reset(const Config& c) override {
    // Puts scripted state and recordings back to their defaults for the next test. The tables of
    // live objects and the interned paths stay, so handles that a program still holds remain
    // known.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Must come before the period is worked out below, which uses the new refresh rate.
    config = c;
    events.clear();
    pending_states.clear();
    instance_lost = false;
    head = {{0, 0, 0, 1}, {0, 1.6f, 0}};
    ipd = 0.064f;
    fov = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
    view_flags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                 XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
    locate_fail_count = sync_fail_count = 0;
    for (auto& m : inputs) m.clear();
    device_profile = "/interaction_profiles/oculus/touch_controller";
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 2; ++k) {
        hand_pose[h][k] = {{0, 0, 0, 1}, {h == 0 ? -0.2f : 0.2f, 1.1f, -0.3f}};
        hand_flags[h][k] = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                           XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
      }
    image_wait = ImageWait::kReady;
    // Without this, a wait made to hang after the reset would find the flag of an earlier Unstick
    // and return at once.
    unstick = false;
    period = static_cast<XrDuration>(1e9 / config.refresh_hz);
    frame_index = 0;
    keep_frames = 0;
    timed_from = -1;
    holding = false;
    last_predicted = 0;
    epoch = std::chrono::steady_clock::now();
    captures.clear();
    haptics.clear();
    refresh_requests.clear();
    perf_requests.clear();
    suggestions.clear();
    calls.clear();
    swapchain_history.clear();
    timed_out_waits = 0;
    frame_timings.clear();
    last_wait_return = 0;
    last_latch = 0;
    // A default id belongs to no running thread, so no locate counts as a latch until a frame has
    // begun.
    frame_thread = std::thread::id();
  }
  Config& Settings() override { return config; }

  // Steady nanoseconds since the epoch on top of the base, so changes of the system clock do not
  // disturb the pacing.
  XrTime NowTime() const {
    return kTimeBase + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch).count();
  }
  // CreateSession allows one session at a time, so the first entry is the only one; 0 stands for
  // none.
  uint64_t LiveSession() const { return sessions.empty() ? 0 : sessions.begin()->first; }

  // Queues the change only. Session::state moves when PollEvent hands the event out, so several
  // states can be queued in a row and the application passes through them one by one.
  void PushStateEvent(XrSessionState state) {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    // The event structures share the front of XrEventDataBuffer and are no larger, so the buffer
    // is filled in through the specific type and queued as plain bytes.
    auto* e = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    e->next = nullptr;
    e->session = reinterpret_cast<XrSession>(LiveSession());
    e->state = state;
    e->time = NowTime();
    events.push_back(buffer);
  }
  void QueueSessionState(XrSessionState state) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Without a session there is nobody to tell, and the request is dropped.
    if (LiveSession()) PushStateEvent(state);
  }
  // Needs no session, since the loss concerns the instance. The loss time lies one frame period
  // ahead, and the instance counts as lost once the event has been polled.
  void QueueInstanceLoss() override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto* e = reinterpret_cast<XrEventDataInstanceLossPending*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING;
    e->next = nullptr;
    e->lossTime = NowTime() + period;
    events.push_back(buffer);
  }
  void QueueReferenceSpaceChange(XrReferenceSpaceType type, XrTime change_time, bool pose_valid) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!LiveSession()) return;
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto* e = reinterpret_cast<XrEventDataReferenceSpaceChangePending*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING;
    e->next = nullptr;
    e->session = reinterpret_cast<XrSession>(LiveSession());
    e->referenceSpaceType = type;
    e->changeTime = change_time;
    e->poseValid = pose_valid ? XR_TRUE : XR_FALSE;
    // The identity: the space keeps its origin, and only the announcement of a change is
    // simulated.
    e->poseInPreviousSpace = ToXr(P{});
    events.push_back(buffer);
  }
  void PushProfileEvent() {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto* e = reinterpret_cast<XrEventDataInteractionProfileChanged*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
    e->next = nullptr;
    e->session = reinterpret_cast<XrSession>(LiveSession());
    events.push_back(buffer);
  }
  bool Attached() const {
    for (const auto& [id, s] : sessions)
      if (!s.attached_sets.empty()) return true;
    return false;
  }
  void SetInteractionProfile(const std::string& profile) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Setting the same profile again is no change and must not send an event.
    if (profile == device_profile) return;
    device_profile = profile;
    // Before action sets are attached no event is sent here; attaching them queues one itself.
    if (LiveSession() && Attached()) PushProfileEvent();
  }
  XrSessionState SessionState() const override {
    // The getters are const and the mutex is not declared mutable, hence the cast. It locks the
    // same mutex as everything else.
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(mutex));
    return sessions.empty() ? XR_SESSION_STATE_UNKNOWN : sessions.begin()->second.state;
  }
  void SetHeadPose(const Pose& pose) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    head = FromPose(pose);
  }
  void SetIpd(float metres) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ipd = metres;
  }
  void SetFov(const XrFovf& f) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    fov = f;
  }
  void SetViewStateFlags(XrViewStateFlags flags) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    view_flags = flags;
  }
  void FailLocateViews(int count, XrResult result) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    locate_fail_count = count;
    locate_fail_result = result;
  }
  void SetHandPose(int hand, int kind, const Pose& pose, XrSpaceLocationFlags flags) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Indices outside the two-by-two table are ignored, as they would write past the arrays.
    if (hand < 0 || hand > 1 || kind < 0 || kind > 1) return;
    hand_pose[hand][kind] = FromPose(pose);
    hand_flags[hand][kind] = flags;
  }
  void SetInput(int hand, const std::string& component, float x, float y) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (hand < 0 || hand > 1) return;
    SetInputValue(hand, component, x, y);
  }
  void FailSyncActions(int count, XrResult result) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    sync_fail_count = count;
    sync_fail_result = result;
  }
  void SetImageWait(ImageWait mode) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    image_wait = mode;
    // Clears the flag of an earlier Unstick, so that a mode set to kNeverReady really blocks
    // again.
    unstick = false;
  }
  // The flag frees the threads that wait right now, as their condition tests it, and the mode lets
  // later waits return at once. Both change under the mutex before the notify, so no waiter can
  // miss them.
  void Unstick() override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    unstick = true;
    image_wait = ImageWait::kReady;
    wake.notify_all();
  }
// Makes a getter that returns a copy taken under the lock, so a test reads a steady picture while
// the program runs on. A macro argument must not hold a bare comma, which is why the pair list
// goes by the alias PerfList.
#define SIMXR_GETTER(type, name, member)                                                  \
  type name() const override {                                                           \
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(mutex)); \
    return member;                                                                       \
  }
  SIMXR_GETTER(std::vector<CapturedFrame>, Captures, captures)
  SIMXR_GETTER(std::vector<HapticRecord>, Haptics, haptics)
  SIMXR_GETTER(std::vector<float>, RefreshRequests, refresh_requests)
  SIMXR_GETTER(PerfList, PerformanceRequests, perf_requests)
  SIMXR_GETTER(std::vector<BindingSuggestion>, Suggestions, suggestions)
  CallMap Calls() const override {
    // The stored map has another comparator and so another type; it is copied entry by entry into
    // the type the interface returns.
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(mutex));
    return CallMap(calls.begin(), calls.end());
  }
  SIMXR_GETTER(uint64_t, FramesWaited, frame_index)
  SIMXR_GETTER(XrDuration, FramePeriod, period)
  SIMXR_GETTER(int, TimedOutImageWaits, timed_out_waits)
  SIMXR_GETTER(std::vector<FrameTiming>, FrameTimings, frame_timings)
#undef SIMXR_GETTER
  std::vector<SwapchainRecord> Swapchains() const override {
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(mutex));
    return swapchain_history;
  }
  // Every swapchain made, destroyed ones included. DestroySwapchain marks the entry instead of
  // removing it, so a test can still see the size and format that were asked for.
  std::vector<SwapchainRecord> swapchain_history;

  // Input value of one hand's component for an action's kind.
  void ReadComponent(int hand, const Component& c, XrActionType type, float* value, float* x, float* y) const {
    // An input that was not set yet reads as 0. The caller passes in zeroed outputs and calls this
    // for each binding of the hand, so the results of several bindings add up in them.
    const auto it = inputs[hand].find(c.path);
    const float vx = it == inputs[hand].end() ? 0.0f : it->second.first;
    const float vy = it == inputs[hand].end() ? 0.0f : it->second.second;
    switch (type) {
      // Several components on one boolean action are joined by taking the larger value, so any of
      // them presses it. An analogue component counts as pressed from 0.5 on: a trigger at 0.6
      // gives 1, at 0.4 gives 0.
      case XR_ACTION_TYPE_BOOLEAN_INPUT:
        *value = std::max(*value, c.kind == kB ? (vx != 0.0f ? 1.0f : 0.0f) : (vx >= 0.5f ? 1.0f : 0.0f));
        break;
      // A button bound to a float action gives 0 or 1, an analogue component its own value, and
      // the largest of the bindings wins.
      case XR_ACTION_TYPE_FLOAT_INPUT:
        *value = std::max(*value, c.kind == kB ? (vx != 0.0f ? 1.0f : 0.0f) : vx);
        break;
      // Here nothing is joined: when a hand has two sticks bound to the action, the later binding
      // replaces the earlier one.
      case XR_ACTION_TYPE_VECTOR2F_INPUT:
        *x = vx;
        *y = vy;
        break;
      // Pose and vibration actions carry no value; for them SyncActions only notes that they are
      // active.
      default:
        break;
    }
  }
};

// The one runtime object, made at whichever first use comes earlier, a call of the loader or a
// test asking for the control object.
Runtime& RT() {
  static Runtime* runtime = new Runtime();  // lives for the process: the loader may unload late
  return *runtime;
}

// Holds the runtime's mutex until the end of the enclosing block. The OpenXR functions take it
// before they touch a table, as the find functions below do not lock.
#define LOCK() std::lock_guard<std::recursive_mutex> lock_(RT().mutex)

// OpenXR handles are pointer types on 64-bit platforms. This and ToHandle turn them into table
// keys and back; they are not the address of anything and must not be followed.
template <typename T>
uint64_t H(T handle) {
  return reinterpret_cast<uint64_t>(handle);
}
template <typename T>
T ToHandle(uint64_t id) {
  return reinterpret_cast<T>(id);
}

// The two-call idiom.
template <typename T, typename Fill>
XrResult TwoCall(uint32_t capacity, uint32_t* count_out, T* out, uint32_t count, Fill fill) {
  // The needed count is written even when the call then fails. For 3 items a capacity of 0 gives
  // the count 3 and success, a capacity of 2 gives the count 3 and XR_ERROR_SIZE_INSUFFICIENT with
  // nothing copied.
  if (!count_out) return XR_ERROR_VALIDATION_FAILURE;
  *count_out = count;
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < count || !out) return XR_ERROR_SIZE_INSUFFICIENT;
  for (uint32_t i = 0; i < count; ++i) fill(i, out[i]);
  return XR_SUCCESS;
}

// The two-call idiom for text, where the count includes the terminator: "abc" needs a capacity of
// 4.
XrResult CopyString(const std::string& s, uint32_t capacity, uint32_t* count_out, char* buffer) {
  if (!count_out) return XR_ERROR_VALIDATION_FAILURE;
  *count_out = static_cast<uint32_t>(s.size() + 1);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < s.size() + 1 || !buffer) return XR_ERROR_SIZE_INSUFFICIENT;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return XR_SUCCESS;
}

// Null for an unknown handle. The pointer is good while the caller holds the lock and the entry is
// not erased.
Instance* FindInstance(XrInstance h) {
  auto it = RT().instances.find(H(h));
  return it == RT().instances.end() ? nullptr : &it->second;
}
Session* FindSession(XrSession h) {
  auto it = RT().sessions.find(H(h));
  return it == RT().sessions.end() ? nullptr : &it->second;
}

// The member pointer names the switch in Config that offers the extension, so a test can take one
// away and see how the program copes.
struct ExtensionName {
  const char* name;
  uint32_t version;
  bool Config::*enabled;
};
const ExtensionName kExtensions[] = {
    {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, 10, &Config::ext_opengl},
    {XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME, 6, &Config::ext_depth},
    {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, 1, &Config::ext_refresh_rate},
    {XR_EXT_PERFORMANCE_SETTINGS_EXTENSION_NAME, 3, &Config::ext_performance},
    {XR_MNDX_EGL_ENABLE_EXTENSION_NAME, 1, &Config::ext_egl},
};

// Accepts "/user/hand/left" and refuses "/", "/user/", "//user" and "/User". The length is counted
// without the terminator, for which XR_MAX_PATH_LENGTH must leave room.
bool ValidPathString(const char* s) {
  if (!s || s[0] != '/') return false;
  const size_t n = std::strlen(s);
  if (n < 2 || n >= XR_MAX_PATH_LENGTH || s[n - 1] == '/') return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '/' && i > 0 && s[i - 1] == '/') return false;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}
// The rule for names of actions and action sets: the same characters as in a path, but without the
// slash, and at least one of them.
bool ValidName(const char* s) {
  if (!s || !*s) return false;
  for (const char* p = s; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
  }
  return true;
}
// Valid until the next path is interned.
const std::string& PathText(XrPath p) {
  static const std::string none;
  // A null path or an id beyond the table gets the shared default text instead of an error, so the
  // callers need no check of their own.
  if (p == XR_NULL_PATH || p > RT().paths.size()) return none;
  return RT().paths[p - 1];
}
// The same text gives the same id each time, so paths can be compared by their numbers. The id is
// the table's size after the push, which makes the first one 1.
XrPath InternPath(const std::string& s) {
  auto it = RT().path_ids.find(s);
  if (it != RT().path_ids.end()) return it->second;
  RT().paths.push_back(s);
  const XrPath id = RT().paths.size();
  RT().path_ids[s] = id;
  return id;
}
// Only the two hands are known as subaction paths. The result -1 is what the callers turn into
// XR_ERROR_PATH_UNSUPPORTED.
int HandOfPath(XrPath p) {
  const std::string& s = PathText(p);
  if (s == "/user/hand/left") return 0;
  if (s == "/user/hand/right") return 1;
  return -1;
}

// --- instance ------------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL EnumerateApiLayerProperties(uint32_t capacity, uint32_t* count, XrApiLayerProperties*) {
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = 0;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count,
                                                                   XrExtensionProperties* props) {
  LOCK();
  RT().Count("xrEnumerateInstanceExtensionProperties");
  if (layer && *layer) return XR_ERROR_API_LAYER_NOT_PRESENT;
  // Gathered anew at each call, so a change of the configuration shows at the next enumeration.
  std::vector<const ExtensionName*> offered;
  for (const ExtensionName& e : kExtensions)
    if (RT().config.*(e.enabled)) offered.push_back(&e);
  return TwoCall(capacity, count, props, static_cast<uint32_t>(offered.size()),
                 [&](uint32_t i, XrExtensionProperties& p) {
                   std::snprintf(p.extensionName, sizeof p.extensionName, "%s", offered[i]->name);
                   p.extensionVersion = offered[i]->version;
                 });
}

// Checks the request and its extensions first and stores the instance last, so a refused call
// leaves nothing behind. One instance can exist at a time.
XRAPI_ATTR XrResult XRAPI_CALL CreateInstance(const XrInstanceCreateInfo* info, XrInstance* out) {
  LOCK();
  RT().Count("xrCreateInstance");
  if (!info || !out || info->type != XR_TYPE_INSTANCE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (XR_VERSION_MAJOR(info->applicationInfo.apiVersion) != 1) return XR_ERROR_API_VERSION_UNSUPPORTED;
  if (info->applicationInfo.applicationName[0] == 0) return XR_ERROR_NAME_INVALID;
  if (!RT().instances.empty()) return XR_ERROR_LIMIT_REACHED;
  Instance inst;
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const char* name = info->enabledExtensionNames[i];
    if (std::strcmp(name, XR_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0) continue;  // the loader's own
    bool found = false;
    for (const ExtensionName& e : kExtensions) {
      // An extension that the configuration switched off is treated like an unknown one, just as
      // it is missing from the enumeration.
      if (std::strcmp(name, e.name) == 0 && RT().config.*(e.enabled)) {
        found = true;
        // Comparing the member pointers tells which extension was found; the flag it sets later
        // opens that extension's functions or bindings.
        if (e.enabled == &Config::ext_opengl) inst.ext_opengl = true;
        if (e.enabled == &Config::ext_depth) inst.ext_depth = true;
        if (e.enabled == &Config::ext_refresh_rate) inst.ext_refresh = true;
        if (e.enabled == &Config::ext_performance) inst.ext_perf = true;
        if (e.enabled == &Config::ext_egl) inst.ext_egl = true;
      }
    }
    if (!found) return XR_ERROR_EXTENSION_NOT_PRESENT;
  }
  const uint64_t id = RT().NewHandle();
  RT().instances[id] = inst;
  RT().instance_lost = false;
  *out = ToHandle<XrInstance>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
  LOCK();
  RT().Count("xrDestroyInstance");
  if (!RT().instances.erase(H(instance))) return XR_ERROR_HANDLE_INVALID;
  RT().events.clear();
  // This is the only place that writes the report, so a program must destroy its instance for the
  // report to appear.
  RT().WriteReport();
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProperties(XrInstance instance, XrInstanceProperties* props) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!props) return XR_ERROR_VALIDATION_FAILURE;
  props->runtimeVersion = XR_MAKE_VERSION(1, 2, 3);
  std::snprintf(props->runtimeName, sizeof props->runtimeName, "%s", "VorLen Simulated Headset");
  return XR_SUCCESS;
}

// Hands out the oldest event and applies it to the runtime at that moment: a state event moves its
// session, a loss event marks the instance as lost. A program that does not poll therefore stays
// in its old state, and xrBeginSession goes on failing.
XRAPI_ATTR XrResult XRAPI_CALL PollEvent(XrInstance instance, XrEventDataBuffer* buffer) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
  Runtime& rt = RT();
  if (rt.events.empty()) return XR_EVENT_UNAVAILABLE;
  XrEventDataBuffer e = rt.events.front();
  rt.events.pop_front();
  std::memcpy(buffer, &e, sizeof e);
  if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
    const auto* s = reinterpret_cast<const XrEventDataSessionStateChanged*>(&e);
    // The session may have been destroyed since the event was queued, so the lookup can come back
    // empty.
    if (Session* session = FindSession(s->session)) session->state = s->state;
  } else if (e.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
    rt.instance_lost = true;
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL ResultToString(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
// The reflection header lists every result code, and this macro makes one case of each, so the
// names need no table kept by hand. The default written behind the list falls through to the text
// for unknown values.
#define SIMXR_RESULT_CASE(name, val) \
  case name:                         \
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", #name); \
    return XR_SUCCESS;
  switch (value) {
    XR_LIST_ENUM_XrResult(SIMXR_RESULT_CASE) default : break;
  }
#undef SIMXR_RESULT_CASE
  // The sign separates failures from successes: -5000 would read XR_UNKNOWN_FAILURE_-5000 if no
  // code had that value.
  std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%s_%d", value < 0 ? "FAILURE" : "SUCCESS",
                static_cast<int>(value));
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL StructureTypeToString(XrInstance, XrStructureType value,
                                                      char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
#define SIMXR_TYPE_CASE(name, val) \
  case name:                       \
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", #name); \
    return XR_SUCCESS;
  switch (value) {
    XR_LIST_ENUM_XrStructureType(SIMXR_TYPE_CASE) default : break;
  }
#undef SIMXR_TYPE_CASE
  std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

// --- system ------------------------------------------------------------------------------
constexpr XrSystemId kSystemId = 1;

XRAPI_ATTR XrResult XRAPI_CALL GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* id) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !id) return XR_ERROR_VALIDATION_FAILURE;
  // Only a head-mounted display is simulated; a handheld form factor is refused.
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  *id = kSystemId;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetSystemProperties(XrInstance instance, XrSystemId id, XrSystemProperties* props) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (!props) return XR_ERROR_VALIDATION_FAILURE;
  props->systemId = kSystemId;
  props->vendorId = 0x5356;
  std::snprintf(props->systemName, sizeof props->systemName, "%s", "Simulated HMD");
  props->graphicsProperties.maxSwapchainImageWidth = static_cast<uint32_t>(RT().config.max_width);
  props->graphicsProperties.maxSwapchainImageHeight = static_cast<uint32_t>(RT().config.max_height);
  props->graphicsProperties.maxLayerCount = XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
  props->trackingProperties.orientationTracking = XR_TRUE;
  props->trackingProperties.positionTracking = XR_TRUE;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId id,
                                                               XrViewConfigurationType type, uint32_t capacity,
                                                               uint32_t* count, XrEnvironmentBlendMode* modes) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  // Stereo is the one view configuration offered. The number of views reported for it still
  // follows the configuration, so a test can present an unusual count.
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  return TwoCall(capacity, count, modes, 1u,
                 [](uint32_t, XrEnvironmentBlendMode& m) { m = XR_ENVIRONMENT_BLEND_MODE_OPAQUE; });
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurations(XrInstance instance, XrSystemId id, uint32_t capacity,
                                                            uint32_t* count, XrViewConfigurationType* types) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  return TwoCall(capacity, count, types, 1u,
                 [](uint32_t, XrViewConfigurationType& t) { t = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO; });
}

XRAPI_ATTR XrResult XRAPI_CALL GetViewConfigurationProperties(XrInstance instance, XrSystemId id,
                                                               XrViewConfigurationType type,
                                                               XrViewConfigurationProperties* props) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  props->viewConfigurationType = type;
  props->fovMutable = XR_TRUE;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurationViews(XrInstance instance, XrSystemId id,
                                                                XrViewConfigurationType type, uint32_t capacity,
                                                                uint32_t* count, XrViewConfigurationView* views) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  const Config& c = RT().config;
  // The recommended and the largest sizes come from the configuration and are the same for each
  // view.
  return TwoCall(capacity, count, views, c.view_count, [&](uint32_t, XrViewConfigurationView& v) {
    v.recommendedImageRectWidth = static_cast<uint32_t>(c.recommended_width);
    v.recommendedImageRectHeight = static_cast<uint32_t>(c.recommended_height);
    v.maxImageRectWidth = static_cast<uint32_t>(c.max_width);
    v.maxImageRectHeight = static_cast<uint32_t>(c.max_height);
    v.recommendedSwapchainSampleCount = c.recommended_samples;
    v.maxSwapchainSampleCount = c.max_samples;
  });
}

XRAPI_ATTR XrResult XRAPI_CALL GetOpenGLGraphicsRequirementsKHR(XrInstance instance, XrSystemId id,
                                                                 XrGraphicsRequirementsOpenGLKHR* req) {
  LOCK();
  Instance* inst = FindInstance(instance);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (id != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (!req || req->type != XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR) return XR_ERROR_VALIDATION_FAILURE;
  req->minApiVersionSupported = XR_MAKE_VERSION(3, 3, 0);
  req->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
  // Remembered on the instance, because CreateSession insists that this call came first.
  inst->gl_requirements_called = true;
  return XR_SUCCESS;
}

// --- session -----------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* out) {
  LOCK();
  RT().Count("xrCreateSession");
  Instance* inst = FindInstance(instance);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  if (info->systemId != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  // The OpenGL extension is the only graphics API here, so a session without it has nothing to
  // draw with.
  if (!inst->ext_opengl) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  if (!inst->gl_requirements_called) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
  bool bound = false;
  // Walks the chain of extension structures for a graphics binding and passes over types it does
  // not know.
  for (auto* n = static_cast<const XrBaseInStructure*>(info->next); n; n = n->next) {
    if (n->type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) {
      const auto* b = reinterpret_cast<const XrGraphicsBindingOpenGLXlibKHR*>(n);
      // The context must be current on the calling thread, since the runtime later makes, reads
      // and deletes its textures with plain GL calls in the caller's context.
      bound = b->xDisplay && b->glxContext && b->glxContext == glXGetCurrentContext();
    } else if (n->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX && inst->ext_egl) {
      const auto* b = reinterpret_cast<const XrGraphicsBindingEGLMNDX*>(n);
      bound = b->display && b->context && b->getProcAddress && b->context == eglGetCurrentContext();
    }
  }
  if (!bound) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  // Refused after the other checks, so a wrong request reports its own error even while a session
  // exists.
  if (!RT().sessions.empty()) return XR_ERROR_LIMIT_REACHED;
  const uint64_t id = RT().NewHandle();
  Session s;
  s.instance = H(instance);
  s.state = XR_SESSION_STATE_UNKNOWN;
  RT().sessions[id] = s;
  *out = ToHandle<XrSession>(id);
  // The session starts out unknown and becomes idle, then ready, as the application polls. With
  // auto_states off a test queues READY itself.
  RT().PushStateEvent(XR_SESSION_STATE_IDLE);
  if (RT().config.auto_states) RT().PushStateEvent(XR_SESSION_STATE_READY);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySession(XrSession session) {
  LOCK();
  RT().Count("xrDestroySession");
  if (!RT().sessions.erase(H(session))) return XR_ERROR_HANDLE_INVALID;
  // A session's end must come after the application released what it drew with: a program
  // still alive here outlives the runtime's hold on the context.
  if (glXGetCurrentContext() != nullptr || eglGetCurrentContext() != EGL_NO_CONTEXT) {
    int live = 0;
    // OpenGL has no call that lists programs, so the names from 1 to 4096 are tried one by one; a
    // program with a higher name would not be counted.
    for (GLuint name = 1; name <= 4096; ++name) {
      if (!glIsProgram(name)) continue;
      // A deleted program the context still uses stays until it is unbound: not a live one.
      GLint deleted = GL_FALSE;
      glGetProgramiv(name, GL_DELETE_STATUS, &deleted);
      if (deleted != GL_TRUE) ++live;
    }
    // Stays at -1 when no context is current, so the report tells "not counted" apart from "none
    // left".
    RT().programs_at_session_end = live;
  }
  // Children go with their session.
  for (auto it = RT().spaces.begin(); it != RT().spaces.end();)
    it = it->second.session == H(session) ? RT().spaces.erase(it) : std::next(it);
  for (auto it = RT().swapchains.begin(); it != RT().swapchains.end();)
    it = it->second.session == H(session) ? RT().swapchains.erase(it) : std::next(it);
  // Events about the session lose their meaning with it and are dropped. A pending instance loss
  // concerns the whole instance and must still reach the application.
  std::deque<XrEventDataBuffer> kept;
  for (const XrEventDataBuffer& e : RT().events)
    if (e.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) kept.push_back(e);
  RT().events = kept;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL BeginSession(XrSession session, const XrSessionBeginInfo* info) {
  LOCK();
  RT().Count("xrBeginSession");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info) return XR_ERROR_VALIDATION_FAILURE;
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (s->running) return XR_ERROR_SESSION_RUNNING;
  // READY counts only once it has been polled, so a begin that comes before the application
  // handled its events is refused.
  if (s->state != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
  s->running = true;
  s->exit_requested = false;
  // Frames left over from an earlier run of the session must not let a begin through without a new
  // wait.
  s->frames_waited_not_begun = 0;
  s->frame_begun = false;
  // The three states are queued together and taken up one per poll. Until VISIBLE has been polled,
  // WaitFrame tells the program not to render.
  if (RT().config.auto_states) {
    RT().PushStateEvent(XR_SESSION_STATE_SYNCHRONIZED);
    RT().PushStateEvent(XR_SESSION_STATE_VISIBLE);
    RT().PushStateEvent(XR_SESSION_STATE_FOCUSED);
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EndSession(XrSession session) {
  LOCK();
  RT().Count("xrEndSession");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  if (s->state != XR_SESSION_STATE_STOPPING) return XR_ERROR_SESSION_NOT_STOPPING;
  s->running = false;
  s->frame_begun = false;
  // The session falls back to idle. After a requested exit EXITING follows; otherwise READY is
  // queued when states run by themselves, so the program can begin the session again.
  RT().PushStateEvent(XR_SESSION_STATE_IDLE);
  if (s->exit_requested) RT().PushStateEvent(XR_SESSION_STATE_EXITING);
  else if (RT().config.auto_states) RT().PushStateEvent(XR_SESSION_STATE_READY);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL RequestExitSession(XrSession session) {
  LOCK();
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  // Remembered until EndSession, where it decides between the way out and another READY.
  s->exit_requested = true;
  RT().PushStateEvent(XR_SESSION_STATE_STOPPING);
  return XR_SUCCESS;
}

// --- spaces --------------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count,
                                                         XrReferenceSpaceType* types) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  // The view and local spaces are there in each run; the stage can be switched off, so a test can
  // see what a program does without it.
  std::vector<XrReferenceSpaceType> list{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  if (RT().config.stage_space) list.push_back(XR_REFERENCE_SPACE_TYPE_STAGE);
  return TwoCall(capacity, count, types, static_cast<uint32_t>(list.size()),
                 [&](uint32_t i, XrReferenceSpaceType& t) { t = list[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info,
                                                     XrSpace* out) {
  LOCK();
  RT().Count("xrCreateReferenceSpace");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  const XrReferenceSpaceType t = info->referenceSpaceType;
  if (t != XR_REFERENCE_SPACE_TYPE_VIEW && t != XR_REFERENCE_SPACE_TYPE_LOCAL &&
      !(t == XR_REFERENCE_SPACE_TYPE_STAGE && RT().config.stage_space))
    return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  // The offset is later inverted by its conjugate, which would give wrong poses for a quaternion
  // not of length 1.
  if (!UnitQuat(info->poseInReferenceSpace.orientation)) return XR_ERROR_POSE_INVALID;
  Space s;
  s.session = H(session);
  s.ref = t;
  s.offset = FromXr(info->poseInReferenceSpace);
  const uint64_t id = RT().NewHandle();
  RT().spaces[id] = s;
  *out = ToHandle<XrSpace>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type,
                                                            XrExtent2Df* bounds) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!bounds) return XR_ERROR_VALIDATION_FAILURE;
  *bounds = {2.0f, 2.0f};
  return XR_SUCCESS;
}

// The pose of a space in STAGE coordinates, with its location flags.
P SpaceInStage(const Space& s, XrSpaceLocationFlags* flags) {
  // Everything is brought into stage coordinates first, so any space can be located in any other
  // by combining two results of this function.
  const Runtime& rt = RT();
  XrSpaceLocationFlags all = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                             XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  // Stays the identity for the stage space, which needs no branch of its own below.
  P base;
  if (s.is_action) {
    const auto it = rt.actions.find(s.action);
    // A first guess from the action's name, replaced below by the kind of the component when a
    // binding is found.
    const int kind = it != rt.actions.end() && it->second.name.find("aim") != std::string::npos ? 1 : 0;
    // A pose action is located through the component it is bound to in the current profile.
    int component_kind = kind;
    bool bound = false;
    if (it != rt.actions.end()) {
      // Only the current profile's bindings count, so after a change of controllers the same
      // action may follow another component.
      const auto b = it->second.bindings.find(rt.device_profile);
      if (b != it->second.bindings.end())
        for (const Binding& binding : b->second)
          if (binding.hand == s.hand) {
            bound = true;
            component_kind = std::strstr(binding.component->path, "aim") ? 1 : 0;
          }
    }
    base = rt.hand_pose[s.hand][component_kind];
    // A hand without a binding still gets a pose but no flags, so the caller sees that neither
    // position nor orientation is valid.
    all = bound ? rt.hand_flags[s.hand][component_kind] : 0;
  } else if (s.ref == XR_REFERENCE_SPACE_TYPE_VIEW) {
    base = rt.head;
  } else if (s.ref == XR_REFERENCE_SPACE_TYPE_LOCAL) {
    // The local origin lies at eye height, 1.6 m above the stage floor, without any turn.
    base.p = {0.0f, 1.6f, 0.0f};
  }
  *flags = all;
  return Compose(base, s.offset);
}

// The time is checked and noted but does not change the pose, since tracking here is scripted and
// holds until it is set again.
XRAPI_ATTR XrResult XRAPI_CALL LocateSpace(XrSpace space, XrSpace base_space, XrTime time, XrSpaceLocation* location) {
  LOCK();
  auto a = RT().spaces.find(H(space));
  auto b = RT().spaces.find(H(base_space));
  if (a == RT().spaces.end() || b == RT().spaces.end()) return XR_ERROR_HANDLE_INVALID;
  if (!location) return XR_ERROR_VALIDATION_FAILURE;
  if (time <= 0) return XR_ERROR_TIME_INVALID;
  XrSpaceLocationFlags fa = 0, fb = 0;
  const P pa = SpaceInStage(a->second, &fa);
  const P pb = SpaceInStage(b->second, &fb);
  // A part of the pose is valid only when it is so for both spaces.
  location->locationFlags = fa & fb;
  // Notes when the frame's controllers were last read. Three things must hold: it is an action
  // space, the time is the one predicted last, and the call comes from the thread that began the
  // frame. EndFrame stores the moment, from which the latch's lead is worked out.
  if (a->second.is_action && time == RT().last_predicted && std::this_thread::get_id() == RT().frame_thread)
    RT().last_latch = RT().NowTime();
  // With the head unturned at (0, 1.6, 0) as base and a grip at (0.2, 1.1, -0.3), the result is
  // (0.2, -0.5, -0.3).
  location->pose = ToXr(Compose(Inverse(pb), pa));
  // An orientation that is not valid is handed out as the identity, so a program that ignores the
  // flags shows it plainly.
  if (!(location->locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT)) location->pose.orientation = {0, 0, 0, 1};
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySpace(XrSpace space) {
  LOCK();
  RT().Count("xrDestroySpace");
  return RT().spaces.erase(H(space)) ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

// --- swapchains ----------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count,
                                                          int64_t* formats) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  const std::vector<int64_t>& list = RT().config.formats;
  return TwoCall(capacity, count, formats, static_cast<uint32_t>(list.size()),
                 [&](uint32_t i, int64_t& f) { f = list[i]; });
}

bool IsDepthFormat(int64_t f) { return f == kDepth24Stencil8 || f == kDepth32F || f == kDepth24; }

// Makes real textures in the caller's current context, so it must be called on the thread that
// owns the context. The request is checked in full before the first texture is made.
XRAPI_ATTR XrResult XRAPI_CALL CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* out) {
  LOCK();
  RT().Count("xrCreateSwapchain");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  const Config& c = RT().config;
  if (std::find(c.formats.begin(), c.formats.end(), info->format) == c.formats.end())
    return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
  if (info->width == 0 || info->height == 0 || info->faceCount != 1 || info->arraySize == 0 || info->mipCount == 0)
    return XR_ERROR_VALIDATION_FAILURE;
  if (static_cast<int32_t>(info->width) > c.max_width || static_cast<int32_t>(info->height) > c.max_height)
    return XR_ERROR_SIZE_INSUFFICIENT;
  if (info->sampleCount == 0 || info->sampleCount > c.max_samples) return XR_ERROR_FEATURE_UNSUPPORTED;
  // Failures on demand: all swapchains, or only those wider than a limit, so a test can check
  // whether a program tries again with a smaller size.
  if (c.fail_swapchains || (c.fail_swapchain_wider_than > 0 && static_cast<int32_t>(info->width) > c.fail_swapchain_wider_than))
    return XR_ERROR_RUNTIME_FAILURE;
  const bool depth = IsDepthFormat(info->format);
  // A depth format without the depth usage flag contradicts itself and is refused.
  if (depth && !(info->usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) return XR_ERROR_VALIDATION_FAILURE;
  Swapchain sc;
  sc.session = H(session);
  sc.record.format = info->format;
  sc.record.width = info->width;
  sc.record.height = info->height;
  sc.record.samples = info->sampleCount;
  sc.record.array_size = info->arraySize;
  sc.record.usage = info->usageFlags;
  const bool ms = info->sampleCount > 1;
  const bool array = info->arraySize > 1;
  // Sample count and array size choose among four texture targets; 4 samples with 2 layers give a
  // multisample array, 1 sample with 1 layer a plain 2D texture.
  sc.target = ms ? (array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE)
                 : (array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
  for (uint32_t i = 0; i < c.image_count; ++i) {
    GLuint tex = 0;
    // Created through direct state access, so the application's texture bindings are not
    // disturbed.
    glCreateTextures(sc.target, 1, &tex);
    const GLenum fmt = static_cast<GLenum>(info->format);
    if (ms && array)
      glTextureStorage3DMultisample(tex, static_cast<GLsizei>(info->sampleCount), fmt, info->width, info->height,
                                    info->arraySize, GL_TRUE);
    else if (ms)
      glTextureStorage2DMultisample(tex, static_cast<GLsizei>(info->sampleCount), fmt, info->width, info->height, GL_TRUE);
    else if (array)
      glTextureStorage3D(tex, static_cast<GLsizei>(info->mipCount), fmt, info->width, info->height, info->arraySize);
    else
      glTextureStorage2D(tex, static_cast<GLsizei>(info->mipCount), fmt, info->width, info->height);
    sc.images.push_back({tex});
  }
  // Sized once the images exist: the ring can hold every image at the same time, which is the most
  // AcquireSwapchainImage allows.
  sc.acquired.MakeRoom(sc.images.size());
  const uint64_t id = RT().NewHandle();
  // The handle goes into the record before the record is copied to the history, because
  // DestroySwapchain finds the history entry by it.
  sc.record.handle = id;
  RT().swapchains[id] = sc;
  RT().swapchain_history.push_back(sc.record);
  *out = ToHandle<XrSwapchain>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySwapchain(XrSwapchain swapchain) {
  LOCK();
  RT().Count("xrDestroySwapchain");
  auto it = RT().swapchains.find(H(swapchain));
  if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  // Without a current context (a late shutdown) the textures went with their context.
  const bool context = glXGetCurrentContext() != nullptr || eglGetCurrentContext() != EGL_NO_CONTEXT;
  for (const SwapImage& img : it->second.images)
    if (img.texture && context) glDeleteTextures(1, &img.texture);
  // The history outlives the swapchain, so the entry is marked and not removed.
  for (SwapchainRecord& r : RT().swapchain_history)
    if (r.handle == H(swapchain)) r.destroyed = true;
  RT().swapchains.erase(it);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                                         XrSwapchainImageBaseHeader* images) {
  LOCK();
  auto it = RT().swapchains.find(H(swapchain));
  if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  auto* gl_images = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
  // The array holds the derived OpenGL type, and its first element's type is checked before the
  // cast pointer is used to write the texture names.
  if (capacity && images && images->type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR) return XR_ERROR_VALIDATION_FAILURE;
  const Swapchain& sc = it->second;
  return TwoCall(capacity, count, gl_images, static_cast<uint32_t>(sc.images.size()),
                 [&](uint32_t i, XrSwapchainImageOpenGLKHR& img) { img.image = sc.images[i].texture; });
}

XRAPI_ATTR XrResult XRAPI_CALL AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*,
                                                      uint32_t* index) {
  LOCK();
  RT().Count("xrAcquireSwapchainImage");
  auto it = RT().swapchains.find(H(swapchain));
  if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  if (!index) return XR_ERROR_VALIDATION_FAILURE;
  Swapchain& sc = it->second;
  // Each image can be acquired once before it is released; with all of them out, another acquire
  // is a mistake in the call order. The ring relies on this limit.
  if (sc.acquired.size() >= sc.images.size()) return XR_ERROR_CALL_ORDER_INVALID;
  *index = sc.next;
  sc.acquired.push_back(sc.next);
  // Three images are handed out as 0, 1, 2, 0 and so on.
  sc.next = (sc.next + 1) % static_cast<uint32_t>(sc.images.size());
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
  // A unique_lock and not LOCK, because the condition variable has to let go of the mutex while it
  // waits; Unstick could not get in otherwise.
  std::unique_lock<std::recursive_mutex> lock(RT().mutex);
  RT().Count("xrWaitSwapchainImage");
  auto it = RT().swapchains.find(H(swapchain));
  if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  if (!info) return XR_ERROR_VALIDATION_FAILURE;
  // There must be an acquired image, and the oldest one must not have been waited for already.
  if (it->second.acquired.empty() || it->second.waited_front) return XR_ERROR_CALL_ORDER_INVALID;
  Runtime& rt = RT();
  if (rt.image_wait == ImageWait::kNeverReady) {
    if (info->timeout == XR_INFINITE_DURATION) {
      // A stuck runtime; a safety limit keeps a broken test from hanging for ever.
      rt.wake.wait_for(lock, std::chrono::seconds(30), [&] { return rt.unstick; });
      if (!rt.unstick) return XR_ERROR_RUNTIME_FAILURE;
    } else {
      // A negative timeout is raised to 0, so it checks once and returns. A timeout is counted,
      // and the image stays acquired and not waited for, so the program may wait again.
      rt.wake.wait_for(lock, std::chrono::nanoseconds(std::max<XrDuration>(info->timeout, 0)), [&] { return rt.unstick; });
      if (!rt.unstick) {
        ++rt.timed_out_waits;
        return XR_TIMEOUT_EXPIRED;
      }
    }
    // The lock was released during the wait, so the swapchain may be gone and the old iterator
    // stale; it has to be looked up again.
    it = RT().swapchains.find(H(swapchain));
    if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  }
  it->second.waited_front = true;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*) {
  LOCK();
  RT().Count("xrReleaseSwapchainImage");
  auto it = RT().swapchains.find(H(swapchain));
  if (it == RT().swapchains.end()) return XR_ERROR_HANDLE_INVALID;
  Swapchain& sc = it->second;
  // Only an image that was waited for can be released, so the order acquire, wait, release is
  // enforced here.
  if (sc.acquired.empty() || !sc.waited_front) return XR_ERROR_CALL_ORDER_INVALID;
  // Read before the pop, which moves the front on. EndFrame takes this index as the image to show.
  sc.last_released = static_cast<int32_t>(sc.acquired.front());
  sc.acquired.pop_front();
  sc.waited_front = false;
  return XR_SUCCESS;
}

// --- frames --------------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL WaitFrame(XrSession session, const XrFrameWaitInfo*, XrFrameState* state) {
  std::unique_lock<std::recursive_mutex> lock(RT().mutex);
  Runtime& rt = RT();
  rt.Count("xrWaitFrame");
  // The script runs before the frame's times and poses are given out, so lines due now already
  // shape this frame.
  rt.RunScript();
  if (rt.holding) {
    // Held: the script is read every 2 ms, without the lock, so the program's other calls
    // (the controllers' sync) go on; a safety limit keeps a test that never lets go from
    // hanging the program.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rt.holding && std::chrono::steady_clock::now() < until) {
      // Without this unlock no other thread could enter the runtime during the hold, not even to
      // sync the controllers.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
      rt.RunScript();
    }
    if (rt.holding) {
      std::fprintf(stderr, "[simxr] frames go on: no \"hold off\" within 30 s\n");
      rt.holding = false;
    }
  }
  // Looked up only after the hold, since the lock was let go there and the session may have ended
  // meanwhile.
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!state) return XR_ERROR_VALIDATION_FAILURE;
  if (rt.instance_lost) return XR_ERROR_INSTANCE_LOST;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  XrTime display = 0;
  // Without sleeping, the display times depend only on the number of frames: the first is one
  // period after the time base, the second two. Runs are thus repeatable and as fast as the
  // program allows.
  if (rt.config.no_sleep) {
    display = Runtime::kTimeBase + static_cast<XrTime>(rt.frame_index + 1) * rt.period;
  } else {
    // Pace to the next period boundary after the last predicted frame.
    const XrTime now = rt.NowTime();
    // The next multiple of the period after now. With a period of 11111111 ns and 25000000 ns
    // since the base, two whole periods have passed, so the boundary is the third, at 33333333 ns.
    XrTime boundary = Runtime::kTimeBase + ((now - Runtime::kTimeBase) / rt.period + 1) * rt.period;
    // The last predicted time minus one period is the boundary of the frame before. The new one
    // may not lie earlier than that, so display times do not run backwards.
    if (rt.last_predicted && boundary < rt.last_predicted - rt.period) boundary = rt.last_predicted - rt.period;
    const XrTime wait_for = boundary - now;
    // Sleeps without the lock, so other threads can go on using the runtime during the wait.
    lock.unlock();
    if (wait_for > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait_for));
    lock.lock();
    // The pointer from before the sleep may be stale, so the session is looked up again.
    s = FindSession(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    // The frame is shown one period after the program wakes, which leaves it that period for its
    // work.
    display = boundary + rt.period;
  }
  ++rt.frame_index;
  rt.last_predicted = display;
  state->predictedDisplayTime = display;
  state->predictedDisplayPeriod = rt.period;
  // Follows the polled state: until the application has seen VISIBLE or FOCUSED it is told not to
  // render, yet its frame calls go on working.
  state->shouldRender = (s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED) ? XR_TRUE : XR_FALSE;
  ++s->frames_waited_not_begun;
  // Taken at the very end, so the time slept is not counted as the program's work.
  rt.last_wait_return = rt.NowTime();
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL BeginFrame(XrSession session, const XrFrameBeginInfo*) {
  LOCK();
  RT().Count("xrBeginFrame");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (RT().instance_lost) return XR_ERROR_INSTANCE_LOST;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  // Each begin uses up one wait, so two begins in a row need two waits before them.
  if (s->frames_waited_not_begun <= 0) return XR_ERROR_CALL_ORDER_INVALID;
  --s->frames_waited_not_begun;
  // A frame begun while another is still open replaces it. XR_FRAME_DISCARDED is a success code:
  // the new frame is open and must be ended as usual.
  const bool discarded = s->frame_begun;
  s->frame_begun = true;
  // From here on only this thread's controller locates count as the frame's latch.
  RT().frame_thread = std::this_thread::get_id();
  return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

// Reads one projection view's image back in the caller's context.
void ReadBack(Swapchain& sc, uint32_t image, const XrSwapchainSubImage& sub, CapturedView* out, bool whole) {
  Runtime& rt = RT();
  const int32_t w = sub.imageRect.extent.width, h = sub.imageRect.extent.height;
  out->width = w;
  out->height = h;
  // The size has been recorded by now, but depth images and empty rectangles are not read, so such
  // a view keeps no pixels.
  if (IsDepthFormat(sc.record.format) || w <= 0 || h <= 0) return;
  // Runs inside the application's own context, so the pixel pack state it changes is saved here
  // and put back after the read.
  GLint pack_alignment = 4, pack_buffer = 0, read_fb = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  // Rows are packed without padding, so the index arithmetic on the pixels below holds.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With a pack buffer bound, OpenGL would take the pixel pointer as an offset into that buffer
  // instead of an address.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // A whole image is kept with the frame (in storage a dropped image left); otherwise the
  // runtime's read-back buffer serves.
  std::vector<uint8_t> image_storage;
  if (whole) image_storage = rt.TakeImage();
  std::vector<uint8_t>& pixels = whole ? image_storage : rt.readback;
  // Four bytes per pixel, whatever the swapchain's format; OpenGL converts to RGBA bytes while
  // reading.
  pixels.resize(static_cast<size_t>(w) * h * 4);
  GLuint source = sc.images[image].texture;
  GLuint resolved = 0, fb_ms = 0, fb_res = 0;
  // A multisample texture cannot be read directly, so it is first resolved by a blit into a
  // temporary single-sample one.
  if (sc.record.samples > 1) {
    // The resolve copies the samples' bytes as they are, as a compositor takes an sRGB image:
    // with the application's GL_FRAMEBUFFER_SRGB left on, the blit would decode the image and
    // hide what the application wrote (an image encoded twice would come back as written).
    const GLboolean srgb_on = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    glTextureStorage2D(resolved, 1, GL_RGBA8, w, h);
    glCreateFramebuffers(1, &fb_ms);
    glCreateFramebuffers(1, &fb_res);
    if (sc.record.array_size > 1)
      glNamedFramebufferTextureLayer(fb_ms, GL_COLOR_ATTACHMENT0, source, 0, static_cast<GLint>(sub.imageArrayIndex));
    else
      glNamedFramebufferTexture(fb_ms, GL_COLOR_ATTACHMENT0, source, 0);
    glNamedFramebufferTexture(fb_res, GL_COLOR_ATTACHMENT0, resolved, 0);
    // Only the submitted rectangle is copied, to the origin of the temporary texture, which has
    // just that size. The read after it therefore starts at 0, 0.
    glBlitNamedFramebuffer(fb_ms, fb_res, sub.imageRect.offset.x, sub.imageRect.offset.y, sub.imageRect.offset.x + w,
                           sub.imageRect.offset.y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glGetTextureSubImage(resolved, 0, 0, 0, 0, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                         pixels.data());
    glDeleteFramebuffers(1, &fb_ms);
    glDeleteFramebuffers(1, &fb_res);
    glDeleteTextures(1, &resolved);
    if (srgb_on) glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    // Without multisampling the rectangle is read straight from the image, and the array index
    // serves as the z offset that picks the layer.
    glGetTextureSubImage(source, 0, sub.imageRect.offset.x, sub.imageRect.offset.y, static_cast<GLint>(sub.imageArrayIndex),
                         w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  // The byte index of the middle pixel: for 4 by 4 pixels it is (2 * 4 + 2) * 4 = 40. A size of at
  // least 1 by 1 was made sure of above, so the index lies inside the buffer.
  const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
  // Red goes into the lowest byte and alpha into the highest, so an opaque red pixel is
  // 0xff0000ff.
  out->centre_rgba = static_cast<uint32_t>(pixels[centre]) | static_cast<uint32_t>(pixels[centre + 1]) << 8 |
                     static_cast<uint32_t>(pixels[centre + 2]) << 16 | static_cast<uint32_t>(pixels[centre + 3]) << 24;
  // Moved only when the frame keeps its image. Otherwise the pixels are in the shared read-back
  // buffer, which has to stay with the runtime for the next view.
  if (whole) out->rgba = std::move(pixels);
}

XRAPI_ATTR XrResult XRAPI_CALL EndFrame(XrSession session, const XrFrameEndInfo* info) {
  LOCK();
  Runtime& rt = RT();
  // Taken before the checks and the read-back, so the runtime's own work does not count into the
  // program's frame time.
  const XrTime end_called = rt.NowTime();
  rt.Count("xrEndFrame");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  if (!s->frame_begun) return XR_ERROR_CALL_ORDER_INVALID;
  if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE) return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
  if (info->layerCount > XR_MIN_COMPOSITION_LAYERS_SUPPORTED) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
  CapturedFrame frame;
  frame.views = rt.TakeViews();
  frame.frame = rt.frame_index;
  frame.display_time = info->displayTime;
  frame.layer_count = info->layerCount;
  for (uint32_t l = 0; l < info->layerCount; ++l) {
    const XrCompositionLayerBaseHeader* layer = info->layers[l];
    if (!layer) return XR_ERROR_LAYER_INVALID;
    if (rt.spaces.find(H(layer->space)) == rt.spaces.end()) return XR_ERROR_HANDLE_INVALID;
    // Layers of other types are accepted and counted in layer_count but not captured.
    if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) continue;
    const auto* proj = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
    if (proj->viewCount != rt.config.view_count) return XR_ERROR_VALIDATION_FAILURE;
    frame.projection = true;
    for (uint32_t v = 0; v < proj->viewCount; ++v) {
      const XrCompositionLayerProjectionView& view = proj->views[v];
      if (!UnitQuat(view.pose.orientation)) return XR_ERROR_POSE_INVALID;
      auto sc = rt.swapchains.find(H(view.subImage.swapchain));
      if (sc == rt.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
      // Nothing has been released into this swapchain yet, so there is no image to show.
      if (sc->second.last_released < 0) return XR_ERROR_LAYER_INVALID;
      const XrRect2Di& r = view.subImage.imageRect;
      // The rectangle must lie wholly inside the image. Negative offsets are ruled out first, as
      // the casts to unsigned further on would turn them into huge values.
      if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
          static_cast<uint32_t>(r.offset.x + r.extent.width) > sc->second.record.width ||
          static_cast<uint32_t>(r.offset.y + r.extent.height) > sc->second.record.height)
        return XR_ERROR_SWAPCHAIN_RECT_INVALID;
      if (view.subImage.imageArrayIndex >= sc->second.record.array_size) return XR_ERROR_VALIDATION_FAILURE;
      // Depth information hangs on the chain of the single view; one view that has it marks the
      // whole frame.
      for (auto* n = static_cast<const XrBaseInStructure*>(view.next); n; n = n->next)
        if (n->type == XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR) frame.depth_chained = true;
      CapturedView cv;
      cv.pose = ToPose(view.pose);
      cv.fov = view.fov;
      cv.swapchain = H(view.subImage.swapchain);
      cv.image_index = static_cast<uint32_t>(sc->second.last_released);
      cv.rect = r;
      cv.array_index = view.subImage.imageArrayIndex;
      // Read back during the submit, while the image still holds what was released and the
      // application's context is current on this thread.
      ReadBack(sc->second, cv.image_index, view.subImage, &cv, rt.config.capture_pixels);
      frame.views.push_back(std::move(cv));
    }
  }
  // Reached only when all checks have passed. A refused frame stays begun, so the program can end
  // it again with corrected layers.
  s->frame_begun = false;
  ++rt.frames_ended;
  if (frame.projection) {
    ++rt.layers_submitted;
    for (size_t v = 0; v < frame.views.size() && v < 2; ++v) rt.last_centre[v] = frame.views[v].centre_rgba;
  }
  // Compared for equality, so the loss event is queued at one frame only and not at each later
  // one.
  if (rt.loss_after_frames > 0 && rt.frames_ended == static_cast<uint64_t>(rt.loss_after_frames))
    rt.PushStateEvent(XR_SESSION_STATE_LOSS_PENDING);
  // A long run keeps the newest records only; whole images for the newest four frames.
  if (rt.frame_timings.size() >= 100000) {
    rt.frame_timings.erase(rt.frame_timings.begin(), rt.frame_timings.begin() + 50000);
    // The record has lost its first 50000 entries, so the start of the timing moves down with it:
    // 60000 becomes 10000. A start among the lost entries becomes 0, and -1 stays "not timing".
    rt.timed_from = rt.timed_from < 0 ? -1 : std::max(0LL, rt.timed_from - 50000);
  }
  // A latch older than this frame's wait belongs to an earlier frame and is stored as 0, meaning
  // none.
  rt.frame_timings.push_back({rt.last_wait_return, end_called, info->displayTime,
                              rt.last_latch > rt.last_wait_return ? rt.last_latch : 0});
  // Frames without a projection layer do not use up the count, so "keep 3" keeps three frames that
  // have images.
  if (rt.keep_frames > 0 && frame.projection && !rt.report_path.empty()) {
    --rt.keep_frames;
    const std::string kept = rt.report_path + ".f" + std::to_string(frame.frame);
    Runtime::WriteEyes(frame, kept);
    std::fprintf(stderr, "[simxr] kept eye images %s\n", kept.c_str());
  }
  // Half of the record is dropped at once, so the costly move of the rest happens once in 512
  // frames. The view lists go back to the stock that TakeViews draws from.
  if (rt.captures.size() >= Runtime::kCapturesKept) {
    const auto dropped = rt.captures.begin() + Runtime::kCapturesKept / 2;
    for (auto it = rt.captures.begin(); it != dropped; ++it) rt.spare_views.push_back(std::move(it->views));
    rt.captures.erase(rt.captures.begin(), dropped);
  }
  rt.captures.push_back(std::move(frame));
  // The frame that has just become the fifth newest gives up its pixels. Up to eight buffers are
  // kept for TakeImage, and the swap with an empty vector frees whatever was not handed on.
  if (rt.captures.size() > 4)
    for (CapturedView& v : rt.captures[rt.captures.size() - 5].views) {
      if (v.rgba.empty()) continue;
      if (rt.spare_images.size() < 8) rt.spare_images.push_back(std::move(v.rgba));
      std::vector<uint8_t>().swap(v.rgba);
    }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* state,
                                            uint32_t capacity, uint32_t* count, XrView* views) {
  LOCK();
  Runtime& rt = RT();
  rt.Count("xrLocateViews");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !state || !count) return XR_ERROR_VALIDATION_FAILURE;
  if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
  auto base = rt.spaces.find(H(info->space));
  if (base == rt.spaces.end()) return XR_ERROR_HANDLE_INVALID;
  // Failures asked for by a test come after the checks of the arguments, so a wrong call does not
  // use one up.
  if (rt.locate_fail_count > 0) {
    --rt.locate_fail_count;
    return rt.locate_fail_result;
  }
  // Written even when only the number of views is asked for, before the view array is looked at.
  state->viewStateFlags = rt.view_flags;
  XrSpaceLocationFlags fb = 0;
  const P base_pose = SpaceInStage(base->second, &fb);
  return TwoCall(capacity, count, views, rt.config.view_count, [&](uint32_t i, XrView& v) {
    // A single view sits in the middle of the head. With two, the left lies at -0.5 and the right
    // at +0.5 of the eye distance, so 0.064 m gives 0.032 m to each side.
    const float side = rt.config.view_count == 1 ? 0.0f : (i == 0 ? -0.5f : 0.5f);
    // The offset is composed behind the head pose, so it turns with the head: the eyes stay beside
    // each other along the head's own x axis.
    const P eye = Compose(rt.head, P{{0, 0, 0, 1}, {side * rt.ipd, 0, 0}});
    v.pose = ToXr(Compose(Inverse(base_pose), eye));
    v.fov = rt.fov;
  });
}

// --- paths and actions -----------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL StringToPath(XrInstance instance, const char* text, XrPath* path) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!path) return XR_ERROR_VALIDATION_FAILURE;
  if (!ValidPathString(text)) return XR_ERROR_PATH_FORMAT_INVALID;
  *path = InternPath(text);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count,
                                             char* buffer) {
  LOCK();
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  // Unlike PathText, the public call reports an unknown path as an error.
  if (path == XR_NULL_PATH || path > RT().paths.size()) return XR_ERROR_PATH_INVALID;
  return CopyString(PathText(path), capacity, count, buffer);
}

XRAPI_ATTR XrResult XRAPI_CALL CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* out) {
  LOCK();
  RT().Count("xrCreateActionSet");
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  if (!ValidName(info->actionSetName)) return XR_ERROR_PATH_FORMAT_INVALID;
  if (!info->localizedActionSetName[0]) return XR_ERROR_LOCALIZED_NAME_INVALID;
  // Names must be unique among all living action sets; a destroyed set's name is free again.
  for (const auto& [id, set] : RT().action_sets)
    if (set.name == info->actionSetName) return XR_ERROR_NAME_DUPLICATED;
  ActionSet set;
  set.instance = H(instance);
  set.name = info->actionSetName;
  const uint64_t id = RT().NewHandle();
  RT().action_sets[id] = set;
  *out = ToHandle<XrActionSet>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyActionSet(XrActionSet set) {
  LOCK();
  RT().Count("xrDestroyActionSet");
  auto it = RT().action_sets.find(H(set));
  if (it == RT().action_sets.end()) return XR_ERROR_HANDLE_INVALID;
  // The actions go before the set, as their handles are only listed in it.
  for (uint64_t a : it->second.actions) RT().actions.erase(a);
  RT().action_sets.erase(it);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* out) {
  LOCK();
  RT().Count("xrCreateAction");
  auto it = RT().action_sets.find(H(set));
  if (it == RT().action_sets.end()) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  // An attached set can no longer change, so a program must create all its actions before
  // attaching.
  if (it->second.attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
  if (!ValidName(info->actionName)) return XR_ERROR_PATH_FORMAT_INVALID;
  if (!info->localizedActionName[0]) return XR_ERROR_LOCALIZED_NAME_INVALID;
  // Unlike action set names, an action's name has to be unique only within its set.
  for (uint64_t a : it->second.actions)
    if (RT().actions[a].name == info->actionName) return XR_ERROR_NAME_DUPLICATED;
  Action action;
  action.set = H(set);
  action.name = info->actionName;
  action.type = info->actionType;
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    // The action is stored only after all its paths have been checked, so a refusal leaves no
    // partial action.
    if (HandOfPath(info->subactionPaths[i]) < 0) return XR_ERROR_PATH_UNSUPPORTED;
    action.subaction_paths.push_back(info->subactionPaths[i]);
  }
  const uint64_t id = RT().NewHandle();
  RT().actions[id] = action;
  it->second.actions.push_back(id);
  *out = ToHandle<XrAction>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyAction(XrAction action) {
  LOCK();
  RT().Count("xrDestroyAction");
  auto it = RT().actions.find(H(action));
  if (it == RT().actions.end()) return XR_ERROR_HANDLE_INVALID;
  auto set = RT().action_sets.find(it->second.set);
  // The set's list must lose the handle too; otherwise SyncActions would look it up and the
  // table's operator[] would make an empty action for it.
  if (set != RT().action_sets.end())
    set->second.actions.erase(std::remove(set->second.actions.begin(), set->second.actions.end(), H(action)),
                              set->second.actions.end());
  RT().actions.erase(it);
  return XR_SUCCESS;
}

// Boolean and float actions may be bound to buttons and to analogue components alike, because
// ReadComponent converts between the two. The other types need a component of their own kind.
bool KindFits(XrActionType type, Kind kind) {
  switch (type) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
    case XR_ACTION_TYPE_FLOAT_INPUT:
      return kind == kB || kind == kF;
    case XR_ACTION_TYPE_VECTOR2F_INPUT:
      return kind == kV;
    case XR_ACTION_TYPE_POSE_INPUT:
      return kind == kPose;
    case XR_ACTION_TYPE_VIBRATION_OUTPUT:
      return kind == kHaptic;
    default:
      return false;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL SuggestInteractionProfileBindings(XrInstance instance,
                                                                  const XrInteractionProfileSuggestedBinding* s) {
  LOCK();
  Runtime& rt = RT();
  rt.Count("xrSuggestInteractionProfileBindings");
  if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!s || s->countSuggestedBindings == 0 || !s->suggestedBindings) return XR_ERROR_VALIDATION_FAILURE;
  const std::string profile_name = PathText(s->interactionProfile);
  BindingSuggestion record{profile_name, XR_SUCCESS, s->countSuggestedBindings};
  // Each outcome is recorded, refusals included, so a test can see which profiles a program
  // offered and how that ended.
  auto finish = [&](XrResult r) {
    record.result = r;
    rt.suggestions.push_back(record);
    return r;
  };
  const Profile* profile = FindProfile(profile_name);
  if (!profile) return finish(XR_ERROR_PATH_UNSUPPORTED);
  // The bindings are gathered here first and stored after the last check. One bad binding refuses
  // the whole suggestion and leaves the profile's earlier bindings in place.
  std::map<uint64_t, std::vector<Binding>> accepted;
  for (uint32_t i = 0; i < s->countSuggestedBindings; ++i) {
    const XrActionSuggestedBinding& b = s->suggestedBindings[i];
    auto action = rt.actions.find(H(b.action));
    if (action == rt.actions.end()) return finish(XR_ERROR_HANDLE_INVALID);
    if (rt.action_sets[action->second.set].attached) return finish(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    int hand = -1;
    const Component* c = FindComponent(*profile, PathText(b.binding), &hand);
    if (!c || !KindFits(action->second.type, c->kind)) return finish(XR_ERROR_PATH_UNSUPPORTED);
    const auto& subs = action->second.subaction_paths;
    // An action made with subaction paths can be bound only on those hands; one made without them
    // takes a component of either hand.
    if (!subs.empty() &&
        std::none_of(subs.begin(), subs.end(), [&](XrPath p) { return HandOfPath(p) == hand; }))
      return finish(XR_ERROR_PATH_UNSUPPORTED);
    accepted[H(b.action)].push_back({hand, c});
  }
  // A new suggestion for a profile replaces the previous one.
  for (auto& [id, a] : rt.actions) a.bindings.erase(profile_name);
  for (auto& [id, list] : accepted) rt.actions[id].bindings[profile_name] = list;
  return finish(XR_SUCCESS);
}

XRAPI_ATTR XrResult XRAPI_CALL AttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
  LOCK();
  RT().Count("xrAttachSessionActionSets");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->countActionSets == 0) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->attached_sets.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
  // All handles are checked in a first pass, so a bad one leaves no set attached.
  for (uint32_t i = 0; i < info->countActionSets; ++i) {
    auto it = RT().action_sets.find(H(info->actionSets[i]));
    if (it == RT().action_sets.end()) return XR_ERROR_HANDLE_INVALID;
  }
  for (uint32_t i = 0; i < info->countActionSets; ++i) {
    RT().action_sets[H(info->actionSets[i])].attached = true;
    s->attached_sets.push_back(H(info->actionSets[i]));
  }
  // Tells the program that it can now ask which profile is in use.
  if (!RT().device_profile.empty()) RT().PushProfileEvent();
  return XR_SUCCESS;
}

bool ProfileSuggested(const std::string& profile) {
  for (const auto& [id, a] : RT().actions)
    if (a.bindings.count(profile)) return true;
  return false;
}

XRAPI_ATTR XrResult XRAPI_CALL GetCurrentInteractionProfile(XrSession session, XrPath top,
                                                             XrInteractionProfileState* state) {
  LOCK();
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!state) return XR_ERROR_VALIDATION_FAILURE;
  if (s->attached_sets.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  if (HandOfPath(top) < 0) return XR_ERROR_PATH_UNSUPPORTED;
  const std::string& p = RT().device_profile;
  // The profile is null as long as no action has bindings for it, even though the controllers
  // exist; the program has given the runtime no way to use them.
  state->interactionProfile = !p.empty() && ProfileSuggested(p) ? InternPath(p) : XR_NULL_PATH;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL SyncActions(XrSession session, const XrActionsSyncInfo* info) {
  LOCK();
  Runtime& rt = RT();
  rt.Count("xrSyncActions");
  Session* s = FindSession(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info) return XR_ERROR_VALIDATION_FAILURE;
  // Checked before anything changes, so a refused sync keeps the state of the last one.
  for (uint32_t i = 0; i < info->countActiveActionSets; ++i)
    if (std::find(s->attached_sets.begin(), s->attached_sets.end(), H(info->activeActionSets[i].actionSet)) ==
        s->attached_sets.end())
      return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  // A failure asked for by a test also skips the script, so its input lines wait for the next sync
  // or frame.
  if (rt.sync_fail_count > 0) {
    --rt.sync_fail_count;
    return rt.sync_fail_result;
  }
  // The controllers are read here, maybe more often than frames end: input lines due by now
  // take effect at once (a stick let go as soon as the test saw the player move).
  rt.RunScript(true);
  const bool focused = s->state == XR_SESSION_STATE_FOCUSED;
  // Applied after the script and before the actions are read, so for its component the press
  // overrides what a script line has set.
  if (rt.press.hand >= 0) {
    const bool down = rt.frames_ended >= rt.press.first && rt.frames_ended <= rt.press.last;
    rt.inputs[rt.press.hand][rt.press.component] = {down ? 1.0f : 0.0f, 0.0f};
  }
  for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
    for (uint64_t id : rt.action_sets[H(info->activeActionSets[i].actionSet)].actions) {
      Action& a = rt.actions[id];
      // The bindings for the current controllers, if the program suggested any; without them the
      // action is inactive on both hands.
      const auto b = a.bindings.find(rt.device_profile);
      for (int hand = 0; hand < 2; ++hand) {
        // Starts from 0 at each sync, so a hand that loses its focus or its binding reads as let
        // go, and the drop from the old value counts as a change.
        float value = 0, x = 0, y = 0;
        bool active = false;
        if (focused && b != a.bindings.end())
          for (const Binding& binding : b->second)
            if (binding.hand == hand) {
              active = true;
              rt.ReadComponent(hand, *binding.component, a.type, &value, &x, &y);
            }
        a.changed[hand] = value != a.value[hand] || x != a.x[hand] || y != a.y[hand];
        if (a.changed[hand]) a.change_time[hand] = rt.last_predicted ? rt.last_predicted : rt.NowTime();
        a.value[hand] = value;
        a.x[hand] = x;
        a.y[hand] = y;
        a.active[hand] = active;
      }
    }
  }
  // XR_SESSION_NOT_FOCUSED is a success code: the sync went through, with all actions inactive.
  return focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

// The hands an action-state query covers, or an error.
XrResult QueryHands(const XrActionStateGetInfo* info, Action** action, int* first, int* last) {
  // Without a subaction path the range covers both hands, with one it is narrowed to that hand.
  // The path must be one that the action was created with.
  if (!info) return XR_ERROR_VALIDATION_FAILURE;
  auto it = RT().actions.find(H(info->action));
  if (it == RT().actions.end()) return XR_ERROR_HANDLE_INVALID;
  *action = &it->second;
  *first = 0;
  *last = 1;
  if (info->subactionPath != XR_NULL_PATH) {
    const auto& subs = it->second.subaction_paths;
    if (std::find(subs.begin(), subs.end(), info->subactionPath) == subs.end()) return XR_ERROR_PATH_UNSUPPORTED;
    *first = *last = HandOfPath(info->subactionPath);
  }
  // An action's state can be asked for only after its set was attached, because no sync fills it
  // before that.
  if (!RT().action_sets[it->second.set].attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  return XR_SUCCESS;
}

// One action-state query: the common part (active, changed, last change over the hands the
// query covers) and the value merged per hand by `merge`.
template <typename State, typename Merge>
XrResult ReadActionState(XrSession session, const XrActionStateGetInfo* info, State* state, XrActionType type,
                         Merge merge) {
  // Works only on what the last sync stored, so two queries in a row agree. The merge sees active
  // hands only, which keeps the rule for joining hands in one small function per type.
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  Action* a = nullptr;
  int first = 0, last = 1;
  if (XrResult r = QueryHands(info, &a, &first, &last); r != XR_SUCCESS) return r;
  if (!state || a->type != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
  // Starts from zero, so a query with no active hand gives a value of 0 and isActive false, yet
  // still succeeds.
  state->currentState = {};
  state->changedSinceLastSync = XR_FALSE;
  state->lastChangeTime = 0;
  state->isActive = XR_FALSE;
  for (int h = first; h <= last; ++h) {
    if (!a->active[h]) continue;
    state->isActive = XR_TRUE;
    merge(*a, h, state);
    if (a->changed[h]) state->changedSinceLastSync = XR_TRUE;
    state->lastChangeTime = std::max(state->lastChangeTime, a->change_time[h]);
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                                      XrActionStateBoolean* state) {
  // Over two hands the result is true when either one is pressed.
  return ReadActionState(session, info, state, XR_ACTION_TYPE_BOOLEAN_INPUT,
                         [](const Action& a, int h, XrActionStateBoolean* s) {
                           if (a.value[h] != 0.0f) s->currentState = XR_TRUE;
                         });
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStateFloat(XrSession session, const XrActionStateGetInfo* info,
                                                    XrActionStateFloat* state) {
  // The larger value wins: 0.3 on the left and 0.8 on the right give 0.8. As the start is 0, the
  // result is not below 0.
  return ReadActionState(session, info, state, XR_ACTION_TYPE_FLOAT_INPUT,
                         [](const Action& a, int h, XrActionStateFloat* s) {
                           s->currentState = std::max(s->currentState, a.value[h]);
                         });
}

// Both hands: the larger deflection wins.
XRAPI_ATTR XrResult XRAPI_CALL GetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info,
                                                       XrActionStateVector2f* state) {
  // Sizes are compared as |x| + |y|: (0.5, 0.5) counts 1.0 and beats (0.9, 0), which counts 0.9.
  // On a tie the left hand stays, since it is merged first.
  return ReadActionState(session, info, state, XR_ACTION_TYPE_VECTOR2F_INPUT,
                         [](const Action& a, int h, XrActionStateVector2f* s) {
                           if (std::fabs(a.x[h]) + std::fabs(a.y[h]) >
                               std::fabs(s->currentState.x) + std::fabs(s->currentState.y))
                             s->currentState = {a.x[h], a.y[h]};
                         });
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStatePose(XrSession session, const XrActionStateGetInfo* info,
                                                   XrActionStatePose* state) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  Action* a = nullptr;
  int first = 0, last = 1;
  if (XrResult r = QueryHands(info, &a, &first, &last); r != XR_SUCCESS) return r;
  if (!state || a->type != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  // A pose action has no value here, only whether it is bound and focused; the pose itself comes
  // from LocateSpace through an action space.
  state->isActive = XR_FALSE;
  for (int h = first; h <= last; ++h)
    if (a->active[h]) state->isActive = XR_TRUE;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* out) {
  LOCK();
  RT().Count("xrCreateActionSpace");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out) return XR_ERROR_VALIDATION_FAILURE;
  auto it = RT().actions.find(H(info->action));
  if (it == RT().actions.end()) return XR_ERROR_HANDLE_INVALID;
  if (it->second.type != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  const auto& subs = it->second.subaction_paths;
  if (info->subactionPath != XR_NULL_PATH && std::find(subs.begin(), subs.end(), info->subactionPath) == subs.end())
    return XR_ERROR_PATH_UNSUPPORTED;
  if (!UnitQuat(info->poseInActionSpace.orientation)) return XR_ERROR_POSE_INVALID;
  Space s;
  s.session = H(session);
  s.is_action = true;
  s.action = H(info->action);
  // Without a subaction path the space follows the left hand.
  s.hand = info->subactionPath != XR_NULL_PATH ? HandOfPath(info->subactionPath) : 0;
  s.offset = FromXr(info->poseInActionSpace);
  const uint64_t id = RT().NewHandle();
  RT().spaces[id] = s;
  *out = ToHandle<XrSpace>(id);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL ApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info,
                                                    const XrHapticBaseHeader* haptic) {
  LOCK();
  RT().Count("xrApplyHapticFeedback");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !haptic) return XR_ERROR_VALIDATION_FAILURE;
  auto it = RT().actions.find(H(info->action));
  if (it == RT().actions.end()) return XR_ERROR_HANDLE_INVALID;
  if (it->second.type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  if (haptic->type != XR_TYPE_HAPTIC_VIBRATION) return XR_ERROR_VALIDATION_FAILURE;
  const auto* v = reinterpret_cast<const XrHapticVibration*>(haptic);
  // The pulse is only written down, with the text of its hand path; tests read the list and the
  // report prints it.
  RT().haptics.push_back({PathText(info->subactionPath), v->amplitude, v->duration, v->frequency});
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL StopHapticFeedback(XrSession session, const XrHapticActionInfo* info) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  return info ? XR_SUCCESS : XR_ERROR_VALIDATION_FAILURE;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo*,
                                                               uint32_t capacity, uint32_t* count, XrPath*) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = 0;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo*,
                                                            uint32_t capacity, uint32_t* count, char* buffer) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  // The same name serves for each source, whatever is asked for.
  return CopyString("Simulated controller", capacity, count, buffer);
}

// --- extension entry points ---------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL EnumerateDisplayRefreshRatesFB(XrSession session, uint32_t capacity, uint32_t* count,
                                                               float* rates) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  const std::vector<float>& list = RT().config.refresh_rates;
  return TwoCall(capacity, count, rates, static_cast<uint32_t>(list.size()), [&](uint32_t i, float& r) { r = list[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL GetDisplayRefreshRateFB(XrSession session, float* rate) {
  LOCK();
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (!rate) return XR_ERROR_VALIDATION_FAILURE;
  *rate = RT().config.refresh_hz;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL RequestDisplayRefreshRateFB(XrSession session, float rate) {
  LOCK();
  Runtime& rt = RT();
  rt.Count("xrRequestDisplayRefreshRateFB");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  rt.refresh_requests.push_back(rate);
  // A rate of 0 leaves the choice to the runtime under the extension's rules, so the present rate
  // stays. The request has been recorded by now, as have unsupported ones.
  if (rate == 0.0f) return XR_SUCCESS;
  // Compared exactly, so a program must pass a rate as it got it from the enumeration.
  if (std::find(rt.config.refresh_rates.begin(), rt.config.refresh_rates.end(), rate) == rt.config.refresh_rates.end())
    return XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB;
  rt.config.refresh_hz = rate;
  // Takes effect at the next WaitFrame, which reads the period anew: 72 Hz gives 13888888 ns.
  rt.period = static_cast<XrDuration>(1e9 / rate);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL PerfSettingsSetPerformanceLevelEXT(XrSession session, XrPerfSettingsDomainEXT domain,
                                                                   XrPerfSettingsLevelEXT level) {
  LOCK();
  RT().Count("xrPerfSettingsSetPerformanceLevelEXT");
  if (!FindSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (domain != XR_PERF_SETTINGS_DOMAIN_CPU_EXT && domain != XR_PERF_SETTINGS_DOMAIN_GPU_EXT)
    return XR_ERROR_VALIDATION_FAILURE;
  RT().perf_requests.push_back({static_cast<int>(domain), static_cast<int>(level)});
  return XR_SUCCESS;
}

// --- dispatch ------------------------------------------------------------------------------
XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* fn);

// One resolvable function: its name, its address and the instance flag that must be set for it to
// resolve, null for a core function.
struct Entry {
  const char* name;
  PFN_xrVoidFunction fn;
  bool Instance::*extension;  // null: core
};
// Both macros build the public name from the local one, so WaitFrame becomes "xrWaitFrame" and a
// function here must bear the OpenXR name without its prefix.
#define SIMXR_CORE(n) {"xr" #n, reinterpret_cast<PFN_xrVoidFunction>(&n), nullptr}
#define SIMXR_EXT(n, flag) {"xr" #n, reinterpret_cast<PFN_xrVoidFunction>(&n), &Instance::flag}
// A new OpenXR function becomes reachable only through an entry here, since the functions
// themselves have no names outside this file.
const Entry kEntries[] = {
    SIMXR_CORE(GetInstanceProcAddr),
    SIMXR_CORE(EnumerateApiLayerProperties),
    SIMXR_CORE(EnumerateInstanceExtensionProperties),
    SIMXR_CORE(CreateInstance),
    SIMXR_CORE(DestroyInstance),
    SIMXR_CORE(GetInstanceProperties),
    SIMXR_CORE(PollEvent),
    SIMXR_CORE(ResultToString),
    SIMXR_CORE(StructureTypeToString),
    SIMXR_CORE(GetSystem),
    SIMXR_CORE(GetSystemProperties),
    SIMXR_CORE(EnumerateEnvironmentBlendModes),
    SIMXR_CORE(CreateSession),
    SIMXR_CORE(DestroySession),
    SIMXR_CORE(EnumerateReferenceSpaces),
    SIMXR_CORE(CreateReferenceSpace),
    SIMXR_CORE(GetReferenceSpaceBoundsRect),
    SIMXR_CORE(CreateActionSpace),
    SIMXR_CORE(LocateSpace),
    SIMXR_CORE(DestroySpace),
    SIMXR_CORE(EnumerateViewConfigurations),
    SIMXR_CORE(GetViewConfigurationProperties),
    SIMXR_CORE(EnumerateViewConfigurationViews),
    SIMXR_CORE(EnumerateSwapchainFormats),
    SIMXR_CORE(CreateSwapchain),
    SIMXR_CORE(DestroySwapchain),
    SIMXR_CORE(EnumerateSwapchainImages),
    SIMXR_CORE(AcquireSwapchainImage),
    SIMXR_CORE(WaitSwapchainImage),
    SIMXR_CORE(ReleaseSwapchainImage),
    SIMXR_CORE(BeginSession),
    SIMXR_CORE(EndSession),
    SIMXR_CORE(RequestExitSession),
    SIMXR_CORE(WaitFrame),
    SIMXR_CORE(BeginFrame),
    SIMXR_CORE(EndFrame),
    SIMXR_CORE(LocateViews),
    SIMXR_CORE(StringToPath),
    SIMXR_CORE(PathToString),
    SIMXR_CORE(CreateActionSet),
    SIMXR_CORE(DestroyActionSet),
    SIMXR_CORE(CreateAction),
    SIMXR_CORE(DestroyAction),
    SIMXR_CORE(SuggestInteractionProfileBindings),
    SIMXR_CORE(AttachSessionActionSets),
    SIMXR_CORE(GetCurrentInteractionProfile),
    SIMXR_CORE(GetActionStateBoolean),
    SIMXR_CORE(GetActionStateFloat),
    SIMXR_CORE(GetActionStateVector2f),
    SIMXR_CORE(GetActionStatePose),
    SIMXR_CORE(SyncActions),
    SIMXR_CORE(EnumerateBoundSourcesForAction),
    SIMXR_CORE(GetInputSourceLocalizedName),
    SIMXR_CORE(ApplyHapticFeedback),
    SIMXR_CORE(StopHapticFeedback),
    SIMXR_EXT(GetOpenGLGraphicsRequirementsKHR, ext_opengl),
    SIMXR_EXT(EnumerateDisplayRefreshRatesFB, ext_refresh),
    SIMXR_EXT(GetDisplayRefreshRateFB, ext_refresh),
    SIMXR_EXT(RequestDisplayRefreshRateFB, ext_refresh),
    SIMXR_EXT(PerfSettingsSetPerformanceLevelEXT, ext_perf),
};
#undef SIMXR_CORE
#undef SIMXR_EXT

// The single door into the runtime. The output is set to null before the lookup, so a failed call
// does not leave an old pointer with the caller.
XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* fn) {
  if (!name || !fn) return XR_ERROR_VALIDATION_FAILURE;
  *fn = nullptr;
  LOCK();
  const Instance* inst = instance == XR_NULL_HANDLE ? nullptr : FindInstance(instance);
  if (instance != XR_NULL_HANDLE && !inst) return XR_ERROR_HANDLE_INVALID;
  if (!inst) {
    // Without an instance only the pre-instance functions resolve.
    const bool allowed = std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0 ||
                         std::strcmp(name, "xrEnumerateApiLayerProperties") == 0 ||
                         std::strcmp(name, "xrCreateInstance") == 0;
    if (!allowed) return XR_ERROR_HANDLE_INVALID;
  }
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) != 0) continue;
    // An extension function resolves only when its extension was enabled at instance creation,
    // even though the runtime has the code.
    if (e.extension && (!inst || !(inst->*(e.extension)))) return XR_ERROR_FUNCTION_UNSUPPORTED;
    *fn = e.fn;
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace
}  // namespace simxr

// The first function the loader calls after loading the library. It checks that both sides mean
// the same record layouts by type, version and size, then hands over the function through which
// all the others are found.
SIMXR_EXPORT XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* info,
                                                         XrNegotiateRuntimeRequest* request) {
  if (!info || !request || info->structType != kLoaderInfo || info->structVersion != 1 ||
      info->structSize != sizeof(XrNegotiateLoaderInfo) || request->structType != kRuntimeRequest ||
      request->structVersion != 1 || request->structSize != sizeof(XrNegotiateRuntimeRequest))
    return XR_ERROR_INITIALIZATION_FAILED;
  // The loader offers a range of interface versions, and version 1, the only one spoken here, must
  // lie within it.
  if (info->minInterfaceVersion > 1 || info->maxInterfaceVersion < 1) return XR_ERROR_INITIALIZATION_FAILED;
  // The loader's range of API versions has to overlap the one from 1.0.0 to the version of the
  // headers this was built with.
  if (info->maxApiVersion < XR_MAKE_VERSION(1, 0, 0) || info->minApiVersion > XR_CURRENT_API_VERSION)
    return XR_ERROR_INITIALIZATION_FAILED;
  request->runtimeInterfaceVersion = 1;
  request->runtimeApiVersion = XR_CURRENT_API_VERSION;
  request->getInstanceProcAddr = &simxr::GetInstanceProcAddr;
  return XR_SUCCESS;
}

// Gives a test in the same process the object that the OpenXR functions work on, so what it sets
// is seen by the program's next call. It belongs to the runtime and must not be deleted.
SIMXR_EXPORT simxr::Control* vorlen_simxr_control() { return &simxr::RT(); }
