/*
 * Drives lens flares and searchlights attached to server objects, following bit 0 of the object's
 * user flags. A flare grows stronger the straighter the camera looks at the object or, by setting,
 * the straighter the object faces the camera; when both hold and nothing lies between, its sprite
 * can switch to a blinding size. A searchlight stretches a beam model to the first thing its ray
 * hits, may place a light just before that point, and initialises, creates and updates a flare of
 * its own. Console variables bound in CreateObject can override a flare's angles, alphas and
 * scales.
 */
#include "drev/client/sfx/lens_flare_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine_services.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

constexpr uint32_t kVisible = 0x1;
// Marks a blinding flare that is not blinding at the moment; Update swaps it with kBlinding once
// all the conditions hold.
constexpr uint32_t kBlindNormal = 0x4;
constexpr uint32_t kBlinding = 0x10;  // also the engine's reported "drawn last frame" bit

float Dot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

KRVector Forward(IKRClient* client, const KRRotation& rot) {
  KRVector right, up, forward;
  client->GetRotationAxes(rot, right, up, forward);
  return forward;
}

// The occlusion test skips the local player's object and the movement object.
struct Skipped {
  ObjectHandle objects[2] = {0, 0};
};
// Returning 0 lets the segment pass through the object, 1 lets the object block it.
int NotSkipped(ObjectHandle object, void* userData) {
  const auto* skipped = static_cast<const Skipped*>(userData);
  return object == skipped->objects[0] || object == skipped->objects[1] ? 0 : 1;
}

}  // namespace

void LensFlareSettings::Bind(IKRClient* client) {
  struct Entry {
    ConsoleVarHandle* var;
    const char* name;
  };
  const Entry entries[] = {{&minAngle, "FlareMin"},
                           {&sprAlphaMin, "FlareSprAlphaMin"},
                           {&sprAlphaMax, "FlareSprAlphaMax"},
                           {&sprScaleMin, "FlareSprScaleMin"},
                           {&sprScaleMax, "FlareSprScaleMax"},
                           {&blindScaleMin, "FlareBlindScaleMin"},
                           {&blindScaleMax, "FlareBlindScaleMax"},
                           {&blindObjAngle, "FlareBlindObjAngle"},
                           {&blindCamAngle, "FlareBlindCamAngle"}};
  // Variables already bound are left alone, so binding again is harmless. The default of -1 stands
  // for no override.
  for (const Entry& e : entries)
    if (!e.var->var) e.var->Init(client, e.name, nullptr, -1.0f);
}

float LensFlareSettings::Override(IKRClient* client, const ConsoleVarHandle& var, float own) const {
  const float v = var.Value(client, -1.0f);
  // Zero is a valid override; only a negative value falls back to the effect's own setting.
  return v >= 0 ? v : own;
}

// ---- CLensFlareFX ----

CLensFlareFX::~CLensFlareFX() {
  if (client_ && sprite_) client_->RemoveObject(sprite_);
}

// A tunable starting with 0 or 1 decides alone; otherwise flares are on except in VR. Update asks
// again each time, so a change of VR mode takes effect on a living flare.
bool CLensFlareFX::IsEnabled() {
  const char* tunable = drev::compat::GameTunable("VORLEN_LENS_FLARES");
  if (tunable && (tunable[0] == '0' || tunable[0] == '1')) return tunable[0] == '1';
  return !sfx::Host().IsVrModeActive();
}

bool CLensFlareFX::Init(const SFXCREATESTRUCT* cs) {
  // The cast gives null both for a null pointer and for another effect's struct, so one check
  // covers both.
  const auto* l = dynamic_cast<const LENSFLARECREATESTRUCT*>(cs);
  if (!l) return false;
  serverObject_ = l->hServerObj;
  f_ = l->body;
  return true;
}

bool CLensFlareFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  LENSFLARECREATESTRUCT cs;
  cs.hServerObj = serverObject;
  // Set before Read, so it holds unless the message body supplies its own value.
  cs.body.spriteAdditive = 1;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CLensFlareFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!serverObject_) return false;
  settings_.Bind(client_);
  // Having no sprite is still a success here, because the effect can go on fading the server
  // object itself. A wanted sprite without a file name is a failure.
  if (!IsEnabled() || !f_.createSprite) return true;
  if (!f_.spriteFile[0]) return false;
  ObjectCreateStruct ocs;
  ocs.objectType = 3;
  ocs.flags = 0x204;
  ocs.flags2 = f_.spriteAdditive ? 0x4 : 0;
  client_->GetObjectPos(serverObject_, &ocs.pos);
  CopyText(ocs.fileName, f_.spriteFile);
  client_->CreateObject(&sprite_, &ocs);
  return sprite_ != 0;
}

