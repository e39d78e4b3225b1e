// The demo room walked by scripted input, flat and in the simulated headset. The player goes
// east to the switch on the -z wall and uses it, and the platform by the stage rides up (the
// flat walk looks at it before and after); from the south-west corner the player looks at "Door01"; up the -x wall
// the player uses the hinged door "Door02", which swings open into the room; then the player
// walks through "Trigger01" and back into the corner, and "Door01" has slid open. Each view is
// taken before and after from the same place and compared where the thing moved. A second
// flat walk goes into the security camera's view, which sets the alarm off, and up the ladder.
//
// The test drives the player as it reads the program's log: it appends input to the scripted
// input (flat: the preloaded library's script; in the headset: the simulated runtime's control
// script) and waits for what the log shows: where the player stands (the "[follow]" lines of
// VORLEN_MOVE_TRACE), that a wall stopped it, what the use ray hit, a frame dump or a kept eye
// image. The player walks in the room's eight directions, so that the walls and corners that
// stop it are places exact enough to stand in twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/demo_data.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_DOORS_WALK_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

constexpr float kPi = 3.14159265f;

struct Vec {
  float x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec V(const KRVector& v) { return {v.x, v.y, v.z}; }
// The yaw (toward +x from +z) and the downward pitch of a direction.
float YawOf(Vec d) { return std::atan2(d.x, d.z); }
float PitchOf(Vec d) { return -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)); }

// What the program's log says, read as it grows.
struct LogState {
  const std::string* out = nullptr;
  size_t parsed = 0;
  Vec position;           // where the player's last step left it
  float highest = -1e9f;  // the highest place a move of the player asked for
  size_t steps = 0;       // "[follow]" lines read
  int still = 0;          // steps in a row that left the player where it was
  // When the log last showed the player move (the headset's frames come slowly here, each
  // with several steps: a still moment of the log is no stop yet).
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  std::vector<std::string> dumps;  // flat: the frame dumps in order
  size_t handed = 0;               // flat: events the scripted input handed over
  int scriptLine = 0;              // headset: the last script line it applied

  void Read(const std::string& text) {
    out = &text;
    static const std::string kDump = "Dumped frame \xE2\x86\x92 ";
    for (size_t nl = text.find('\n', parsed); nl != std::string::npos; nl = text.find('\n', parsed)) {
      const std::string line = text.substr(parsed, nl - parsed);
      parsed = nl + 1;
      const size_t got = line.find(" got=(");
      Vec p;
      if (line.rfind("[follow] pre=(", 0) == 0 && got != std::string::npos &&
          std::sscanf(line.c_str() + got, " got=(%f,%f,%f)", &p.x, &p.y, &p.z) == 3) {
        const bool moved = std::fabs(p.x - position.x) > 0.005f || std::fabs(p.z - position.z) > 0.005f;
        still = moved ? 0 : still + 1;
        if (moved) lastMove = std::chrono::steady_clock::now();
        position = p;
        ++steps;
      } else if (Vec a, b; std::sscanf(line.c_str(), "[move] req (%f,%f,%f)->(%f,%f,%f)", &a.x, &a.y, &a.z, &b.x,
                                       &b.y, &b.z) == 6) {
        highest = std::max(highest, b.y);
      } else if (const size_t d = line.find(kDump); d != std::string::npos) {
        dumps.push_back(line.substr(d + kDump.size()));
      } else if (line.rfind("[siminput] frame ", 0) == 0) {
        ++handed;
      } else {
        unsigned long long frame = 0;
        int applied = 0;
        if (std::sscanf(line.c_str(), "[simxr] frame %llu: script line %d", &frame, &applied) == 2)
          scriptLine = std::max(scriptLine, applied);
      }
    }
  }
  bool Has(const std::string& text, size_t from) const { return out->find(text, from) != std::string::npos; }
  // Whether the player stood still for `steps` steps and `seconds` of the clock (longer in a
  // slower build).
  bool StillFor(int steps, double seconds) const {
    return still >= steps &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - lastMove).count() >= seconds * kTimeScale;
  }
};

