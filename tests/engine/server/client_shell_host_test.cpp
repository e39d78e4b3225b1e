/*
 * Checks the host that stands between the engine's client shell interface and a game's
 * IClientShell. Calls made on the host reach a FakeShell, which notes many of them as text and
 * gives fixed answers, so that order, arguments and results can be compared. The host does not
 * delete the shell itself: on destruction it hands it to the callback given at creation, if there
 * was one. A failed start-up is returned to the caller and logged.
 */
#include "engine/server/client_shell_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"

namespace drev::compat {
namespace {

// The answers are fixed and easy to tell apart, so a call forwarded to the wrong method shows.
// Methods that just return a constant add nothing to calls.
struct FakeShell : IClientShell {
  KRRESULT initResult = KR_OK;
  std::vector<std::string> calls;
  KRRESULT OnEngineInitialized(void* a, void* b) override {
    // The host is expected to pass two null pointers. Anything else is noted as "init-args" and
    // fails the comparison.
    calls.push_back(a || b ? "init-args" : "init");
    return initResult;
  }
  uint32_t GetIRColors(KRVector* hot, KRVector*) override {
    calls.push_back("ir");
    hot->x = 3;
    return 1;
  }
  uint32_t Reserved4() override { return 77; }
  void OnKeyDown(int32_t key, int32_t repeat) override { calls.push_back("key" + std::to_string(key + repeat)); }
  float GetPlayerPitch() override { return 0.25f; }
  uint32_t GetScreenTint(KRVector* colour) override {
    calls.push_back("tint");
    *colour = {0.5f, 0, 0};
    return 1;
  }
  uint32_t IsInWorld() override { return 1; }
  int32_t GetGameState() override { return 7; }
  uint32_t OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) override {
    // The force is cut to a whole number: object 9 with a force of 12.5 is noted as
    // "touch9+info12".
    calls.push_back("touch" + std::to_string(object) + (info ? "+info" : "") + std::to_string(int(force)));
    return 0;
  }
  uint32_t OnMenuScreenDrawing(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh) override {
    calls.push_back("before" + Rect(x, y, w, h, ww, wh));
    return 0;
  }
  uint32_t OnMenuScreenDrawn(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh) override {
    calls.push_back("after" + Rect(x, y, w, h, ww, wh));
    return 0;
  }
  static std::string Rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) +
           "," + std::to_string(ww) + "," + std::to_string(wh) + ")";
  }
};

// The callback is a plain function and cannot carry state, so it leaves its argument here. It
// deletes nothing, since the shell in the test lives on the stack.
IClientShell* g_deleted = nullptr;
void RecordDelete(IClientShell* s) { g_deleted = s; }

TEST(ClientShellHost, ForwardsOperationsAndHandsTheShellBackOnDestruction) {
  EXPECT_EQ(CreateClientShellHost(nullptr, &RecordDelete), nullptr);
  FakeShell shell;
  std::unique_ptr<drev::engine::IEngineClientShell> host(CreateClientShellHost(&shell, &RecordDelete));
  ASSERT_NE(host, nullptr);
  host->OnEngineInitialized();
  KRVector hot, cold;
  EXPECT_EQ(host->GetInfraredColors(&hot, &cold), 1u) << "the shell's answer: the infrared view is on";
  host->OnKeyDown(4, 1);
  EXPECT_EQ(hot.x, 3.0f);
  // StartCampaign ends in the shell's Reserved4, whose answer is 77.
  EXPECT_EQ(host->StartCampaign(), 77u);
  EXPECT_EQ(host->GetPlayerPitch(), 0.25f);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"init", "ir", "key5"}));

  // The frame's tint comes from the shell through the camera override point; the rotation
  // output is not the shell's to write.
  KRVector tint;
  KRRotation untouched{1, 2, 3, 4};
  EXPECT_EQ(host->GetCameraOverridePoint(&tint, &untouched), 1u);
  EXPECT_EQ(tint.x, 0.5f);
  EXPECT_EQ(untouched.w, 4.0f);
  EXPECT_EQ(host->IsInWorld(), 1u);
  EXPECT_EQ(host->GetGameState(), 7);
  CollisionInfo info;
  host->OnTouchNotify(9, &info, 12.5f);
  // Reserved30 and Reserved31 reach the shell as the calls before and after the menu screen is
  // drawn. The numbers describe a 960 wide area centred in 1280: (1280 - 960) / 2 = 160.
  host->Reserved30(160, 0, 960, 720, 1280, 720);
  host->Reserved31(160, 0, 960, 720, 1280, 720);
  EXPECT_EQ(host->ClientShell(), &shell);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"init", "ir", "key5", "tint", "touch9+info12",
                                                   "before(160,0,960,720,1280,720)",
                                                   "after(160,0,960,720,1280,720)"}));
  g_deleted = nullptr;
  host.reset();
  EXPECT_EQ(g_deleted, &shell);

  // No callback: only the host goes.
  delete CreateClientShellHost(&shell, nullptr);
}

TEST(ClientShellHost, FailedStartUpIsReturnedAndLoggedOncePerCall) {
  FakeShell shell;
  std::unique_ptr<drev::engine::IEngineClientShell> host(CreateClientShellHost(&shell, nullptr));
  LogRing::Instance().ResetForTest();
  EXPECT_EQ(host->OnEngineInitialized(), KR_OK);
  EXPECT_EQ(LogRing::Instance().Count(), 0u);
  // The shell's failure reaches the caller unchanged, logged once.
  shell.initResult = KR_ERROR;
  EXPECT_EQ(host->OnEngineInitialized(), KR_ERROR);
  EXPECT_EQ(LogRing::Instance().Count(), 1u);
  EXPECT_NE(LogRing::Instance().NewestLines(1)[0].find("OnEngineInitialized failed (KRRESULT 1)"), std::string::npos);
}

}  // namespace
}  // namespace drev::compat
