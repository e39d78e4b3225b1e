#pragma once
// The console variables the VR body steps read every frame, behind cached handles (a
// lookup by name would build a string per call). Per-weapon variables go through
// render/frame/weapon_cvars.h instead.
#include "app/base/cvar.h"

namespace drev::vr {

struct BodyVars {
  engine::CVarHandle body_mode{"vr_body_mode"};
  engine::CVarHandle arm_length{"vr_arm_length_m"};
  engine::CVarHandle elbow_roll_gain{"vr_elbow_roll_gain"};
  engine::CVarHandle forearm_twist{"vr_forearm_twist"};
  engine::CVarHandle body_back{"vr_body_back_m"};
  engine::CVarHandle hcal[2][4] = {{engine::CVarHandle{"vr_hcal_l0"}, engine::CVarHandle{"vr_hcal_l1"},
                                    engine::CVarHandle{"vr_hcal_l2"}, engine::CVarHandle{"vr_hcal_l3"}},
                                   {engine::CVarHandle{"vr_hcal_r0"}, engine::CVarHandle{"vr_hcal_r1"},
                                    engine::CVarHandle{"vr_hcal_r2"}, engine::CVarHandle{"vr_hcal_r3"}}};
  engine::CVarHandle lean_radius{"vr_lean_radius_m"};
  engine::CVarHandle gait_speed{"vr_gait_speed_mps"};
  engine::CVarHandle walk_ups{"vr_leg_walk_ups"};
  engine::CVarHandle run_ups{"vr_leg_run_ups"};
  engine::CVarHandle blend_ms{"vr_gun_2h_blend_ms"};
  engine::CVarHandle two_hand{"vr_gun_2h"};
  engine::CVarHandle support[3] = {engine::CVarHandle{"vr_gun_2h_support_x"}, engine::CVarHandle{"vr_gun_2h_support_y"},
                                   engine::CVarHandle{"vr_gun_2h_support_fwd"}};
  engine::CVarHandle flash_offset[3] = {engine::CVarHandle{"vr_flash_off_x"}, engine::CVarHandle{"vr_flash_off_y"},
                                        engine::CVarHandle{"vr_flash_off_z"}};
};

}  // namespace drev::vr