// The player's controls as the test works them.
class Controls {
 public:
  virtual ~Controls() = default;
  // Walks toward one of the eight directions (0 along +z, 2 along +x, ... 7 between +z and
  // -x), or stands (-1), with the view turned back along +z; flat, `run` runs.
  virtual void Walk(int direction, bool run) = 0;
  // Moves toward a direction taken from where the view faces (0 ahead), or stands (-1),
  // leaving the view as it is.
  virtual void Hold(int direction) = 0;
  // A short step toward the direction: flat, a walk that the arrival lets go; in the headset
  // the stick pushed, let go by PulseMoved once the log shows the player moved (a number of
  // the runtime's frames would be a long time on a busy machine, and a long way).
  virtual void Pulse(int direction) { Walk(direction, false); }
  virtual void PulseMoved() {}
  // How far the player goes on after its walk is let go, about; a walk toward a place stops
  // that much short of it and steps the rest.
  virtual float Coasting() const { return 0; }
  // Turns the view to a yaw and a downward pitch (radians).
  virtual void Look(float yaw, float pitch) = 0;
  // Points the use ray from `origin` at `target` (the view from `eye` as well where the use
  // may follow the view), and takes the pointer back to rest.
  virtual void PointUse(Vec origin, Vec eye, Vec target) = 0;
  virtual void RestPointer() = 0;
  virtual void Use(bool down) = 0;
  // Asks for a picture of the view; what it gives is asked again at every look at the log
  // until it names the picture's files (one a view: flat one, in the headset two eyes).
  using Taken = std::function<std::vector<std::string>(const LogState&)>;
  virtual Taken Capture() = 0;
  virtual void Quit() = 0;
  // Whether everything asked for so far has been handed to the program.
  virtual bool Applied(const LogState& log) const = 0;

 protected:
  explicit Controls(std::string script) : script_(std::move(script)) {}
  // Appends lines of the script; each counts once handed over.
  void Append(const std::string& lines) {
    std::ofstream(script_, std::ios::app) << lines;
    lines_ += static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  }
  size_t lines_ = 0;

 private:
  std::string script_;
};

// Flat: keys W, A, S, D with Left Shift held to run, E to use, the mouse to look (0.003
// radians a count, pitch down for a positive count), counted so the view comes back exactly.
class FlatControls : public Controls {
 public:
  explicit FlatControls(const std::string& script) : Controls(script) {}

  void Walk(int direction, bool run) override {
    if (direction >= 0) Look(0, 0);
    Keys(direction, run);
  }
  void Hold(int direction) override { Keys(direction, false); }
  // A short step: the walk let go as soon as the log shows the player moved (PulseMoved), while
  // it is still gathering speed. A walk let go only once the log shows it arrived goes on for
  // the frames the let-go takes to come, a long way on a busy machine (past the ladder's width).
  void PulseMoved() override { Keys(-1, false); }
  // The walk toward a place is let go this far short of it, short steps take it the rest.
  float Coasting() const override { return 40; }
  // The pitch stays inside the client's limit (about 84 degrees), where counts are not lost.
  void Look(float yaw, float pitch) override {
    const float most = 80 * kPi / 180;
    const long x = std::lround(yaw / 0.003f), y = std::lround(std::clamp(pitch, -most, most) / 0.003f);
    if (x == x_ && y == y_) return;
    Append("+0 motion " + std::to_string(x - x_) + " " + std::to_string(y - y_) + "\n");
    x_ = x;
    y_ = y;
  }
  void PointUse(Vec origin, Vec, Vec target) override { Look(YawOf(target - origin), PitchOf(target - origin)); }
  void RestPointer() override {}
  void Use(bool down) override { Append(std::string("+0 key ") + (down ? "down" : "up") + " E\n"); }
  // The second frame dump logged from now on: the drawing thread began it after the turn (on
  // a busy machine the one it was drawing when asked may still show the view before). The
  // program dumps at most 80 frames: at one a second (one every three in sanitizer builds) they
  // last a walk slowed down twice over.
  Taken Capture() override {
    return [first = size_t(~0u)](const LogState& log) mutable -> std::vector<std::string> {
      if (first == size_t(~0u)) first = log.dumps.size();
      if (log.dumps.size() < first + 2) return {};
      return {log.dumps[first + 1]};
    };
  }
  void Quit() override { Append("+0 quit\n"); }
  bool Applied(const LogState& log) const override { return log.handed >= lines_; }

 private:
  // Presses the keys of a direction (running with `run`), letting go of the others.
  void Keys(int direction, bool run) {
    std::set<std::string> now = KeysOf(walking_), next = KeysOf(direction);
    if (running_) now.insert("Left Shift");
    if (run && direction >= 0) next.insert("Left Shift");
    running_ = run && direction >= 0;
    std::string lines;
    for (const std::string& k : now)
      if (!next.count(k)) lines += "+0 key up " + k + "\n";
    for (const std::string& k : next)
      if (!now.count(k)) lines += "+0 key down " + k + "\n";
    walking_ = direction;
    if (!lines.empty()) Append(lines);
  }
  static std::set<std::string> KeysOf(int direction) {
    static const char* const kKeys[8][2] = {{"W", ""}, {"W", "D"}, {"D", ""}, {"S", "D"},
                                            {"S", ""}, {"S", "A"}, {"A", ""}, {"W", "A"}};
    std::set<std::string> keys;
    if (direction < 0) return keys;
    for (const char* k : kKeys[direction])
      if (*k) keys.insert(k);
    return keys;
  }
  int walking_ = -1;
  bool running_ = false;
  long x_ = 0, y_ = 0;
};

