// CBaseFolder's 3D dressing: scale effects from the effect records the layout names, the
// folder's character in front of the menu camera, and the attachments held on its sockets.
#include "drev/client/interface/folders/folder_effects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/attach_bute_mgr.h"
#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/client_interface.h"
#include "engine_services.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "model_manager.h"

namespace {

// Scripted runs follow a folder's 3D dressing as it is made (VORLEN_CINE_TRACE).
bool MenuFxTrace() {
  // The variable is looked up once, on the first call, and the answer is kept for the rest of the
  // run. Only its presence counts; its value is not read.
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

constexpr float kPi = 3.14159265358979f;

// Moves a along b by t. With a unit axis for b, t is the distance travelled.
KRVector Add(const KRVector& a, const KRVector& b, float t) { return {a.x + b.x * t, a.y + b.y * t, a.z + b.z * t}; }

// A null text becomes an empty string, and a text longer than the buffer is cut with its
// terminator kept.
void Copy(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// The menu camera's place; the origin and no turn without one.
bool MenuCamera(IKRClient* client, KRVector* pos, KRRotation* rot) {
  // Both outputs are filled before the first check, so a false return still leaves a usable pose.
  // CreateCharacterFX relies on this and ignores the result, while CreateScaleFX gives up without
  // a camera.
  InterfaceMgr* mgr = InterfaceMgr::Get();
  const ObjectHandle camera = mgr ? mgr->GetCameraHandle() : 0;
  *pos = KRVector{};
  *rot = KRRotation{};
  if (!camera || !client) return false;
  client->GetObjectPos(camera, pos);
  client->GetObjectRotation(camera, rot);
  return true;
}

// Falls back to 1, which leaves depths unscaled, when there is no resource manager.
float InterfaceScale() {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  return res ? res->GetXScale() : 1.0f;
}

}  // namespace

void PlaceInFrontOfCamera(IKRClient* client, const KRVector& cameraPos, const KRRotation& cameraRot,
                          const KRVector& offset, float degrees, float depthScale, KRVector* position,
                          KRRotation* rotation) {
  // The axes are those of the camera before the turn, so the offset does not depend on degrees.
  // Only the depth is scaled: an offset of (10, 5, 100) with depthScale 2 gives 10 right, 5 up and
  // 200 forward.
  KRVector right, up, forward;
  client->GetMathInterface()->GetRotationAxes(cameraRot, right, up, forward);
  KRVector p = Add(cameraPos, right, offset.x);
  p = Add(p, up, offset.y);
  *position = Add(p, forward, depthScale * offset.z);
  KRRotation r = cameraRot;
  // The added half turn makes a record of 0 degrees face back towards the camera; 90 degrees
  // becomes 270 in all.
  client->GetMathInterface()->RotateAboutAxis(r, up, degrees * kPi / 180.0f + kPi);
  *rotation = r;
}

BSCREATESTRUCT ScaleFXCreateStruct(IKRClient* client, const ScaleFXRecord& rec, const KRVector& p,
                                   const KRRotation& q) {
  KRVector right, up, forward;
  client->GetMathInterface()->GetRotationAxes(q, right, up, forward);
  KRVector pos = Add(p, forward, rec.fDirOffset);
  if (rec.fDirROffset != 0 || rec.fDirUOffset != 0) pos = Add(Add(pos, right, rec.fDirROffset), up, rec.fDirUOffset);
  // A really close effect is placed relative to the camera, so the camera's own position is taken
  // out again. With the camera at (100, 0, 0) looking along z and fDirOffset 30, the position
  // (100, 0, 30) becomes (0, 0, 30).
  if (rec.bReallyClose) pos = KRVector{pos.x - p.x, pos.y - p.y, pos.z - p.z};
  BSCREATESTRUCT cs;
  cs.rRot = q;
  cs.vPos = pos;
  cs.vVel = rec.vVel;
  cs.vInitialScale = rec.vInitialScale;
  cs.vFinalScale = rec.vFinalScale;
  cs.vInitialColor = rec.vInitialColor;
  cs.vFinalColor = rec.vFinalColor;
  cs.fLifeTime = rec.fLifeTime;
  cs.fDelayTime = rec.fDelayTime;
  cs.fInitialAlpha = rec.fInitialAlpha;
  cs.fFinalAlpha = rec.fFinalAlpha;
  cs.fMinRotateVel = rec.fMinRotVel;
  cs.fMaxRotateVel = rec.fMaxRotVel;
  Copy(cs.szFile, sizeof cs.szFile, rec.szFile);
  Copy(cs.szSkin, sizeof cs.szSkin, rec.szSkin);
  cs.bLoop = rec.bLoop;
  cs.bAdditive = rec.bAdditive;
  cs.bMultiply = rec.bMultiply;
  cs.bChromakey = rec.bChromakey;
  cs.bRotate = rec.bRotate;
  cs.bFaceCamera = rec.bFaceCamera;
  cs.nRotationAxis = static_cast<uint8_t>(rec.nRotationAxis);
  cs.nType = rec.eType == 0 ? 1 : 3;
  // Additive wins when a record asks for both additive and multiply; a record with neither gets 2.
  cs.nExtra = rec.bAdditive ? 1 : rec.bMultiply ? 3 : 2;
  cs.bUseUserColors = true;
  // The base flags differ only in bit 0x40, set for really close effects. The further bits apply
  // to eType 1 alone: with bNoZ and bRotate it ends at 0x21D when not really close, and at 0x259
  // when really close, since 0x4 is then left out.
  cs.dwFlags = rec.bReallyClose ? 0x241 : 0x201;
  if (rec.eType == 1) {
    if (!rec.bReallyClose) cs.dwFlags |= 0x4;
    if (rec.bNoZ) cs.dwFlags |= 0x10;
    if (rec.bRotate) cs.dwFlags |= 0x8;
  }
  return cs;
}

// Scale effects and the character are made at once, but attachments are only written down as
// records. CreateAttachFX turns those into objects, because it needs the character's model to find
// their sockets.
void CBaseFolder::CreateInterfaceFX() {
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!layout || !fx_) return;
  fx_->scaleCount = 0;
  if (CFXButeMgr* fx = CFXButeMgr::Instance()) {
    char name[64];
    const int32_t n = layout->GetNumScaleFX(folderId_);
    for (int32_t i = 0; i < n; ++i) {
      layout->GetScaleName(folderId_, i, name, sizeof name);
      // An empty name or one without an effect record is passed over, and the remaining entries
      // are still tried.
      if (!name[0]) continue;
      if (const ScaleFXRecord* rec = fx->GetScaleFXByName(name)) CreateScaleFX(*rec);
    }
  }
  const LayoutCharacter* character = layout->GetCharacter(folderId_);
  if (!character) return;
  CreateCharacterFX(*character);
  CAttachButeMgr* attachments = CAttachButeMgr::Instance();
  // Attachments hang on the character's sockets, so without a character object there is nothing to
  // record.
  if (!fx_->characterHasObject() || !attachments) return;
  fx_->recordCount = 0;
  char value[128];
  const int32_t n = layout->GetNumAttachments(folderId_);
  // The limit counts accepted records, so malformed or unknown entries do not use up one of the
  // five places.
  for (int32_t i = 0; i < n && fx_->recordCount < FolderEffects::kMaxAttached; ++i) {
    layout->GetAttachment(folderId_, i, value, sizeof value);
    // "attachment;socket": the first two non-empty pieces.
    std::string pieces[2];
    int found = 0;
    // Empty pieces are skipped and anything after the second piece is ignored: ";hat;;Head;x"
    // gives "hat" and "Head". A lone "hat" yields one piece and the entry is dropped below.
    for (const char* p = value; *p && found < 2;) {
      const char* end = std::strchr(p, ';');
      const std::string piece = end ? std::string(p, end) : std::string(p);
      if (!piece.empty()) pieces[found++] = piece;
      if (!end) break;
      p = end + 1;
    }
    if (found < 2) continue;
    const int32_t id = attachments->FindAttachment(pieces[0].c_str());
    if (id < 0) continue;
    FolderEffects::AttachmentRecord& r = fx_->records[fx_->recordCount++];
    Copy(r.model, sizeof r.model, attachments->GetAttachmentModel(id));
    Copy(r.skin, sizeof r.skin, attachments->GetAttachmentSkin(id));
    Copy(r.socket, sizeof r.socket, pieces[1].c_str());
    // Attachments take the character's scale, so that they match its size.
    r.scale = character->scale;
  }
}

// The caller must have checked fx_. The effect belongs to the local pointer until the last line,
// so every early return after its creation destroys it, and this happens before the interface
// manager has been given its address.
void CBaseFolder::CreateScaleFX(const ScaleFXRecord& rec) {
  IKRClient* client = Client();
  InterfaceMgr* mgr = InterfaceMgr::Get();
  if (!rec.szFile[0] || !client || !mgr || fx_->scaleCount >= FolderEffects::kMaxScale) return;
  KRVector p;
  KRRotation q;
  if (!MenuCamera(client, &p, &q)) return;
  const BSCREATESTRUCT cs = ScaleFXCreateStruct(client, rec, p, q);
  auto effect = std::make_unique<CBaseScaleFX>();
  if (!effect->Init(&cs) || !effect->CreateObject(client) || !effect->GetObject()) return;
  mgr->AddInterfaceAttachment(effect.get(), 0);
  if (MenuFxTrace()) drev::compat::GameLog(0, "[menufx] folder %d: scale effect '%s'", folderId_, rec.szName);
  if (CInterfaceResMgr::Get()) {
    KRVector pos;
    client->GetObjectPos(effect->GetObject(), &pos);
    pos.z *= InterfaceScale();
    client->SetObjectPos(effect->GetObject(), &pos);
  }
  // Moving the unique_ptr leaves the effect at the same address, so the pointer handed to the
  // interface manager stays valid.
  fx_->scale[fx_->scaleCount++] = std::move(effect);
}

void CBaseFolder::CreateCharacterFX(const LayoutCharacter& rec) {
  IKRClient* client = Client();
  if (!client) return;
  BSCREATESTRUCT cs;
  // A model with a path separator or ".abc" is taken as a complete file name and no skin is set
  // here. Otherwise both files are built from model and style: "guard" with an empty style gives
  // "chars\models\guard_Action.abc" and "chars\skins\guard_Action.dtx".
  const std::string model = rec.model;
  if (model.find('\\') != std::string::npos || model.find('/') != std::string::npos ||
      model.find(".abc") != std::string::npos) {
    Copy(cs.szFile, sizeof cs.szFile, rec.model);
  } else {
    const char* style = rec.style[0] ? rec.style : "Action";
    char file[256];
    std::snprintf(file, sizeof file, "chars\\models\\%s_%s.abc", rec.model, style);
    Copy(cs.szFile, sizeof cs.szFile, file);
    std::snprintf(file, sizeof file, "chars\\skins\\%s_%s.dtx", rec.model, style);
    Copy(cs.szSkin, sizeof cs.szSkin, file);
  }
  KRVector camPos;
  KRRotation camRot;
  MenuCamera(client, &camPos, &camRot);
  PlaceInFrontOfCamera(client, camPos, camRot, rec.pos, rec.rotation, InterfaceScale(), &cs.vPos, &cs.rRot);
  // Equal initial and final values for scale, colour and alpha keep the character's look constant
  // over its lifetime.
  cs.vInitialScale = cs.vFinalScale = KRVector{rec.scale, rec.scale, rec.scale};
  cs.vInitialColor = cs.vFinalColor = KRVector{1, 1, 1};
  cs.fInitialAlpha = cs.fFinalAlpha = 1;
  cs.fLifeTime = 1000000.0f;
  cs.dwFlags = 0x281;
  cs.bUseUserColors = true;
  cs.bLoop = true;
  cs.nType = 1;
  // The character is a member held by value and used again on later visits, so its previous use is
  // ended before Init.
  fx_->character.Term();
  if (!fx_->character.Init(&cs) || !fx_->character.CreateObject(client)) return;
  if (fx_->character.GetObject()) {
    if (InterfaceMgr* mgr = InterfaceMgr::Get()) mgr->AddInterfaceAttachment(&fx_->character, 1);
    if (MenuFxTrace()) drev::compat::GameLog(0, "[menufx] folder %d: character '%s'", folderId_, cs.szFile);
  }
}

// Works in two steps: pending records become objects once, then every attached object is moved to
// its socket. Later calls find no records and only do the second step, which lets the attachments
// follow the character's animation.
void CBaseFolder::CreateAttachFX() {
  IKRClient* client = Client();
  if (!client || !fx_) return;
  const ObjectHandle body = fx_->character.GetObject();
  ModelManager* models = client->GetModelManager();
  AnimTracker* tracker = nullptr;
  // The tracker itself is not used; only the success of the call matters. If it fails, the records
  // stay and a later call can try again.
  if (fx_->recordCount > 0 && body && models && models->GetMainTracker(body, &tracker) == KR_OK) {
    for (int32_t i = 0; i < fx_->recordCount; ++i) {
      if (fx_->attachedCount >= FolderEffects::kMaxAttached || !fx_->character.GetObject()) continue;
      const FolderEffects::AttachmentRecord& r = fx_->records[i];
      uint64_t socket = 0;
      if (models->FindSocket(body, r.socket, &socket) != KR_OK) {
        drev::compat::GameLog(1, "CreateAttachFX: socket '%s' not found on char model", r.socket);
        // The record is not tried again, since the record count is cleared after the loop.
        continue;
      }
      BSCREATESTRUCT cs;
      // No position is set here: the placing loop at the end of this same call puts the object on
      // its socket.
      cs.rRot = KRRotation{};
      cs.vInitialScale = cs.vFinalScale = KRVector{r.scale, r.scale, r.scale};
      cs.vInitialColor = cs.vFinalColor = KRVector{1, 1, 1};
      cs.fInitialAlpha = cs.fFinalAlpha = 1;
      cs.fLifeTime = 1000000.0f;
      Copy(cs.szFile, sizeof cs.szFile, r.model);
      Copy(cs.szSkin, sizeof cs.szSkin, r.skin);
      cs.dwFlags = 0x281;
      cs.bUseUserColors = true;
      cs.bLoop = true;
      cs.nType = 1;
      auto effect = std::make_unique<CBaseScaleFX>();
      if (!effect->Init(&cs) || !effect->CreateObject(client) || !effect->GetObject()) continue;
      InterfaceMgr* mgr = InterfaceMgr::Get();
      if (!mgr) continue;
      // sockets and attached share one index. The count rises only once both entries are filled,
      // so the loops over attachedCount see matching pairs.
      fx_->sockets[fx_->attachedCount] = socket;
      mgr->AddInterfaceAttachment(effect.get(), 2);
      if (MenuFxTrace())
        drev::compat::GameLog(0, "[menufx] folder %d: attachment '%s' on socket '%s'", folderId_, r.model, r.socket);
      fx_->attached[fx_->attachedCount++] = std::move(effect);
    }
    fx_->recordCount = 0;
  }
  if (!models || !body) return;
  for (int32_t i = 0; i < fx_->attachedCount; ++i) {
    CBaseScaleFX* e = fx_->attached[i].get();
    if (!e || !e->GetObject() || !fx_->sockets[i]) continue;
    KRVector pos;
    KRRotation rot;
    // If the socket's transform cannot be read, the object keeps its last place.
    if (models->GetSocketTransform(body, fx_->sockets[i], &pos, &rot) != KR_OK) continue;
    client->SetObjectPos(e->GetObject(), &pos);
    client->SetObjectRotation(e->GetObject(), &rot);
  }
}

// Each effect is taken off the interface manager's list before it is ended or freed, because the
// manager was given raw pointers that would otherwise dangle. The counts return to 0, so a
// repeated call finds no attachments or scale effects left.
void CBaseFolder::RemoveInterfaceFX() {
  if (!fx_) return;
  InterfaceMgr* mgr = InterfaceMgr::Get();
  if (mgr) mgr->RemoveInterfaceAttachment(&fx_->character);
  fx_->character.Term();
  for (int32_t i = 0; i < fx_->attachedCount; ++i) {
    if (mgr && fx_->attached[i]) mgr->RemoveInterfaceAttachment(fx_->attached[i].get());
    fx_->attached[i].reset();
    fx_->sockets[i] = 0;
  }
  fx_->attachedCount = 0;
  for (int32_t i = 0; i < fx_->scaleCount; ++i) {
    if (mgr && fx_->scale[i]) mgr->RemoveInterfaceAttachment(fx_->scale[i].get());
    fx_->scale[i].reset();
  }
  fx_->scaleCount = 0;
}
