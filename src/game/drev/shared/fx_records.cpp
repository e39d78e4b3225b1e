/*
 * Fills effect records from tags of a parsed file, one Read per record type, each returning 0 on a
 * null tag and 1 otherwise. Simple records copy their keys straight into fields. Linked ones also
 * look up other effects by name in the manager being loaded and keep either a pointer or an id, so
 * the families they name must already be in its lists. Ids of the records themselves are not set
 * here; the family reader assigns them after Read returns. The last function classifies a
 * projectile record by its class name.
 */
#include "drev/shared/fx_records.h"

#include <algorithm>
#include <cstring>

#include "drev/shared/debris_mgr.h"
#include "drev/shared/fx_bute_mgr.h"

// The null test comes before any field is touched, so a refused record keeps its defaults. The
// family reader ignores the result and adds the record either way.
int ScaleFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  eType = in.Int("Type");
  in.Text("Name", szName);
  in.Text("File", szFile);
  in.Text("Skin", szSkin);
  vInitialScale = in.Vector("InitialScale");
  vFinalScale = in.Vector("FinalScale");
  bUseColors = in.Int("UseColors");
  bLoop = in.Int("Loop");
  bAlignToSurface = in.Int("AlignToSurface");
  bNoZ = in.Int("NoZ");
  bReallyClose = in.Int("ReallyClose");
  bAdditive = in.Int("Additive");
  bMultiply = in.Int("Multiply");
  bChromakey = in.Int("Chromakey");
  bFaceCamera = in.Int("FaceCamera");
  nRotationAxis = in.Int("RotationAxis");
  bRotate = in.Int("Rotate");
  // Colours are read in two ways: ScaleFX, DLightFX, ProjectileFX and ImpactFX use Colour255,
  // while the particle, beam, tracer and polygon debris records take a plain Vector. Keep each
  // field with its reader, since a colour copied from one kind to the other need not mean the
  // same.
  vInitialColor = in.Colour255("InitialColor");
  vFinalColor = in.Colour255("FinalColor");
  fInitialAlpha = in.Float("InitialAlpha");
  fFinalAlpha = in.Float("FinalAlpha");
  fDirOffset = in.Float("DirOffset");
  fDirROffset = in.Float("DirROffset");
  fDirUOffset = in.Float("DirUOffset");
  fMinRotVel = in.Float("MinRotVel");
  fMaxRotVel = in.Float("MaxRotVel");
  vVel = in.Vector("Velocity");
  fLifeTime = in.Float("LifeTime");
  fDelayTime = in.Float("DelayTime");
  return 1;
}

int PShowerFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  // Minimum and maximum are stored just as read, here and in the other records with such pairs;
  // nothing swaps them when the file has them reversed, so whoever draws from the range must cope.
  nMinParticles = in.Int("MinParticles");
  nMaxParticles = in.Int("MaxParticles");
  vColor1 = in.Vector("Color1");
  vColor2 = in.Vector("Color2");
  fMinVel = in.Float("MinVel");
  fMaxVel = in.Float("MaxVel");
  fDirOffset = in.Float("DirOffset");
  fMinDuration = in.Float("MinDuration");
  fMaxDuration = in.Float("MaxDuration");
  fEmissionRadius = in.Float("EmissionRadius");
  fRadius = in.Float("Radius");
  fGravity = in.Float("Gravity");
  bAdditive = in.Int("Additive");
  bMultiply = in.Int("Multiply");
  in.Text("Name", szName);
  in.Text("Texture", szTexture);
  return 1;
}

int PolyDebrisFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("Texture", szTexture);
  bAdditive = in.Int("Additive");
  bMultiply = in.Int("Multiply");
  bShowTrail = in.Int("ShowTrail");
  bDirOffsetOnly = in.Int("DirOffsetOnly");
  nMinDebris = in.Int("MinDebris");
  nMaxDebris = in.Int("MaxDebris");
  nMinBounce = in.Int("MinBounce");
  nMaxBounce = in.Int("MaxBounce");
  nStyle = in.Int("Style");
  vMinColor1 = in.Vector("MinColor1");
  vMaxColor1 = in.Vector("MaxColor1");
  vMinColor2 = in.Vector("MinColor2");
  vMaxColor2 = in.Vector("MaxColor2");
  vMinVel = in.Vector("MinVel");
  vMaxVel = in.Vector("MaxVel");
  // The keys for the two offsets are longer than the field names; the key text is what has to
  // match the file.
  vMinDOffset = in.Vector("MinDebrisOffset");
  vMaxDOffset = in.Vector("MaxDebrisOffset");
  fDirOffset = in.Float("DirOffset");
  fMinDuration = in.Float("MinDuration");
  fMaxDuration = in.Float("MaxDuration");
  fMinWidth = in.Float("MinWidth");
  fMaxWidth = in.Float("MaxWidth");
  fMinLength = in.Float("MinLength");
  fMaxLength = in.Float("MaxLength");
  fInitialAlpha = in.Float("InitialAlpha");
  fFinalAlpha = in.Float("FinalAlpha");
  fGravityScale = in.Float("GravityScale");
  return 1;
}

// FireFX records keep pointers to these. The list owns each record through its own allocation, so
// the addresses hold while the list grows and end when it is cleared.
int BeamFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("Texture", szTexture);
  fDuration = in.Float("Duration");
  fWidth = in.Float("Width");
  fInitialAlpha = in.Float("InitialAlpha");
  fFinalAlpha = in.Float("FinalAlpha");
  vColor = in.Vector("Color");
  bAlignUp = in.Int("AlignUp");
  bAlignFlat = in.Int("AlignFlat");
  return 1;
}

// ImpactFX lists refer to these by id, which is the position in the file's numbering, so
// renumbering the tags changes the stored ids but not the links, which are made by name at each
// load.
int PExplFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("File", szFile);
  vPosOffset = in.Vector("PosOffset");
  nNumPerPuff = in.Int("NumPerPuff");
  nNumEmitters = in.Int("NumEmitters");
  nNumSteps = in.Int("NumSteps");
  bCreateDebris = in.Int("CreateDebris");
  bRotateDebris = in.Int("RotateDebris");
  bIgnoreWind = in.Int("IgnoreWind");
  bDoBubbles = in.Int("DoBubbles");
  bAdditive = in.Int("Additive");
  bMultiply = in.Int("Multiply");
  vColor1 = in.Vector("Color1");
  vColor2 = in.Vector("Color2");
  vMinVel = in.Vector("MinVel");
  vMaxVel = in.Vector("MaxVel");
  vMinDriftVel = in.Vector("MinDriftVel");
  vMaxDriftVel = in.Vector("MaxDriftVel");
  fLifeTime = in.Float("LifeTime");
  fFadeTime = in.Float("FadeTime");
  fOffsetTime = in.Float("OffsetTime");
  fRadius = in.Float("Radius");
  fGravity = in.Float("Gravity");
  return 1;
}

// Reached in two ways: MuzzleFX keeps a pointer, while ImpactFX and PVFX keep ids.
int DLightFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  vColor = in.Colour255("Color");
  fMinRadius = in.Float("MinRadius");
  fMaxRadius = in.Float("MaxRadius");
  fMinTime = in.Float("MinTime");
  fMaxTime = in.Float("MaxTime");
  fRampUpTime = in.Float("RampUpTime");
  fRampDownTime = in.Float("RampDownTime");
  return 1;
}

// PVFX records name these and store their ids.
int SoundFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("File", szFile);
  bLoop = in.Int("Loop");
  fRadius = in.Float("Radius");
  fPitchShift = in.Float("PitchShift");
  return 1;
}

