#pragma once
// A VR session against the simulated headset with the validation layer on: the fixture
// every headset test uses, and helpers that turn frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "support/vr/sim_xr_harness.h"
#include "render/core/gl_functions.h"
#include "support/render_core/gl_test_context.h"
#include "vr/vr_session.h"

namespace drev::test {

// The GL side is the shared debug context: a GL error or a high-severity debug message
// fails the test too.
class SimHeadsetTest : public GLTest {
 protected:
  // Override to change the runtime before the session starts.
  virtual simxr::Config RuntimeConfig() { return {}; }
  // Override to run without the validation layer (which allocates in every call).
  virtual bool Validation() { return true; }

  void SetUp() override {
    if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
    GLTest::SetUp();
    if (IsSkipped()) return;
    LogRing::Instance().ResetForTest();
    env_ = std::make_unique<SimXrEnvironment>(RuntimeConfig(), Validation());
    ASSERT_NE(env_->control(), nullptr);
    session_ = std::make_unique<vr::VrSession>();
  }

  void TearDown() override {
    if (!env_) return;
    ShutdownSession();
    const std::vector<std::string> errors = env_->ValidationErrors();
    EXPECT_TRUE(errors.empty()) << "validation layer:\n" << env_->Report();
    GLTest::TearDown();
  }

  void ShutdownSession() {
    if (session_) session_->Shutdown();
    session_.reset();
  }

  simxr::Control& sim() { return *env_->control(); }
  vr::VrSession& session() { return *session_; }

  // Init and swapchains, then frames until the session shows the application's frames.
  void StartVisible() {
    ASSERT_TRUE(session_->Init());
    ASSERT_TRUE(session_->CreateSwapchains());
    for (int i = 0; i < 10 && !session_->visible.load(); ++i) Frame();
    ASSERT_TRUE(session_->visible.load());
  }

  // One frame: begin, publish and latch, then each eye drawn by clearing to its colour
  // (unless `draw` is false), end. Returns BeginFrame's result.
  bool Frame(bool draw = true, const float left[4] = kRed, const float right[4] = kGreen) {
    if (!session_->BeginFrame()) return false;
    session_->PublishLocatedViews();
    session_->LatchViewsForRender();
    for (int eye = 0; eye < 2 && draw; ++eye) {
      if (!session_->BeginEye(eye)) continue;
      const float* c = eye == 0 ? left : right;
      render::GL().ClearColor(c[0], c[1], c[2], c[3]);
      render::GL().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    session_->EndFrame();
    return true;
  }

  // Whether a log line containing `text` was written since the ring was last reset.
  static bool Logged(const std::string& text) {
    for (const std::string& line : LogRing::Instance().NewestLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  static constexpr float kRed[4] = {1, 0, 0, 1};
  static constexpr float kGreen[4] = {0, 1, 0, 1};
  static constexpr float kBlue[4] = {0, 0, 1, 1};

  std::unique_ptr<SimXrEnvironment> env_;
  std::unique_ptr<vr::VrSession> session_;
};

}  // namespace drev::test
