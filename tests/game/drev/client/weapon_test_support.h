#pragma once
// The player-view weapon's tests: the managers load through a started client shell; each test
// drives a WeaponModel of its own with the stand-ins of weapon_test_fakes.h.
#include "drev/shared/game_messages.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"
#include "shell_fixture.h"
#include "weapon_test_fakes.h"

namespace drev::test {

// The managers loaded through a started shell over the made-up data; a weapon model of the
// test's own over the fake shell and model service; the render bridge emptied around it.
class WeaponModelTest : public testing::Test {
 protected:
  WeaponModelTest() : WeaponModelTest({{"Attributes\\Weapons.txt", PlayerWeaponsText()}}) {}
  // The start-up data with these files over it.
  explicit WeaponModelTest(const std::vector<std::pair<std::string, std::string>>& files) {
    LogRing::Instance().ResetForTest();
    drev::compat::InputBindings::Instance().ResetForTest();
    drev::engine::RenderBridge::ResetForTest();
    drev::engine::RenderBridge::ResetImagesForTest();
    for (const auto& [path, text] : StartUpGameData()) client.SetFile(path, text);
    for (const auto& [path, text] : files) client.SetFile(path, text);
    client.animationsFor["Guns\\Sidearm_pv.abc"] = {"Idle_0", "Select", "Fire", "Reload"};
    client.animationsFor["Guns\\Dagger_pv.abc"] = {"Idle_0", "Select", "Fire"};
    client.animationsFor["Guns\\Pineapple_pv.abc"] = {"Idle_0", "Select", "Fire"};
    models.sockets["Guns\\Sidearm_pv.abc"] = {"Silencer", "Scope"};
    models.sockets["Guns\\Scoped_pv.abc"] = {"Scope"};
    models.keys["Fire"] = {"FX_KEY lipstickfire on", "FIRE_KEY"};
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    started = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    weapon.Init(&client, &host, &models);
    client.sent.clear();
  }
  ~WeaponModelTest() override {
    weapon.Reset();
    shell->OnEngineTerm();
    DeleteClientShell(shell);
    drev::compat::InputBindings::Instance().ResetForTest();
    drev::engine::RenderBridge::ResetForTest();
    drev::engine::RenderBridge::ResetImagesForTest();
  }
  void SetUp() override { ASSERT_TRUE(started); }

  void Vr(bool on) { drev::engine::RenderBridge::SetVrModeActive(on); }
  // One step at the time with fire held or not.
  int32_t Step(float now, bool fire, int32_t alternate = 0) {
    client.time = now;
    return weapon.Update(position, rotation, fire, alternate);
  }
  // Fire held for `steps` steps of 1/60 s from *now, each shot taking one round from the owned
  // count as the server's report of it (message 103) does.
  void HoldFire(float* now, int steps, int32_t ammo) {
    for (int i = 0; i < steps; ++i, *now += 1.0f / 60) {
      const size_t before = client.Sent(MID_WEAPON_FIRE).size();
      Step(*now, true);
      if (client.Sent(MID_WEAPON_FIRE).size() > before) host.SetAmmo(ammo, host.GetOwnedAmmoCount(ammo) - 1);
    }
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogRing::Instance().NewestLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The messages 132 sent, read back with the weapon data's ammunition types.
  std::vector<WeaponFireBody> Fired() {
    std::vector<WeaponFireBody> out;
    for (const SentMessage& m : client.Sent(MID_WEAPON_FIRE)) {
      IKRMessage* r = drev::compat::MessageBuffer::CreateReader(m.bytes.data(), m.bytes.size());
      WeaponFireBody body;
      ReadWeaponFire(r, &body);
      r->Release();
      out.push_back(body);
    }
    return out;
  }

  WeaponTestClient client;
  FakeWeaponHost host;
  FakeViewModels models{client};
  CGameClientShell* shell = nullptr;
  bool started = false;
  WeaponModel weapon;
  KRVector position{10, 20, 30};
  KRRotation rotation;  // identity: forward +z
};

}  // namespace drev::test
