// The simulated headset following its control script (SIMXR_SCRIPT, set for this binary)
// during a session: settings hold until changed, "@" lines wait for their frame (or, "@+",
// for frames after the line before them), and lines appended while the session runs are
// taken at the next frame (input lines at the next sync of the controllers).
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "vr/vr_input.h"
#include "vr/vr_test_session.h"

namespace drev::test {
namespace {

class ControlScriptSessionTest : public SimHeadsetTest {
 protected:
  // Written before the runtime's first frame reads it.
  ControlScriptSessionTest() {
    const char* path = std::getenv("SIMXR_SCRIPT");
    path_ = path ? path : "";
    std::ofstream(path_, std::ios::trunc) << "input right trigger/value 1\n"
                                             "grip right 0.3 1.0 -0.4\n"
                                             "input left bogus/click 1\n"
                                             "@40 input right trigger/value 0\n"
                                             "grip right 0.1 1.2 -0.2\n";
  }
  void InputFrame() {
    ASSERT_TRUE(Frame());
    input_.Sync(session().session);
    vr::VrRecentre recentre;
    input_.UpdatePoses(session().app_space, session().latched_time, &recentre);
  }
  void TearDown() override {
    input_.Shutdown();
    SimHeadsetTest::TearDown();
  }
  std::string path_;
  vr::VrInput input_;
};

TEST_F(ControlScriptSessionTest, ScriptedPosesAndButtonsHoldUntilChanged) {
  ASSERT_FALSE(path_.empty()) << "SIMXR_SCRIPT is set for this test binary";
  sim().SetInteractionProfile("/interaction_profiles/oculus/touch_controller");
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(input_.Init(session().instance, session().session));
  for (int i = 0; i < 3; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 1.0f);
  ASSERT_TRUE(input_.GripPose(1).valid);
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.3f);
  // Held frame after frame until the line that waits for frame 40.
  while (sim().FramesWaited() < 38) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 1.0f);
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.3f) << "the line after the waiting one waits too";
  for (int i = 0; i < 4; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.0f);
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.1f);

  // Appended while the session runs; the unfinished line waits for its newline.
  std::ofstream(path_, std::ios::app) << "input right trigger/value 0.5\ngrip right 0.4";
  InputFrame();
  InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.5f);
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.1f);
  std::ofstream(path_, std::ios::app) << " 1 -0.3\n";
  InputFrame();
  InputFrame();
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.4f);

  // "@+n" counts from the frame the line before it ran in, whatever the frame is by now.
  while (sim().FramesWaited() < 80) InputFrame();
  std::ofstream(path_, std::ios::app) << "input right trigger/value 1\n@+5 input right trigger/value 0\n";
  for (int i = 0; i < 3; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 1.0f) << "the relative wait is not over yet";
  for (int i = 0; i < 5; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.0f);

  // A mark changes nothing but runs in the frame that reads it, said with that frame, so
  // "@+n" after it counts from the frame that saw it however long the script was quiet.
  while (sim().FramesWaited() < 120) InputFrame();
  testing::internal::CaptureStderr();
  std::ofstream(path_, std::ios::app) << "mark seen\n@+5 input right trigger/value 0.5\n";
  const uint64_t reading = sim().FramesWaited();
  for (int i = 0; i < 3; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.0f) << "five frames after the mark are not over yet";
  for (int i = 0; i < 5; ++i) InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.5f);
  const std::string marked = testing::internal::GetCapturedStderr();
  EXPECT_NE(marked.find("[simxr] frame " + std::to_string(reading) + ": mark seen\n"), std::string::npos) << marked;

  // The controllers' sync takes an appended input line at once, with no frame between; an
  // input line behind a pose line waits with it for the frame.
  std::ofstream(path_, std::ios::app) << "input right trigger/value 0.25\n";
  input_.Sync(session().session);
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.25f);
  std::ofstream(path_, std::ios::app) << "grip right 0.2 1.0 -0.4\ninput right trigger/value 0.75\n";
  input_.Sync(session().session);
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.25f) << "behind the pose line";
  InputFrame();
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.75f);
  EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.2f);

  // A timed window: the frames ended from the frame that took "time on" to the one before the
  // frame that takes "time off", summed up on standard error.
  std::ofstream(path_, std::ios::app) << "time on\n";
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) InputFrame();
  std::ofstream(path_, std::ios::app) << "time off\ntime off\n";
  InputFrame();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[simxr] timed 10 frames: wait-to-end p50 "), std::string::npos) << said;
  EXPECT_NE(said.find("[simxr] timed 0 frames: no \"time on\" before"), std::string::npos) << said;

  // "hold on": the next frame waits for "hold off", while the controllers' sync (here on
  // another thread) goes on taking input lines.
  std::ofstream(path_, std::ios::app) << "hold on\n";
  std::atomic<bool> let_go{false};
  float seen = -1;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ofstream(path_, std::ios::app) << "input right trigger/value 1\n";
    input_.Sync(session().session);
    seen = input_.GetAxis(vr::kActionTrigger, 1);
    let_go = true;
    std::ofstream(path_, std::ios::app) << "hold off\n";
  });
  const bool began = session().BeginFrame();
  const bool waited = let_go.load();
  other.join();
  ASSERT_TRUE(began);
  EXPECT_TRUE(waited) << "the frame began before \"hold off\"";
  EXPECT_FLOAT_EQ(seen, 1.0f) << "the sync took the input line while the frame was held";
  session().EndFrame();
}

}  // namespace
}  // namespace drev::test