// In the headset: the left stick walks in the head's frame (the head is turned back before a
// walk), the head alone turns the view (the body keeps its turn from the start: a snap turn is
// a relative step the test could not see taken), the right hand's gun points the use ray and
// its grip uses; the runtime keeps the eye images of a frame on request.
class HeadsetControls : public Controls {
 public:
  HeadsetControls(const std::string& script, std::string report) : Controls(script), report_(std::move(report)) {
    RestPointer();
  }

  void Walk(int direction, bool) override {
    if (direction < 0) {
      Append("input left thumbstick 0 0\n");
      return;
    }
    Look(0, 0);
    const float a = static_cast<float>(direction) * kPi / 4;
    Append("input left thumbstick " + Num(std::sin(a)) + " " + Num(std::cos(a)) + "\n");
  }
  void Hold(int direction) override {
    if (direction < 0) return Walk(-1, false);
    const float a = static_cast<float>(direction) * kPi / 4;
    Append("input left thumbstick " + Num(std::sin(a)) + " " + Num(std::cos(a)) + "\n");
  }
  void Pulse(int direction) override {
    Look(0, 0);
    const float a = static_cast<float>(direction) * kPi / 4;
    Append("input left thumbstick " + Num(std::sin(a)) + " " + Num(std::cos(a)) + "\n");
  }
  void PulseMoved() override { Append("input left thumbstick 0 0\n"); }
  // The let-go reaches the program at its next reading of the controllers: a frame or two of
  // the program's on a busy machine.
  float Coasting() const override { return 40; }
  void Look(float yaw, float pitch) override { Append("head 0 1.6 0 " + Rotation(yaw, pitch) + "\n"); }
  // The gun points the use ray; without a gun in the hand (a thrown weapon) the view does,
  // so the head turns there too.
  void PointUse(Vec origin, Vec eye, Vec target) override {
    Append("hand right " + std::string(kUseHand) + " " + Rotation(YawOf(target - origin), PitchOf(target - origin)) +
           "\n");
    Look(YawOf(target - eye), PitchOf(target - eye));
  }
  // Low at the side, pointing down, out of the view.
  void RestPointer() override { Append("hand right 0.3 0.8 0 -0.5 0 0 0.8660254\n"); }
  void Use(bool down) override { Append(std::string("input right squeeze/value ") + (down ? "1" : "0") + "\n"); }
  // The runtime keeps the eye images of the next frame beside its report
  // ("<report>.f<frame>.eye<v>.ppm"): the first pair that was not there before.
  Taken Capture() override {
    const std::set<std::string> before = KeptFrames();
    Append("keep 1\n");
    return [this, before](const LogState&) -> std::vector<std::string> {
      for (const std::string& kept : KeptFrames()) {
        if (before.count(kept)) continue;
        const std::vector<std::string> eyes = {kept + ".eye0.ppm", kept + ".eye1.ppm"};
        RgbaImage image;
        if (ReadPpmFile(eyes[0], &image) && ReadPpmFile(eyes[1], &image)) return eyes;
      }
      return {};
    };
  }
  void Quit() override {}
  bool Applied(const LogState& log) const override { return static_cast<size_t>(log.scriptLine) >= lines_; }

  // Where the hand that uses stands in the tracking space (metres).
  static constexpr const char* kUseHand = "0 1.4 -0.2";

 private:
  static std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    return text;
  }
  // The kept frames beside the report, each as "<report>.f<frame>".
  std::set<std::string> KeptFrames() const {
    std::set<std::string> kept;
    const std::filesystem::path report(report_);
    const std::string prefix = report.filename().string() + ".f", suffix = ".eye1.ppm";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(report.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        kept.insert((report.parent_path() / name.substr(0, name.size() - suffix.size())).string());
    }
    return kept;
  }
  // The tracking space turns the other way about y and x: a view turned toward +x and down.
  static std::string Rotation(float yaw, float pitch) {
    const float sy = std::sin(-yaw / 2), cy = std::cos(-yaw / 2), sx = std::sin(-pitch / 2), cx = std::cos(-pitch / 2);
    return Num(cy * sx) + " " + Num(sy * cx) + " " + Num(-sy * sx) + " " + Num(cy * cx);
  }

  std::string report_;
};

// The walk as a list of steps, each called at every look at the log until it says it is done.
class Walk {
 public:
  using Step = std::function<bool()>;

  explicit Walk(bool flat) : flat_(flat) {}
  void UseControls(Controls* controls) { c_ = controls; }

  // Runs the steps against the log; true once the last is done or the walk failed.
  bool Drive(const std::string& out) {
    log_.Read(out);
    while (next_ < steps_.size()) {
      if (!started_) {
        started_ = true;
        stepFrom_ = out.size();
        stepSteps_ = log_.steps;
        stepMoved_ = false;
        pulses_ = 0;
      }
      if (!steps_[next_]()) return false;
      if (next_ >= steps_.size()) return true;
      ++next_;
      started_ = false;
    }
    return true;
  }