// Bit 0x10 cannot be read back, since the engine reports something else in it. The wanted state is
// therefore kept in blinding_, and the bit read is masked out and replaced: reading 0x11 while
// blinding_ is false writes 0x1.
void CLensFlareFX::SetSpriteFlags(uint32_t set, uint32_t clear) {
  if (!sprite_) return;
  if (set & kBlinding) blinding_ = true;
  if (clear & kBlinding) blinding_ = false;
  const uint32_t word = (client_->GetObjectFlags(sprite_) | set) & ~clear & ~kBlinding;
  client_->SetObjectFlags(sprite_, word | (blinding_ ? kBlinding : 0));
}

void CLensFlareFX::SetObjectVisible(ObjectHandle object, bool visible) {
  sfx::ChangeObjectFlags(client_, object, visible ? kVisible : 0, visible ? 0 : kVisible);
}

bool CLensFlareFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  if (!IsEnabled()) return true;
  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  // A switched-off object only hides the sprite; returning true keeps the effect for when the
  // object comes on again.
  if (!(user & 0x1)) {
    SetSpriteFlags(0, kVisible);
    return true;
  }
  SetSpriteFlags(kVisible, 0);

  uint32_t inside = 0;
  KRVector camera;
  KRRotation cameraRot;
  client_->GetListener(&inside, &camera, &cameraRot);
  KRVector p;
  client_->GetObjectPos(serverObject_, &p);
  if (f_.inSkyBox) {
    SkyDef sky;
    // Moves the object from its place relative to the sky box's centre to the same place relative
    // to the camera. An object 100 units from the centre appears 100 units from the camera, so its
    // direction does not change as the player walks.
    if (client_->GetSkyDef(&sky) == KR_OK) p = p - (sky.boxMin + sky.boxMax) * 0.5f + camera;
  }
  KRRotation objectRot;
  client_->GetObjectRotation(serverObject_, &objectRot);
  const KRVector fc = Forward(client_, cameraRot), fo = Forward(client_, objectRot);
  KRVector d = p - camera;
  const float length = std::sqrt(Dot(d, d));
  // With the camera at the object's position there is no direction to scale; d stays near zero,
  // and so do both cosines below.
  if (length > 0.00001f) d = d * (1.0f / length);

  const float cd = std::max(0.0f, Dot(fc, d));
  // Negated because d runs from the camera to the object: the value is 1 when the object faces the
  // camera. Both cosines are clamped, so facing away counts as 0.
  const float od = std::max(0.0f, -Dot(fo, d));
  const float e = f_.useObjectAngle ? od : cd;
  // This is the cosine times 90, not a true angle: 90 means looking straight at the object, and 60
  // degrees off gives 45. The angle settings are measured on the same scale.
  const float va = cd * 90;
  const float m = settings_.Override(client_, settings_.minAngle, f_.minAngle);
  const float threshold = 90 - m;
  // A window of no width shows only when looked at straight, at full strength.
  auto fraction = [m](float angle) { return m > 0 ? (m + angle - 90) / m : 1.0f; };

  // Fades the server object itself, always by the camera's angle even when the sprite uses the
  // object's. With spriteOnly, as the searchlight sets it, the object is left alone.
  if (!f_.spriteOnly) {
    if (threshold > va) {
      SetObjectVisible(serverObject_, false);
    } else {
      SetObjectVisible(serverObject_, true);
      const float f = fraction(va);
      client_->SetObjectColor(serverObject_, f, f, f, f);
    }
  }
  if (!sprite_) return true;
  if (threshold > e * 90) {
    SetSpriteFlags(0, kVisible);
    return true;
  }
  // Puts a blinding flare back into its ordinary state on each update. Every early return below
  // then leaves it there, and only the last step turns blinding on.
  SetSpriteFlags(kVisible | (f_.blindingFlare ? kBlindNormal : 0), f_.blindingFlare ? kBlinding : 0);
  const float k = fraction(e * 90);
  const float alphaMin = settings_.Override(client_, settings_.sprAlphaMin, f_.minSpriteAlpha);
  const float alphaMax = settings_.Override(client_, settings_.sprAlphaMax, f_.maxSpriteAlpha);
  const float scaleMin = settings_.Override(client_, settings_.sprScaleMin, f_.minSpriteScale);
  const float scaleMax = settings_.Override(client_, settings_.sprScaleMax, f_.maxSpriteScale);
  const float alpha = alphaMin + (alphaMax - alphaMin) * k;
  float r = 1, g = 1, b = 1, a = 1;
  // Colour is read back so that only the alpha changes; the starting values of 1 serve if the call
  // writes nothing.
  client_->GetObjectColor(sprite_, &r, &g, &b, &a);
  client_->SetObjectColor(sprite_, r, g, b, alpha);
  const float s = scaleMin + (scaleMax - scaleMin) * k;
  const KRVector scale{s, s, s};
  client_->SetObjectScale(sprite_, &scale);
  const KRVector spritePos = p + fo * f_.spriteOffset;
  client_->SetObjectPos(sprite_, &spritePos);

  // An invisible sprite cannot blind, and leaving here also saves the segment test.
  if (alpha < 0.001f || !f_.blindingFlare) return true;
  const float ao = od * 90;
  const float bo = settings_.Override(client_, settings_.blindObjAngle, f_.blindObjectAngle);
  const float bc = settings_.Override(client_, settings_.blindCamAngle, f_.blindCameraAngle);
  // Both have to be nearly straight: with settings of 10, the object's and the camera's values
  // must each exceed 80.
  if (ao <= 90 - bo || va <= 90 - bc) return true;

  Skipped skipped;
  client_->GetClientObject(&skipped.objects[0]);
  skipped.objects[1] = sfx::Host().GetMovementObject();
  IntersectQuery q;
  q.from = spritePos;
  q.to = camera;
  q.flags = 7;
  // In an external view no filter is set, so the player's own object can block the flare as well.
  if (!sfx::Host().IsExternalView()) {
    q.filter = NotSkipped;
    q.userData = &skipped;
  }
  IntersectInfo hit;
  // Anything in between keeps the ordinary scale set above.
  if (client_->IntersectSegment(&q, &hit)) return true;
  const float blindMin = settings_.Override(client_, settings_.blindScaleMin, f_.minBlindScale);
  const float blindMax = settings_.Override(client_, settings_.blindScaleMax, f_.maxBlindScale);
  // Grows with how straight the object faces the camera: with bo at 10 and ao at 85 the blinding
  // scale lies halfway between its limits. It replaces the ordinary scale.
  const float blind = blindMin + (blindMax - blindMin) * (bo > 0 ? (bo + ao - 90) / bo : 1.0f);
  const KRVector blindScale{blind, blind, blind};
  client_->SetObjectScale(sprite_, &blindScale);
  SetSpriteFlags(kBlinding, kBlindNormal);
  return true;
}

