#pragma once
// ZSoft PCX images (run-length encoded, 8 bits per pixel): one plane with the 256-colour
// palette, the header's 16 colours or grey, or three planes of red, green and blue.
#include <cstddef>
#include <cstdint>

namespace drev::compat {

struct Surface;

// True with width x height RGBA pixels in out; false (nothing logged) for anything else.
// Scanlines shorter than the width are refused. Only the first width bytes of at most
// three planes are kept, so memory stays within 4096 x 4096 x 3 bytes whatever the
// header's bytes per line and plane count say; runs past them are skipped, not stored.
bool DecodePcx(const uint8_t* bytes, size_t length, Surface& out);

}  // namespace drev::compat