  void Then(Step s) { steps_.push_back(std::move(s)); }

  // Waits for the text in the log (from the start of the run).
  void WaitFor(const std::string& text) {
    Then([this, text] { return log_.Has(text, 0); });
  }
  // Waits until the player took `n` more steps.
  void Pause(size_t n) {
    Then([this, n] { return log_.steps >= stepSteps_ + n; });
  }
  // Walks (or runs) until `arrived` says so of the player's place, then stands still: the
  // walk stops short by the controls' coasting and short steps take it the rest of the way.
  void WalkUntil(int direction, std::function<bool(Vec)> arrived, bool run = true) {
    Then([this, direction, arrived, run] {
      const float a = static_cast<float>(direction) * kPi / 4, lead = c_->Coasting();
      const Vec ahead = log_.position + Vec{std::sin(a) * lead, 0, std::cos(a) * lead};
      if (arrived(log_.position) || arrived(ahead)) {
        if (stepMoved_) c_->Walk(-1, false);
        return true;
      }
      if (!stepMoved_) {
        c_->Walk(direction, run);
        stepMoved_ = true;
      }
      return false;
    });
    StandStill();
    Then([this, direction, arrived] {
      if (arrived(log_.position)) {
        if (stepMoved_) c_->Walk(-1, false);
        return true;
      }
      if (!stepMoved_) {
        if (++pulses_ > 40) return Fail("the player did not get there in 40 short steps");
        c_->Pulse(direction);
        stepMoved_ = true;
        pulseMoved_ = false;
        pulseFrom_ = log_.position;
        stepSteps_ = log_.steps;
        return false;
      }
      if (!pulseMoved_ && (std::fabs(log_.position.x - pulseFrom_.x) > 0.5f || std::fabs(log_.position.z - pulseFrom_.z) > 0.5f)) {
        c_->PulseMoved();
        pulseMoved_ = true;
      }
      // The step was handed over and the player stands again: look once more.
      if (c_->Applied(log_) && log_.steps >= stepSteps_ + 10 && log_.StillFor(6, 0.3)) {
        if (!pulseMoved_) c_->PulseMoved();  // held against something: let go before the next
        stepMoved_ = false;
      }
      return false;
    });
    StandStill();
  }
  // Runs until something stops the player, then lets go.
  void WalkToStop(int direction) {
    Then([this, direction] {
      if (!stepMoved_) {
        c_->Walk(direction, true);
        stepMoved_ = true;
        walkHanded_ = false;
      }
      // Counted from when the walk was handed over (a busy machine may take a while).
      if (!walkHanded_) {
        if (!c_->Applied(log_)) return false;
        walkHanded_ = true;
        stepSteps_ = log_.steps;
      }
      // It moved, then stood pressed against what stopped it.
      if (log_.steps < stepSteps_ + 20 || !log_.StillFor(12, 0.6)) return false;
      c_->Walk(-1, false);
      return true;
    });
    StandStill();
  }
  // Faces along `yaw`, looks up and goes ahead (onto a ladder and up it) until a move of the
  // player asked for a place above `height`, then lets go.
  void Climb(float yaw, float height) {
    Then([this, yaw] {
      c_->Look(yaw, -1.2f);
      c_->Hold(0);
      return true;
    });
    Then([this, height] {
      if (log_.highest < height) return false;
      c_->Hold(-1);
      return true;
    });
  }
  void StandStill() {
    Then([this] { return log_.StillFor(8, 0.3); });
  }
  void WaitApplied() {
    Then([this] { return c_->Applied(log_); });
  }
  // A view of a place: turned to from where the player stands the first time it is taken,
  // at the same angles every later time.
  struct View {
    Vec target;
    bool fixed = false;
    float yaw = 0, pitch = 0;
  };
  // Turns the view (the pointer at rest), lets it settle and takes `count` pictures `gap`
  // steps apart; `where` gets the player's place, `pictures` the files of each.
  void Pictures(std::shared_ptr<View> view, int count, size_t gap, Vec* where,
                std::vector<std::vector<std::string>>* pictures) {
    Then([this, view, pictures] {
      if (!view->fixed) {
        const Vec d = view->target - (log_.position + Vec{0, 20, 0});
        view->yaw = YawOf(d);
        view->pitch = PitchOf(d);
        view->fixed = true;
      }
      c_->RestPointer();
      c_->Look(view->yaw, view->pitch);
      pictures->clear();
      return true;
    });
    WaitApplied();
    Pause(30);
    for (int i = 0; i < count; ++i) {
      if (i > 0) Pause(gap);
      Then([this, where, pictures] {
        if (!stepMoved_) {
          taken_ = c_->Capture();
          stepMoved_ = true;
        }
        std::vector<std::string> files = taken_(log_);
        if (files.empty()) return false;
        *where = log_.position;
        pictures->push_back(std::move(files));
        return true;
      });
    }
  }
  void Picture(std::shared_ptr<View> view, Vec* where, std::vector<std::string>* picture) {
    auto taken = std::make_shared<std::vector<std::vector<std::string>>>();
    Pictures(view, 1, 0, where, taken.get());
    Then([taken, picture] {
      if (!taken->empty()) *picture = taken->front();
      return true;
    });
    keep_.push_back(taken);
  }
  // Points the use ray at the target and uses; `said` gets the "[activate]" line.
  void UseOn(Vec target, std::string* said) {
    Then([this, target] {
      c_->PointUse(log_.position + useOffset_, log_.position + Vec{0, 20, 0}, target);
      return true;
    });
    WaitApplied();
    Pause(20);
    Then([this, said] {
      if (!stepMoved_) {
        c_->Use(true);
        stepMoved_ = true;
      }
      const size_t at = log_.out->find("[activate] ", stepFrom_);
      if (at == std::string::npos) return false;
      *said = log_.out->substr(at, log_.out->find('\n', at) - at);
      c_->Use(false);
      c_->RestPointer();
      return true;
    });
  }
  // Finds where the use ray starts from the player's centre: it uses the floor straight below
  // and reads the ray's start from the log.
  void LearnUseOrigin() {
    Then([this] {
      const Vec p = log_.position;
      c_->PointUse(p + Vec{0, flat_ ? 20.0f : 40.0f, 0}, p + Vec{0, 20, 0}, p + Vec{0, -100, 1});
      return true;
    });
    Pause(20);
    Then([this] {
      if (!stepMoved_) {
        c_->Use(true);
        stepMoved_ = true;
      }
      const size_t at = log_.out->find("[activate] ray hit world only at (", stepFrom_);
      if (at == std::string::npos) return false;
      const size_t from = log_.out->find(" from (", at);
      Vec o;
      if (from == std::string::npos || std::sscanf(log_.out->c_str() + from, " from (%f,%f,%f)", &o.x, &o.y, &o.z) != 3)
        return false;
      useOffset_ = o - log_.position;
      c_->Use(false);
      c_->RestPointer();
      c_->Look(0, 0);
      return true;
    });
    Pause(10);
  }
  void Quit() {
    Then([this] {
      c_->Quit();
      return true;
    });
  }

