#pragma once
// What the client shell asks of client pieces that later parts of the game provide (the
// interface and menus, the effects, the flashlight, player movement, the player-view weapon
// and its extras, the bug reporter). Until they exist the shell reaches them through small
// stand-ins that keep the state it reads and say once, for each missing piece, that it is
// not available in this build.

// Logs "[client] <what> is not available in this build" once per text.
void LogClientUnavailableOnce(const char* what);
// Whether the text was logged (tests).
bool ClientUnavailableLogged(const char* what);

// The previous run's crash report, handed to the bug reporter at start-up.
void SubmitPendingCrashReport();

// The layout file's perturbation values: all 0 while no layout is loaded.
struct PerturbLayout {
  float rotationEffect = 0, increaseSpeed = 0, decreaseSpeed = 0, walkPercent = 0;
};
PerturbLayout GetLayoutPerturbValues();