// ImpactFX keeps a single pointer to one of these rather than a list.
int PusherFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  fRadius = in.Float("Radius");
  fStartDelay = in.Float("StartDelay");
  fDuration = in.Float("Duration");
  fStrength = in.Float("Strength");
  return 1;
}

// No other record here refers to a tracer, and the manager finds one by name only.
int TracerFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("Texture", szTexture);
  nFrequency = in.Int("Frequency");
  fVelocity = in.Float("Velocity");
  fWidth = in.Float("Width");
  fInitialAlpha = in.Float("InitialAlpha");
  fFinalAlpha = in.Float("FinalAlpha");
  vColor = in.Vector("Color");
  return 1;
}

// MuzzleFX points to these, so this family has to be read first.
int ParticleMuzzleFXRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  vColor1 = in.Vector("Color1");
  vColor2 = in.Vector("Color2");
  fLength = in.Float("Length");
  fDuration = in.Float("Duration");
  fRadius = in.Float("Radius");
  fMaxScale = in.Float("MaxScale");
  nNumParticles = in.Int("NumParticles");
  in.Text("File", szFile);
  bAdditive = in.Int("Additive");
  bMultiply = in.Int("Multiply");
  return 1;
}

// Each of the three links is null when its name is empty or matches no record, and nothing is
// reported about it here, so users must test every pointer. The targets belong to the manager and
// are valid until its Term.
int MuzzleFXRecord::Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  fDuration = in.Float("Duration");
  pPMuzzleFX = fx.GetParticleMuzzleFXByName(in.Text("PMuzzleFXName").c_str());
  pScaleFX = fx.GetScaleFXByName(in.Text("ScaleFXName").c_str());
  pDLightFX = fx.GetDLightFXByName(in.Text("DLightFXName").c_str());
  return 1;
}

int FireFXRecord::Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("ShellModel", szShellModel);
  in.Text("ShellSkin", szShellSkin);
  // Six separate keys share the one field nFXFlags, so the FFX_ masks must not overlap.
  in.Flag("MuzzleSmoke", FFX_MUZZLE_SMOKE, nFXFlags);
  in.Flag("EjectShells", FFX_EJECT_SHELLS, nFXFlags);
  in.Flag("MuzzleLight", FFX_MUZZLE_LIGHT, nFXFlags);
  in.Flag("FireSound", FFX_FIRE_SOUND, nFXFlags);
  in.Flag("ExitMark", FFX_EXIT_MARK, nFXFlags);
  in.Flag("ExitDebris", FFX_EXIT_DEBRIS, nFXFlags);
  vShellScale = in.Vector("ShellScale");
  // The callback decides what a slot holds: an empty name leaves it as it was, while a name
  // without a match stores null. Code that walks pBeamFX should therefore test each entry and not
  // rely on the count alone.
  nNumBeamFX =
      ReadRefList(in, "BeamName", pBeamFX, [&](const std::string& name, const char*, const BeamFXRecord*& slot) {
        if (!name.empty()) slot = fx.GetBeamFXByName(name.c_str());
      });
  return 1;
}

// There is no Name key: the tag itself becomes the name, and that is what a projectile's ClassData
// text is compared with. Renaming the tag in the file thus breaks the link unless Init and those
// texts change too.
int PROXCLASSDATA::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  CopyButeText(szName, std::string(tag));
  in.Text("ArmSound", szArmSound);
  in.Text("ActivateSound", szActivateSound);
  nActivateRadius = in.Int("ActivateRadius");
  nArmSndRadius = in.Int("ArmSndRadius");
  nActivateSndRadius = in.Int("ActivateSndRadius");
  fArmDelay = in.Float("ArmDelay");
  fActivateDelay = in.Float("ActivateDelay");
  return 1;
}

