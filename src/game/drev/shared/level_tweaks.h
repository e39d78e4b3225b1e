#pragma once
// Per-level fixes the level files do not carry, and the CRC-32 of a game file. Both run on
// the server thread through g_pKRServer.
#include <cstddef>
#include <cstdint>

// When the current world's base name changed since the last call, switches collision off
// (ray-hit and solid) for the objects the tweak table names for that level. Called at the
// start of every server update: one name comparison while the level stays.
void UxTweaks();
// Forgets the last level seen (tests, or a server that starts over).
void ResetUxTweaks();

// The standard CRC-32 (IEEE 802.3, as zlib) of the whole file read through the server
// engine; 0 without a server interface or when the file cannot be opened.
uint32_t ComputeFileCRC32(const char* fileName);
// The same CRC of bytes in memory.
uint32_t ComputeCRC32(const void* bytes, size_t length);