// ---- CSearchLightFX ----

CSearchLightFX::~CSearchLightFX() {
  if (client_ && light_) client_->RemoveObject(light_);
}

bool CSearchLightFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* s = dynamic_cast<const SEARCHLIGHTCREATESTRUCT*>(cs);
  if (!s) return false;
  serverObject_ = s->hServerObj;
  f_ = s->body;
  return true;
}

bool CSearchLightFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  SEARCHLIGHTCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  cs.body.lensFlare.spriteAdditive = 1;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  // The message carries colour on a 0 to 255 scale, the light wants 0 to 1. The conversion is made
  // here and not in Init, so whoever calls Init directly has to pass 0 to 1.
  cs.body.lightColor = cs.body.lightColor * (1.0f / 255.0f);
  return Init(&cs);
}

// Makes the beam model, then the optional light, then the flare, and fails if a wanted one fails.
// The flare comes last because it needs only the server object and the settings.
bool CSearchLightFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!serverObject_) return false;
  const std::string beam = sfx::Host().GetSpecialFXString("SearchBeam");
  const std::string skin = sfx::Host().GetSpecialFXString("SearchSkin");
  if (beam.empty()) {
    drev::compat::GameLog(1, "[F831] clientbutes SearchBeam is EMPTY — no beam model");
    return false;
  }
  KRVector pos;
  client_->GetObjectPos(serverObject_, &pos);
  ObjectCreateStruct ocs;
  ocs.objectType = 1;
  ocs.flags = 0x201;
  ocs.flags2 = f_.beamAdditive ? 0x4 : 0;
  ocs.pos = pos;
  CopyText(ocs.fileName, beam.c_str());
  CopyText(ocs.skinNames[0], skin.c_str());
  client_->CreateObject(&clientObject_, &ocs);
  if (!clientObject_) return false;
  client_->SetObjectColor(clientObject_, 1, 1, 1, f_.beamAlpha);

  // A radius of 1 or less means no light; light_ then stays 0 and Update passes over it.
  if (f_.lightRadius > 1) {
    ObjectCreateStruct light;
    light.objectType = 4;
    light.flags = 0x41;
    light.pos = pos;
    client_->CreateObject(&light_, &light);
    if (!light_) return false;
    client_->SetLightColor(light_, f_.lightColor.x, f_.lightColor.y, f_.lightColor.z);
    client_->SetLightRadius(light_, f_.lightRadius);
  }

  LENSFLARECREATESTRUCT flare;
  flare.hServerObj = serverObject_;
  flare.body = f_.lensFlare;
  // These four override whatever the settings carried: the flare is a sprite only, placed in the
  // world, and its strength follows how straight the searchlight points at the camera.
  flare.body.inSkyBox = 0;
  flare.body.createSprite = 1;
  flare.body.spriteOnly = 1;
  flare.body.useObjectAngle = 1;
  return flare_.Init(&flare) && flare_.CreateObject(client_);
}

