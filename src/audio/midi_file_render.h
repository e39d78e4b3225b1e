#pragma once
// Renders whole patterns of a style, laid end to end, to a Standard MIDI File
// image: every note of every part (no variation choice), 16 channels with drums
// on channel 9. An empty image means nothing sounds.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/music_directory.h"
#include "audio/style_reader.h"

namespace drev::audio {

std::vector<uint8_t> RenderPatternsToMidi(const MusicStyle& style, const std::vector<const StylePattern*>& patterns,
                                          double tempo, const ProgramMap& map, uint16_t division);
// The first pattern named exactly motif (any embellishment or groove range).
std::vector<uint8_t> RenderMotifToMidi(const MusicStyle& style, const char* motif, double tempo,
                                       const ProgramMap& map, uint16_t division);
// The first non-embellishment pattern whose groove range holds the level.
std::vector<uint8_t> RenderGroovePattern(const MusicStyle& style, uint8_t grooveLevel, double tempo,
                                         const ProgramMap& map, uint16_t division);
// MusicStyle::FindPattern for every level (with stem i when given), rendered in order.
std::vector<uint8_t> RenderGrooveListToMidi(const MusicStyle& style, const std::vector<uint8_t>& grooveLevels,
                                            double tempo, const ProgramMap& map, uint16_t division,
                                            const std::vector<std::string>* stems = nullptr);

}  // namespace drev::audio
