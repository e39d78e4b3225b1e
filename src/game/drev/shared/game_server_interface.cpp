/*
 * Holds the global service pointers and refills them together in one call, so binding null leaves
 * no pointer to a server that has ended.
 */
#include "drev/shared/game_server_interface.h"

IKRServer* g_pKRServer = nullptr;
IKRCSBase* g_pKRServerBase = nullptr;
IKRMath* g_pKRMath = nullptr;
ModelManager* g_pKRModels = nullptr;
TransformServices* g_pKRTransform = nullptr;
PhysicsServices* g_pKRPhysics = nullptr;

void BindGameServerInterfaces(IKRServer* server) {
  g_pKRServer = server;
  // Implicit conversion to the base class; null stays null.
  g_pKRServerBase = server;
  g_pKRMath = server ? server->GetMathInterface() : nullptr;
  g_pKRModels = server ? server->GetModelManager() : nullptr;
  g_pKRTransform = server ? server->GetTransformServices() : nullptr;
  g_pKRPhysics = server ? server->GetPhysicsServices() : nullptr;
}
