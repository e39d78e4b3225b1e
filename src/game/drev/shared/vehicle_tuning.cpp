#include "drev/shared/vehicle_tuning.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The on-foot column; the vehicles change the speeds and times.
constexpr VehicleTuning kDefaults{{0, 0, 1, 1, 3, 0.05f, 0.95f, 0.05f, 0.5f, 3.5f, 1, 5 * kPi / 180, kPi / 4, 25, 0.9f,
                                   5, 100, 0, -1.2f, 2.5f, 0}};

}  // namespace

void MakeVehicleTuning(int32_t vehicleType, VehicleTuning* out) {
  if (!out) return;
  *out = kDefaults;
  if (vehicleType != 1 && vehicleType != 2) return;
  out->v[0] = 800;
  out->v[1] = 4000;
  out->v[2] = 3;
  out->v[4] = vehicleType == 2 ? 5 : 3;
}