bool CSearchLightFX::Update() {
  if (!client_ || !serverObject_ || !clientObject_ || wantRemove_) return false;
  // Called before the on check, because the flare reads the same user flag and has to hide its own
  // sprite when the searchlight goes off.
  flare_.Update();
  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  const bool on = (user & 0x1) != 0;
  sfx::ChangeObjectFlags(client_, clientObject_, on ? kVisible : 0, on ? 0 : kVisible);
  if (light_) sfx::ChangeObjectFlags(client_, light_, on ? kVisible : 0, on ? 0 : kVisible);
  if (!on) return true;

  KRVector p;
  KRRotation rot;
  client_->GetObjectPos(serverObject_, &p);
  client_->GetObjectRotation(serverObject_, &rot);
  const KRVector forward = Forward(client_, rot);
  IntersectQuery q;
  q.from = p;
  q.to = p + forward * f_.beamLength;
  q.flags = 3;
  IntersectInfo hit;
  // Without a hit the beam keeps its full length.
  const KRVector end = client_->IntersectSegment(&q, &hit) ? hit.point : q.to;
  KRVector dir = end - p;
  const float length = std::sqrt(Dot(dir, dir));
  if (length > 0.00001f) dir = dir * (1.0f / length);

  KRRotation beamRot;
  client_->RotationFromForwardUp(beamRot, dir, KRVector{0, 1, 0});
  if (f_.beamRotationTime > 0) {
    // beamRotationTime is the seconds for one full turn: 4 gives 90 degrees a second, so a frame
    // of 0.1 s adds 9. The angle is kept in degrees and turned into radians only for the call.
    spin_ += 360.0f / f_.beamRotationTime * sfx::FrameTime();
    if (spin_ > 360) spin_ -= 360;
    client_->RotateAboutAxis(beamRot, dir, spin_ * 3.14159265f / 180.0f);
  }
  client_->SetObjectRotation(clientObject_, &beamRot);
  // The model sits at the beam's midpoint and is scaled by the length, so a model centred on its
  // origin and one unit long reaches from the lamp to the hit point.
  const KRVector middle = p + dir * (length * 0.5f);
  client_->SetObjectPos(clientObject_, &middle);
  const KRVector scale{f_.beamRadius, f_.beamRadius, length};
  client_->SetObjectScale(clientObject_, &scale);
  if (light_) {
    // Pulled back 5 units along the beam, so the light does not sit in the surface it should
    // light.
    const KRVector at = end - dir * 5.0f;
    client_->SetObjectPos(light_, &at);
  }
  return true;
}
