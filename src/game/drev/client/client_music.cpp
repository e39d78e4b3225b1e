/*
 * Plays the level's music by turning text commands into calls on the music services and
 * remembering what was last asked for. Init must supply the engine client and LoadLevel must
 * succeed before commands have an effect; until then they are dropped. Server messages and direct
 * callers both go through RunCommands, which splits the text and hands each command to RunCommand.
 * The remembered intensity and playing state let stopped music start again where it was.
 */
#include "drev/client/client_music.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "music_services.h"

namespace {

using drev::compat::CompareNoCase;

// Each command and transition has two accepted spellings, compared without regard to case.
bool Is(const char* word, const char* a, const char* b) {
  return CompareNoCase(word, a) == 0 || CompareNoCase(word, b) == 0;
}

template <size_t N>
void Keep(char (&out)[N], const char* text) {
  // Cuts the text to the array's size and stores null as an empty string.
  std::snprintf(out, N, "%s", text ? text : "");
}

}  // namespace

int32_t CClientMusic::TransitionFromName(const char* name) {
  if (!name || !name[0] || CompareNoCase(name, "Default") == 0) return kDefault;
  if (Is(name, "Immediate", "Immediatly")) return kImmediate;
  if (Is(name, "NextBeat", "Beat")) return kNextBeat;
  if (Is(name, "NextMeasure", "Measure")) return kNextMeasure;
  if (Is(name, "NextGrid", "Grid")) return kNextGrid;
  if (Is(name, "NextSegment", "Segment")) return kNextSegment;
  // An unknown name falls back to the default transition and is not treated as an error.
  return kDefault;
}

int CClientMusic::Init(IKRClient* client) {
  // A second call keeps the first client and still reports success.
  if (client_ || !client) return 1;
  client_ = client;
  enabled_ = 1;
  IKRCSBase* base = client;
  if (HCONSOLEVAR off = base->GetConsoleVar("disablemusic")) {
    // The value is cut to a whole number first, so 0.5 leaves the music on.
    if (static_cast<int32_t>(base->GetVarValueFloat(off)) != 0) enabled_ = 0;
  }
  return 1;
}

// Clears the record only and makes no call to the music services, so the caller unloads first. The
// volume and the enabled flag are kept.
void CClientMusic::Forget() {
  loaded_ = 0;
  playing_ = 0;
  intensity_ = 0;
  intensityTransition_ = 0;
  secondary_[0] = 0;
  secondaryTransition_ = 0;
  motifStyle_[0] = 0;
  motif_[0] = 0;
  motifTransition_ = 0;
  directory_[0] = 0;
  controlFile_[0] = 0;
}

int CClientMusic::LoadLevel(const char* directory, const char* controlFile) {
  if (!client_ || !directory || !directory[0] || !controlFile || !controlFile[0]) return 0;
  const KRMusicServices* music = GetMusicServices();
  // Asking for the music already loaded does not reload it; if it was stopped, it resumes at the
  // remembered intensity.
  if (directory_[0] && CompareNoCase(directory, directory_) == 0 && CompareNoCase(controlFile, controlFile_) == 0) {
    if (loaded_ && !playing_ && music) {
      music->PlayIntensity(intensity_);
      playing_ = 1;
    }
    return 1;
  }
  if (!enabled_ || !music) return 0;
  if (loaded_) {
    music->UnloadLevel();
    Forget();
  }
  Keep(directory_, directory);
  Keep(controlFile_, controlFile);
  // Zero is success here. On failure Forget clears the names, so the same request is tried again
  // next time instead of passing for loaded.
  if (music->LoadLevel(directory_, controlFile_) != 0) {
    drev::compat::GameLog(1, "[music] level music '%s' '%s' did not load", directory_, controlFile_);
    Forget();
    return 0;
  }
  // Loaded is not yet playing: an intensity or play command, or a repeated LoadLevel, starts the
  // sound.
  loaded_ = 1;
  volume_ = music->DefaultVolume();
  return 1;
}