  const LogState& Log() const { return log_; }
  LogState& Log() { return log_; }
  // Why the walk stopped before its end (empty when it did not).
  const std::string& Failure() const { return failure_; }

 private:

  // Ends the walk here, saying why.
  bool Fail(const std::string& why) {
    char where[96];
    std::snprintf(where, sizeof where, " (step %zu, the player at %.1f %.1f)", next_, log_.position.x, log_.position.z);
    failure_ = why + where;
    next_ = steps_.size();
    return true;
  }

  Controls* c_ = nullptr;
  int pulses_ = 0;
  std::string failure_;
  bool flat_;
  LogState log_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool started_ = false;
  size_t stepFrom_ = 0, stepSteps_ = 0;
  bool stepMoved_ = false;
  bool pulseMoved_ = false;  // the log showed the pulse move the player
  Vec pulseFrom_;
  bool walkHanded_ = false;
  Controls::Taken taken_;
  Vec useOffset_{0, 20, 0};
  std::vector<std::shared_ptr<std::vector<std::vector<std::string>>>> keep_;
};

// How far the mean colour of a box of the picture `rx` by `ry` pixels either side of a point
// (`dx`, `dy` from its middle) moved between two pictures of the same size (the three
// channels' differences summed); -1 when either is missing. A mean over the box is the same
// for a texture seen a pixel aside (the headset's view of one place comes back within that),
// but not for another surface showing there.
float ShiftNear(const std::string& a, const std::string& b, int rx, int ry, int dx = 0, int dy = 0) {
  RgbaImage p, q;
  if (!ReadImageFile(a, &p) || !ReadImageFile(b, &q) || p.width != q.width || p.height != q.height) return -1;
  long sum[2][3] = {}, total = 0;
  for (int y = p.height / 2 + dy - ry; y <= p.height / 2 + dy + ry; ++y)
    for (int x = p.width / 2 + dx - rx; x <= p.width / 2 + dx + rx; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      for (int c = 0; c < 3; ++c) {
        sum[0][c] += p.At(x, y)[c];
        sum[1][c] += q.At(x, y)[c];
      }
      ++total;
    }
  if (!total) return -1;
  float shift = 0;
  for (int c = 0; c < 3; ++c) shift += std::fabs(static_cast<float>(sum[0][c] - sum[1][c])) / static_cast<float>(total);
  return shift;
}

struct Views {
  Vec platformAt, raisedAt, doorBeforeAt, doorAfterAt, hingedAt, hingedAfterAt;
  std::vector<std::string> platformBefore, platformRaised, doorBefore, doorAfter, hingedBefore, hingedAfter;
  std::string switchUsed, hingedUsed;
};

