#pragma once
// The server engine interface as game code reaches it, and the services the game's
// server-shell factory fetches from it once: the math interface, the model service, the
// transform services and the physics services, plus a second copy of the interface as
// the part both engines share. All are set when the game's server shell is created and
// null until then and after it ends.
#include "ikr_server.h"

extern IKRServer* g_pKRServer;
extern IKRCSBase* g_pKRServerBase;  // the same object as g_pKRServer
extern IKRMath* g_pKRMath;
extern ModelManager* g_pKRModels;
extern TransformServices* g_pKRTransform;
extern PhysicsServices* g_pKRPhysics;

// Sets every pointer above from the interface (all null for null).
void BindGameServerInterfaces(IKRServer* server);
