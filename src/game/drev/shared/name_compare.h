#pragma once
// The game code's one case-insensitive name comparison, shared by client and server: only
// the ASCII letters A to Z fold, as in the engine's own name lookups, so a name never
// matches through the C library's locale. A missing text equals nothing.

inline bool SameNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}