// Far enough west to go into the south-west corner: walking south-west from there the player
// meets the -z wall west of its doorway and slides along it into the corner, never along the
// -x wall, whose doorway into the bay a late let-go (on a busy machine) would carry him
// through. More than 200 units of overshoot still end in the corner.
bool WestEnoughForTheCorner(Vec p) { return p.x - p.z <= 250; }

// The route, the same with either controls.
void PlanTheWalk(Walk& w, Views& v, bool flat) {
  using View = Walk::View;
  // The platform where it rests, the wall above "Door01" where the door rises to (lit by its
  // light animation as it opens), where "Door02" lies once open, its face while shut, the
  // switch's face.
  auto platform = std::make_shared<View>(View{V(kDemoPlatform)});
  auto door = std::make_shared<View>(View{V(kDemoDoor) + Vec{-6, 116, 0}});
  auto hinged = std::make_shared<View>(View{V(kDemoHingedDoor) + Vec{32, 0, -32}});
  const Vec hingedFace = V(kDemoHingedDoor) + Vec{4, 6, 0};
  const Vec switchFace = V(kDemoSwitch) + Vec{0, 0, 3};

  w.WaitFor(std::string("SKIP -> '") + kDemoIntroName + "'");
  w.StandStill();
  w.LearnUseOrigin();
  // East of the start (walking: the ladder stands further east on the wall) and against the
  // -z wall by the switch: the platform from there (flat), the switch used, the platform raised.
  w.WalkUntil(2, [](Vec p) { return p.x >= 470; }, false);
  w.WalkToStop(4);
  if (flat) w.Picture(platform, &v.platformAt, &v.platformBefore);
  w.UseOn(switchFace, &v.switchUsed);
  // The platform's last key turns its keyframer off: it stays up.
  w.WaitFor(std::string("] '") + kDemoKeyFramerName + "' msg='OFF'");
  if (flat) w.Picture(platform, &v.raisedAt, &v.platformRaised);
  // Off the wall (the lock stands on it), west, and into the south-west corner: "Door01"
  // from there, across the room.
  w.WalkUntil(0, [](Vec p) { return p.z >= 50; });
  w.WalkUntil(6, WestEnoughForTheCorner);
  w.WalkToStop(5);
  w.Picture(door, &v.doorBeforeAt, &v.doorBefore);
  // Up the -x wall (between the mirror and the basin's curb), against it, and back onto the
  // hinged door's far side: the door from there, used (with the pistol still in the hand,
  // which points the use ray in the headset), and again.
  w.WalkUntil(2, [](Vec p) { return p.x >= 36; }, false);
  w.WalkUntil(0, [](Vec p) { return p.z >= 680; });
  w.WalkToStop(6);
  w.WalkToStop(4);
  w.Picture(hinged, &v.hingedAt, &v.hingedBefore);
  w.UseOn(hingedFace, &v.hingedUsed);
  w.Pause(60);
  w.Picture(hinged, &v.hingedAfterAt, &v.hingedAfter);
  // East along the door's far side, south into "Trigger01" (standing in it a moment), on to
  // the pillar, round it and back into the corner: "Door01" again. The walk east walks and
  // aims short of the trigger's middle: a busy machine lets the player go on well past the
  // place where the test let go (the trigger by the guard's post lies east of it).
  w.WalkUntil(2, [](Vec p) { return p.x >= 370; }, false);
  w.WalkUntil(4, [](Vec p) { return p.z <= 530; });
  w.Pause(30);
  w.WalkToStop(4);
  w.WalkUntil(2, [](Vec p) { return p.x >= 456; });
  w.WalkUntil(4, [](Vec p) { return p.z <= 96; });
  // Off the -z wall, should the walk south have gone on to it: along the wall the walk west
  // would catch on the doorway's jamb.
  w.WalkUntil(0, [](Vec p) { return p.z >= 50; });
  w.WalkUntil(6, WestEnoughForTheCorner);
  w.WalkToStop(5);
  w.Picture(door, &v.doorAfterAt, &v.doorAfter);
  w.Quit();
}