int ProjectileFXRecord::Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("FlareSprite", szFlareSprite);
  in.Text("Sound", szSound);
  in.Text("Class", szClass);
  in.Text("Model", szModel);
  in.Text("Skin", szSkin);
  nAltVelocity = in.Int("AltVelocity");
  nVelocity = in.Int("Velocity");
  fLifeTime = in.Float("Lifetime");
  in.Flag("SmokeTrail", PFX_SMOKETRAIL, nFlags);
  in.Flag("Flare", PFX_FLARE, nFlags);
  in.Flag("Light", PFX_LIGHT, nFlags);
  in.Flag("FlySound", PFX_FLYSOUND, nFlags);
  vLightColor = in.Colour255("LightColor");
  nLightRadius = in.Int("LightRadius");
  nSoundRadius = in.Int("SoundRadius");
  fFlareScale = in.Float("FlareScale");
  // Gravity goes into dwObjectFlags, apart from the PFX_ bits in nFlags, so the two sets of masks
  // may reuse the same bit values.
  in.Flag("Gravity", FLAG_GRAVITY, dwObjectFlags);
  vModelScale = in.Vector("ModelScale");
  // The file counts trail types from 1, but the field holds one bit per type, 1 shifted left by
  // the type: 2 gives 4 and 3 gives 8. Type 1 gives 2, and so does any other number, including 0.
  // The field is set even when the SmokeTrail key is off, so test the flag first.
  switch (in.Int("SmokeTrailType")) {
    case 2:
      nSmokeTrailType = 4;
      break;
    case 3:
      nSmokeTrailType = 8;
      break;
    default:
      nSmokeTrailType = 2;
      break;
  }
  // Null when the projectile names no class data or an unknown one. The object is shared by all
  // projectiles that name it and belongs to the manager.
  pClassData = fx.GetProjectileClassData(in.Text("ClassData").c_str());
  return 1;
}

// 255 marks an empty slot in the six id lists. They have to be filled before Read, because a name
// that is empty or finds no debris leaves its slot untouched. The same number is the default id of
// a debris record, so an entry of 255 means nothing to create.
ImpactFXRecord::ImpactFXRecord() {
  std::fill(std::begin(aDebrisFXTypes), std::end(aDebrisFXTypes), 255);
  std::fill(std::begin(aScaleFXTypes), std::end(aScaleFXTypes), 255);
  std::fill(std::begin(aPExplFXTypes), std::end(aPExplFXTypes), 255);
  std::fill(std::begin(aDLightFXTypes), std::end(aDLightFXTypes), 255);
  std::fill(std::begin(aPolyDebrisFXTypes), std::end(aPolyDebrisFXTypes), 255);
  std::fill(std::begin(aPShowerFXTypes), std::end(aPShowerFXTypes), 255);
}

