/*
 * Keeps a scaling model at a mine's position and restarts it whenever its pulse ends, swapping
 * start and end sizes so that it swells and shrinks in turn. Init only stores the mine; the first
 * Update in the right sunglass mode makes the marker, and bs_ carries its settings from pulse to
 * pulse.
 */
#include "drev/client/sfx/mine_fx.h"

#include "engine_services.h"
#include "drev/client/sfx/sfx_host.h"
#include "drev/client/sfx/sfx_mgr.h"

CMineFX::CMineFX() {
  bs_.vInitialScale = bs_.vFinalScale = KRVector{1, 1, 1};
  bs_.vInitialColor = bs_.vFinalColor = KRVector{-1, -1, -1};
  bs_.fMinRotateVel = bs_.fMaxRotateVel = 1.0f;
  bs_.nType = 3;
}

CMineFX::~CMineFX() { marker_.Term(); }

bool CMineFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* m = dynamic_cast<const MINECREATESTRUCT*>(cs);
  if (!m) return false;
  serverObject_ = m->hServerObj;
  mine_ = m->body;
  return true;
}

bool CMineFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  MINECREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

void CMineFX::ApplyMarkerParams(const MineMarkerParams& p) {
  bs_.vInitialScale = KRVector{p.initialScale, p.initialScale, p.initialScale};
  bs_.vFinalScale = KRVector{p.finalScale, p.finalScale, p.finalScale};
  bs_.fInitialAlpha = p.initialAlpha;
  bs_.fFinalAlpha = p.finalAlpha;
  bs_.vInitialColor = p.initialColour;
  bs_.vFinalColor = p.finalColour;
  // A made marker keeps its object and restarts with the new values.
  if (marker_.Init(&bs_)) marker_.CreateObject(client_);
}

bool CMineFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  const ObjectHandle marker = marker_.GetObject();
  // Other modes hide the marker but return true, so the effect lives on. marker_.Update is not
  // reached, so the pulse is not advanced from here.
  if (sfx::Host().GetSunglassMode() != 1) {
    if (marker) client_->SetObjectFlags(marker, client_->GetObjectFlags(marker) & ~0x1u);
    return true;
  }
  if (made_) {
    if (marker) client_->SetObjectFlags(marker, client_->GetObjectFlags(marker) | 0x1u);
  } else {
    KRVector pos, dims;
    client_->GetObjectPos(serverObject_, &pos);
    client_->GetObjectDims(serverObject_, &dims);
    // The negated test also catches NaN. A mine without a size takes the mean of its dimensions:
    // 30, 30 and 15 give 25.
    if (!(mine_.size > 0)) {
      mine_.size = (dims.x + dims.y + dims.z) / 3.0f;
      if (!(mine_.size > 0)) mine_.size = 25.0f;
    }
    // The maximum must exceed the minimum, or the direction test below could not tell them apart.
    // Size 25 with radius 10 gives radius 50.
    if (!(mine_.size < mine_.radius)) mine_.radius = mine_.size * 2.0f;
    drev::compat::GameLog(0, "[F1290] marker up: pos=(%.0f,%.0f,%.0f) radius %.1f..%.1f", pos.x, pos.y, pos.z,
                          mine_.size, mine_.radius);
    CopyText(bs_.szFile, "SFX\\Expl\\Models\\364.abc");
    CopyText(bs_.szSkin, "SFX\\Beams\\Skins\\SpotlightBeam.dtx");
    bs_.vPos = pos;
    bs_.vVel = KRVector{};
    bs_.dwFlags = 0x201;
    bs_.bUseUserColors = true;
    bs_.bLoop = true;
    bs_.bAdditive = true;
    bs_.fLifeTime = 1.0f;
    bs_.nType = 1;
    ApplyMarkerParams({mine_.size, mine_.radius, 0.5f, 0.9f, KRVector{1, 1, 0}, KRVector{1, 0, 0}});
    made_ = true;
  }
  // A start scale equal to mine_.size means the finished pulse grew, so the next one shrinks. The
  // exact float comparison works because the scale was copied from that field.
  if (marker_.Update()) return true;
  // The pulse ended: the next one grows or shrinks.
  if (bs_.vInitialScale.x != mine_.size)
    ApplyMarkerParams({mine_.size, mine_.radius, 0.4f, 0.9f, KRVector{1, 1, 1}, KRVector{1, 0, 0}});
  else
    ApplyMarkerParams({mine_.radius, mine_.size, 0.9f, 0.4f, KRVector{1, 0, 0}, KRVector{1, 1, 1}});
  return true;
}