// Plays the walk in `folder` (flat, or in the headset with `vr`); `failure` says why the
// walk did not get to its end (empty when it did).
ChildResult PlayTheWalk(const std::string& folder, const std::string& demo, bool vr,
                        const std::function<void(Walk&)>& plan, std::string* failure) {
  const std::string script = folder + (vr ? "/headset.txt" : "/input.txt");
  const std::string report = folder + "/runtime-report.txt";
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  std::ofstream(script).flush();
  Walk walk(!vr);
  std::unique_ptr<Controls> controls;
  if (vr) controls = std::make_unique<HeadsetControls>(script, report);
  else controls = std::make_unique<FlatControls>(script);
  walk.UseControls(controls.get());
  plan(walk);
  std::vector<std::pair<std::string, std::string>> more = {
      {"VORLEN_SKIP_CINEMATIC", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"},
#if DREV_DOORS_WALK_PROGRAM_VR
      {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_EYE_WIDTH", "256"}, {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_SCRIPT", script},
      {"SIMXR_REPORT", report}};
#else
      {"SDL_VIDEODRIVER", "offscreen"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
      // The program dumps at most 80 frames a run: a dump every second would run out before a
      // walk slowed down by the sanitizers reaches its last view.
      {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", std::to_string(static_cast<int>(kTimeScale))},
      {"VORLEN_DUMP_INWORLD", "1"},
      {"VORLEN_DUMP_DIR", dumps}};
#endif
  ChildOptions options = DemoMissionRunOptions(folder, more);
  for (const char* off : {"VORLEN_AUTOCOMMAND", "VORLEN_ACT_PROBE"}) options.unset_env.push_back(off);
  options.stop_after_seconds = 240 * kTimeScale;  // a walk on a busy machine takes a minute or two
  bool walked = false;
  options.stop_when = [&](const std::string& out) { return walked = walk.Drive(out); };
  options.stop_delay_seconds = 1.0 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {vr ? "--vr" : "--flat", "--width", "480", "--height", "270", "--profile",
                                          demo + "/demo_mission.profile"},
                           options, folder);
  *failure = walked ? walk.Failure() : "the walk did not get to its end";
  return r;
}

// One place to within a quarter unit (the walls stop the player there to a hundredth or so).
bool Same(Vec a, Vec b) { return std::fabs(a.x - b.x) < 0.25f && std::fabs(a.z - b.z) < 0.25f; }

// What both walks show: the switch, the trigger and the hinged door were reached and used,
// each view was taken twice from one place, and the pictures changed where the things moved.
void CheckTheWalk(const ChildResult& r, const Views& v, const std::string& failure) {
  const std::string& log = r.out;
  ASSERT_EQ(failure, "") << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(v.switchUsed.find(std::string("ACTIVATE -> '") + kDemoSwitchName + "'"), std::string::npos) << v.switchUsed;
  EXPECT_NE(v.hingedUsed.find(std::string("ACTIVATE -> '") + kDemoHingedDoorName + "'"), std::string::npos)
      << v.hingedUsed;
  FindInOrder(log, {"[trig-act t=", std::string("] ") + kDemoTriggerName + "\n"});
  // Each of the client's steps moves the player by one step's time at most (a slow frame runs
  // several steps; each must not move it by the whole frame's time).
  float longest = 0;
  for (size_t at = log.find("[move] req ("); at != std::string::npos; at = log.find("[move] req (", at + 1)) {
    Vec a, b;
    if (std::sscanf(log.c_str() + at, "[move] req (%f,%f,%f)->(%f,%f,%f)", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z) == 6)
      longest = std::max(longest, std::hypot(b.x - a.x, b.z - a.z));
  }
  EXPECT_LT(longest, 12.0f) << "a client step moved the player that far";
  auto at = [](Vec a, Vec b) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f) and (%.2f, %.2f)", a.x, a.z, b.x, b.z);
    return std::string(text);
  };
  EXPECT_TRUE(Same(v.doorBeforeAt, v.doorAfterAt)) << at(v.doorBeforeAt, v.doorAfterAt);
  EXPECT_TRUE(Same(v.hingedAt, v.hingedAfterAt)) << at(v.hingedAt, v.hingedAfterAt);
  ASSERT_FALSE(v.doorBefore.empty());
  for (size_t eye = 0; eye < v.doorBefore.size(); ++eye) {
    SCOPED_TRACE(v.doorBefore[eye]);
    // "Door01" rose into the view's middle, where the wall above it showed; beside it the
    // wall is as it was.
    const float door = ShiftNear(v.doorBefore[eye], v.doorAfter[eye], 2, 2);
    const float wall = ShiftNear(v.doorBefore[eye], v.doorAfter[eye], 4, 4, -24);
    EXPECT_GT(door, 12.0f) << v.doorAfter[eye];
    EXPECT_LT(wall, 8.0f) << v.doorAfter[eye];
    // "Door02" swung into the room across the view's middle.
    const float hinged = ShiftNear(v.hingedBefore[eye], v.hingedAfter[eye], 6, 6);
    EXPECT_GT(hinged, 20.0f) << v.hingedAfter[eye];
  }
  // Flat, the platform rose from its place: what lies under it shows there now (its place is
  // a thin strip from here, some 3 pixels high in a picture 90 high). The headset's walk does
  // not look: in its eye images the raised platform was not told from its place reliably.
  if (v.platformBefore.empty()) return;
  EXPECT_TRUE(Same(v.platformAt, v.raisedAt)) << at(v.platformAt, v.raisedAt);
  RgbaImage picture;
  ASSERT_TRUE(ReadImageFile(v.platformBefore[0], &picture));
  ASSERT_EQ(v.platformRaised.size(), 1u);
  EXPECT_GT(ShiftNear(v.platformBefore[0], v.platformRaised[0], 3, std::max(1, picture.height / 90)), 20.0f)
      << v.platformRaised[0];
}