// Reads the plain fields first and then the links: one pointer to a pusher and six lists of ids.
// The lists hold ids rather than pointers, so a user turns each entry back into a record through
// the manager's getter by id.
int ImpactFXRecord::Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("Sound", szSound);
  in.Text("Mark", szMark);
  nSoundRadius = in.Int("SoundRadius");
  nAISoundRadius = in.Int("AISoundRadius");
  bAIIgnoreSurface = in.Int("AIIgnoreSurface");
  in.Flag("CreateMark", IFX_CREATE_MARK, nFlags);
  in.Flag("ScreenTint", IFX_SCREEN_TINT, nFlags);
  in.Flag("BlastMark", IFX_BLAST_MARK, nFlags);
  in.Flag("ImpactOnSky", IFX_IMPACT_ON_SKY, nFlags);
  fMarkScale = in.Float("MarkScale");
  vTintColor = in.Colour255("TintColor");
  fTintRampUp = in.Float("TintRampUp");
  fTintRampDown = in.Float("TintRampDown");
  fTintMaxTime = in.Float("TintMaxTime");
  vBlastColor = in.Colour255("BlastColor");
  fBlastTimeMin = in.Float("BlastTimeMin");
  fBlastTimeMax = in.Float("BlastTimeMax");
  fBlastFadeMin = in.Float("BlastFadeMin");
  fBlastFadeMax = in.Float("BlastFadeMax");
  bDoSurfaceFX = in.Int("DoSurfaceFX");
  bIgnoreFlesh = in.Int("IgnoreFlesh");
  bIgnoreLiquid = in.Int("IgnoreLiquid");
  pPusherFX = fx.GetPusherFXByName(in.Text("PusherName").c_str());

  // Debris belongs to another manager with its own file. If that one is not loaded yet this is
  // null, the names below are dropped and their slots stay at 255; nothing looks them up again
  // later.
  const CDebrisMgr* debris = CDebrisMgr::Instance();
  // Written out with its own callback because the lookup goes to the other manager, which may be
  // absent; the lists after it search the manager passed in.
  nNumDebrisFXTypes =
      ReadRefList(in, "DebrisName", aDebrisFXTypes, [&](const std::string& name, const char*, int32_t& slot) {
        if (name.empty() || !debris) return;
        // A debris id is a byte widened to the slot's type, so it fits CDebrisMgr::GetDebris
        // without loss.
        if (const DebrisRecord* d = debris->GetDebrisByName(name.c_str())) slot = d->nId;
      });
  // This list and the next four differ only in key, array and lookup. The array and the lookup
  // must belong to the same family, since an id says nothing about which family it came from and a
  // mix-up would silently give another effect.
  nNumScaleFXTypes = ReadIdList(in, "ScaleName", aScaleFXTypes, [&](const char* n) { return fx.GetScaleFXByName(n); });
  nNumPExplFX = ReadIdList(in, "PExplName", aPExplFXTypes, [&](const char* n) { return fx.GetPExplFXByName(n); });
  nNumDLightFX = ReadIdList(in, "DLightName", aDLightFXTypes, [&](const char* n) { return fx.GetDLightFXByName(n); });
  nNumPolyDebrisFX =
      ReadIdList(in, "PolyDebrisName", aPolyDebrisFXTypes, [&](const char* n) { return fx.GetPolyDebrisFXByName(n); });
  nNumPShowerFX =
      ReadIdList(in, "PShowerName", aPShowerFXTypes, [&](const char* n) { return fx.GetPShowerFXByName(n); });
  return 1;
}

// Works like the id lists of ImpactFX, but also passes the collector, so that names without a
// match can be listed by the manager after loading. Scale, light and sound records must be in
// their lists before this runs.
int PVFXRecord::Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx, UnresolvedNames* unresolved) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Name", szName);
  in.Text("Socket", szSocket);
  // The quoted family name goes with the collector and should name the family that the lookup
  // searches; keep the two in step when adding a list.
  nNumScaleFXTypes = ReadIdListOrNone(
      in, "ScaleName", aScaleFXTypes, [&](const char* n) { return fx.GetScaleFXByName(n); }, "ScaleFX", unresolved);
  nNumDLightFX = ReadIdListOrNone(
      in, "DLightName", aDLightFXTypes, [&](const char* n) { return fx.GetDLightFXByName(n); }, "DLightFX", unresolved);
  nNumSoundFX = ReadIdListOrNone(
      in, "SoundName", aSoundFXTypes, [&](const char* n) { return fx.GetSoundFXByName(n); }, "SoundFX", unresolved);
  return 1;
}

// Goes by the Class text of the record, not by its flags or gravity, so a new grenade class counts
// as one only after its name is added to this list. A null record or a class outside the list
// gives false.
bool IsGrenadeProjectileClass(const ProjectileFXRecord* record) {
  if (!record) return false;
  static const char* const kGrenades[] = {"CGrenade", "CLipstickProx", "CLipstickImpact", "CLipstickTimed", "CCoin"};
  for (const char* name : kGrenades)
    if (ButeNamesEqual(record->szClass, name)) return true;
  return false;
}
