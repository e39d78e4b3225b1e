#pragma once
// Plugs the collision layer (drev_world) into the engine server's seams. The
// collision layer links against the engine server, so the binding lives in this small
// library of its own (drev_server_collision), which the application links and calls
// once at start-up.
namespace drev::compat {

// Fills SpatialQueryHooks: world, world-model and object traces and moves with
// collision.
void InstallSpatialQueryCollision();

// Fills ServerWorldHooks with the collision layer's parts: world trees (built and
// released here, so their type always matches the world trace above), world-model
// blockers, the motion step of bodies and projectiles and the physics step.
void InstallServerWorldCollision();

// Fills the replication drain's collision services: the rider trace, the move of a
// carried rider and the collision generation.
void InstallReplicationCollision();

// Clears what the three installers set.
void RemoveServerCollision();

}  // namespace drev::compat