#if !DREV_DOORS_WALK_PROGRAM_VR
TEST(DoorsWalkProgramTest, FlatThePlayerOpensTheDoorsAndStartsThePlatform) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  Views views;
  std::string failure;
  const ChildResult r = PlayTheWalk(folder, demo, false, [&](Walk& w) { PlanTheWalk(w, views, true); }, &failure);
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  ASSERT_EQ(r.out.find("[siminput] script '" + folder + "/input.txt' refused"), std::string::npos);
  CheckTheWalk(r, views, failure);
}

// Into the security camera's view by the platform: it focuses on the player, detects him and
// sets the alarm box off, which rings the chime. Then east along the -z wall to the ladder,
// facing it and looking up: the player goes up it to the ceiling.
TEST(DoorsWalkProgramTest, FlatTheSecurityCameraSpotsThePlayerAndTheLadderTakesHimUp) {
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  std::string failure;
  const ChildResult r = PlayTheWalk(
      folder, demo, false,
      [&](Walk& w) {
        w.WaitFor(std::string("SKIP -> '") + kDemoIntroName + "'");
        w.StandStill();
        // Walking (a busy machine lets the player go on past where the test let go): between
        // "Trigger01" on the west and the platform on the east, within the camera's range.
        w.WalkUntil(1, [](Vec p) { return p.x >= 505; }, false);
        w.WalkUntil(0, [](Vec p) { return p.z >= 440; }, false);
        w.WaitFor("[snd-al] 'Snd\\Props\\SecurityCamera\\Detect.wav'");
        w.WalkUntil(4, [](Vec p) { return p.z <= 100; });
        // Off the -z wall, should the run south have gone on to it (a late let-go on a busy
        // machine): a walk east near the wall meets the ladder's volume (32 deep) short of its
        // middle, takes the player onto it there and the ground steps the walk follows stop.
        w.WalkUntil(0, [](Vec p) { return p.z >= 80; }, false);
        w.WalkUntil(2, [](Vec p) { return p.x >= 690; }, false);
        // Back west, should the walk east have gone on past the ladder's middle.
        w.WalkUntil(6, [](Vec p) { return p.x <= 704; });
        // Straight on to the wall and up (on the ladder the client logs no ground steps, so
        // the climb is told by the moves it asks for).
        w.Climb(kPi, kDemoRoomMax.y - 64);
        w.Quit();
      },
      &failure);
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  ASSERT_EQ(failure, "") << r.out.substr(r.out.size() > 6000 ? r.out.size() - 6000 : 0);
  // The camera sends its spot message before it plays its own detect sound, in the same
  // update: the chime and that sound start in one frame, in either order.
  const size_t focused = FindInOrder(r.out, {"[snd-al] 'Snd\\Props\\SecurityCamera\\Focusing.wav'"});
  FindInOrder(r.out, {"[snd-al] 'Snd\\Props\\SecurityCamera\\Detect.wav'"}, focused);
  if (focused == std::string::npos ||
      FindInOrder(r.out, {std::string("[snd-al] '") + kDemoChimeSound}, focused) == std::string::npos) {
    // What the log says of the chime and the alarm, for the failure.
    std::string said;
    for (size_t at = r.out.find("DemoChime"); at != std::string::npos; at = r.out.find("DemoChime", at + 1)) {
      const size_t start = r.out.rfind('\n', at) + 1;
      said += r.out.substr(start, r.out.find('\n', at) - start) + "\n";
    }
    ADD_FAILURE() << "the chime: " << said;
  }
  // Up the ladder: the place the moves asked for rose to the ceiling, by the ladder.
  float x = 0, z = 0, top = 0;
  for (size_t at = r.out.find("[move] req ("); at != std::string::npos; at = r.out.find("[move] req (", at + 1)) {
    Vec a, b;
    if (std::sscanf(r.out.c_str() + at, "[move] req (%f,%f,%f)->(%f,%f,%f)", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z) == 6 &&
        b.y > top) {
      top = b.y;
      x = b.x;
      z = b.z;
    }
  }
  EXPECT_GE(top, kDemoRoomMax.y - 64);
  EXPECT_NEAR(x, kDemoLadder.x, 24);
  EXPECT_LT(z, 40);
}
#else
TEST(DoorsWalkProgramTest, InTheHeadsetThePlayerOpensTheDoorsAndStartsThePlatform) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string(), demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  Views views;
  std::string failure;
  const ChildResult r = PlayTheWalk(folder, demo, true, [&](Walk& w) { PlanTheWalk(w, views, false); }, &failure);
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_EQ(r.out.find("[simxr] script line"), std::string::npos) << "the runtime skipped a line";
  CheckTheWalk(r, views, failure);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
