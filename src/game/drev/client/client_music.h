#pragma once
// CClientMusic: the client shell's level-music controller. It loads the level's music when
// the player enters a world and turns the music commands of game message 153 into calls of
// the engine's music operations (music_services.h), keeping the state the commands refer
// to: the current intensity, the secondary segment and motif last asked for, and whether the
// music plays.
#include <cstdint>

#include "ikr_client.h"

class CClientMusic {
 public:
  // Transitions as the music system takes them.
  enum Transition : int32_t {
    kDefault = 0,
    kImmediate = 1,
    kNextBeat = 2,
    kNextMeasure = 3,
    kNextGrid = 4,
    kNextSegment = 5,
  };

  // Once: keeps the engine client; music is off when the console variable "disablemusic"
  // exists and its value is not 0. Returns 1.
  int Init(IKRClient* client);
  // 1 when the level music is loaded or already loaded (the same names, any case: a stopped
  // music starts again at the current intensity), else 0. A failed load leaves nothing
  // loaded and no names kept, so the next request for the same music loads it again.
  int LoadLevel(const char* directory, const char* controlFile);
  // Game message 153: its command text, run when level music is loaded.
  void OnServerMessage(IKRMessage* msg);
  // Commands separated by ";": a leading word, a keyword and its arguments.
  void RunCommands(const char* text);
  // Stops playing music with the transition.
  void Stop(int32_t transition);

  static int32_t TransitionFromName(const char* name);

  bool IsInitialized() const { return client_ != nullptr; }
  bool IsEnabled() const { return enabled_ != 0; }
  bool IsLoaded() const { return loaded_ != 0; }
  bool IsPlaying() const { return playing_ != 0; }
  int32_t GetIntensity() const { return intensity_; }
  int32_t GetIntensityTransition() const { return intensityTransition_; }
  int32_t GetVolume() const { return volume_; }
  const char* GetSecondary() const { return secondary_; }
  const char* GetMotifStyle() const { return motifStyle_; }
  const char* GetMotif() const { return motif_; }
  const char* GetDirectory() const { return directory_; }
  const char* GetControlFile() const { return controlFile_; }

 private:
  void RunCommand(int32_t argc, const char* const* argv);
  void Forget();

  IKRClient* client_ = nullptr;
  int32_t enabled_ = 1;
  int32_t loaded_ = 0;
  int32_t intensity_ = 0;
  int32_t intensityTransition_ = 0;
  char secondary_[64] = {};
  int32_t secondaryTransition_ = 0;
  char motifStyle_[64] = {};
  char motif_[64] = {};
  int32_t motifTransition_ = 0;
  char directory_[64] = {};
  char controlFile_[32] = {};
  int32_t playing_ = 0;
  int32_t volume_ = 0;
};
