#pragma once
// SoundFont images handed to the synthesiser as files in the temporary folder:
// "drev_sf2_" + a process-wide counter + ".sf2". The image is written under a
// ".tmp" name first and renamed once complete, so the synthesiser never sees a
// half-written file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace drev::audio {

// The next path of the counter (first 0) in the given folder.
std::filesystem::path NextSoundFontPath(const std::filesystem::path& folder);

// Writes the image to the next path in folder (the platform's temporary folder when
// empty). Nothing is left behind on failure. Returns the written path.
std::optional<std::filesystem::path> WriteSoundFontFile(const std::vector<uint8_t>& image,
                                                        const std::filesystem::path& folder = {});

}  // namespace drev::audio
