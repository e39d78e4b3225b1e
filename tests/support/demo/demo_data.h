#pragma once
// The demo data folder that `make run` boots on a machine without the game: one
// archive holding a small walkable room world, its texture and an attribute file, and
// a profile that boots the room in world-only mode with the walk camera.
#include <filesystem>
#include <string>

#include "engine/server/interface/kr_types.h"

namespace drev::test {

inline constexpr const char* kDemoWorldName = "demo_room";
inline constexpr const char* kDemoArchiveName = "DEMO.REZ";
inline constexpr const char* kDemoProfileName = "demo.profile";
inline constexpr const char* kDemoAttributeFile = "Attributes\\DemoRoom.txt";
inline constexpr const char* kDemoTexture = "Tex/Solid.dtx";

// The room's inside (walls, floor and ceiling are 32 thick around it) and the start point.
inline constexpr KRVector kDemoRoomMin{0, 0, 0};
inline constexpr KRVector kDemoRoomMax{768, 256, 768};
inline constexpr KRVector kDemoStart{384, 80, 96};
// The animated figure ahead of the start point, facing it (its file is kDemoFigureFile).
inline constexpr const char* kDemoFigureName = "DemoFigure";
inline constexpr KRVector kDemoFigure{384, 0, 260};

// The world file of the room (version 70).
std::string DemoWorldBytes();
// The archive: "WORLDS/demo_room.dat", "Tex/Solid.dtx", "Models/DemoFigure.abc",
// "Attributes/DemoRoom.txt".
std::string DemoArchiveBytes();
// The profile text; data_folder goes into "data_dir" as it stands.
std::string DemoProfileText(const std::string& data_folder);

// Writes the archive and the profile into folder (created when missing), each through
// a temporary file renamed into place. False with a message on failure.
bool WriteDemoData(const std::filesystem::path& folder, std::string* error);

}  // namespace drev::test
