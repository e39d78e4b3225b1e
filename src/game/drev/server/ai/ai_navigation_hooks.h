#pragma once
// What the AI base asks of the navigation data: whether the path manager is ready (an
// AI's "Initial" command waits for it), whether the node manager is built for the world
// (the state runs only then), and the volume debug lines.
class CAI;

bool AINavigationReady();
bool AINodesReady();
void AIPrintVolumeDebug(CAI* ai);
void AISetNavigationReadyForTests(bool ready);