void CClientMusic::OnServerMessage(IKRMessage* msg) {
  if (!client_ || !loaded_ || !msg) return;
  GameMessageReader r(msg);
  char text[1024];
  r.String(text, sizeof text);
  RunCommands(text);
}

void CClientMusic::RunCommands(const char* text) {
  if (!text || !text[0] || !client_ || !loaded_) return;
  CommonServices* services = client_->GetCommonServices();
  if (!services) return;
  auto parse = std::make_unique<CommandParseRecord>(text);
  while (services->Parse(parse.get()) == KR_OK) RunCommand(parse->argc, parse->argv);
}

void CClientMusic::RunCommand(int32_t argc, const char* const* argv) {
  const KRMusicServices* music = GetMusicServices();
  // The keyword is the second word, so a command needs at least two.
  if (argc < 2 || !music) return;
  const char* keyword = argv[1];
  const char* arg2 = argc > 2 ? argv[2] : nullptr;
  const char* arg3 = argc > 3 ? argv[3] : nullptr;
  const char* arg4 = argc > 4 ? argv[4] : nullptr;
  if (Is(keyword, "intensity", "i")) {
    if (!arg2) return;
    const int32_t value = std::atoi(arg2);
    const int32_t transition = TransitionFromName(arg3);
    // An intensity of -1 keeps the current one: with 3 remembered, -1 plays 3 again.
    const int32_t effective = value == -1 ? intensity_ : value;
    if (playing_) {
      music->ChangeIntensity(effective, transition);
    } else {
      // Starting from silence takes no transition; it is only remembered.
      music->PlayIntensity(effective);
    }
    playing_ = 1;
    intensity_ = effective;
    intensityTransition_ = transition;
  } else if (Is(keyword, "secondary", "ps")) {
    if (!arg2) return;
    Keep(secondary_, arg2);
    secondaryTransition_ = TransitionFromName(arg3);
    music->PlaySecondary(secondary_, secondaryTransition_);
  } else if (Is(keyword, "motif", "pm")) {
    if (!arg3) return;
    Keep(motifStyle_, arg2);
    Keep(motif_, arg3);
    motifTransition_ = TransitionFromName(arg4);
    // A style of "*" is passed on as null, while the record keeps the text.
    music->PlayMotif(CompareNoCase(motifStyle_, "*") == 0 ? nullptr : motifStyle_, motif_);
  } else if (Is(keyword, "volume", "v")) {
    if (!arg2) return;
    volume_ = std::atoi(arg2);
  } else if (Is(keyword, "stopsecondary", "ss")) {
    if (!arg2) return;
    secondary_[0] = 0;
    secondaryTransition_ = 0;
    music->StopSecondaries(arg2, TransitionFromName(arg3));
  } else if (Is(keyword, "stopmotif", "sm")) {
    if (!arg3) return;
    motifStyle_[0] = 0;
    motif_[0] = 0;
    motifTransition_ = 0;
    // The motif's name is the fourth word and goes through the same call that stops secondaries.
    music->StopSecondaries(arg3, TransitionFromName(arg4));
  } else if (Is(keyword, "play", "p")) {
    if (playing_) {
      music->ChangeIntensity(intensity_, 0);
    } else {
      music->PlayIntensity(intensity_);
    }
    playing_ = 1;
  } else if (Is(keyword, "stop", "s")) {
    if (playing_) {
      music->Stop(TransitionFromName(arg3));
      playing_ = 0;
    }
  }
}

void CClientMusic::Stop(int32_t transition) {
  const KRMusicServices* music = GetMusicServices();
  if (!client_ || !loaded_ || !playing_ || !music) return;
  music->Stop(transition);
  // loaded_ stays set, so later commands or a repeated LoadLevel can start the music again.
  playing_ = 0;
}
