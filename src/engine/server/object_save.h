#pragma once
// The object save file ("NSV1", written as version 14, read from version 1): path
// rules, the closing checksum record and the replace-by-rename file write (fields are
// written with ByteWriter). The engine server's SaveObjects and RestoreObjects are built
// on these.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/server/record_bytes.h"

namespace drev::compat {

constexpr uint32_t kSaveFileVersion = 14;
constexpr char kSaveFileMagic[4] = {'N', 'S', 'V', '1'};

// Every save written now ends in one more record after the console variables: "NSVC",
// the u32 number of bytes before the record, the u32 CRC-32C of those bytes. It adds no
// version: saves that end without it (written before it existed) are read unchecked,
// and their bytes are exactly what they always were.
constexpr char kSaveChecksumTag[4] = {'N', 'S', 'V', 'C'};
constexpr size_t kSaveChecksumBytes = 12;

// CRC-32C (Castagnoli: the reflected polynomial 0x82F63B78, start and final xor all
// ones; "123456789" gives 0xE3069283) of the bytes, by the processor's instruction where
// it has one.
uint32_t SaveChecksum(const uint8_t* bytes, size_t size);
// The same by table, on any processor.
uint32_t SaveChecksumPortable(const uint8_t* bytes, size_t size);
// Appends the checksum record over everything already in `file`.
void AppendSaveChecksum(std::vector<uint8_t>& file);

// Backslashes become '/', user-relative paths go below the user-data base, a bare file
// name goes into "saves", a missing extension becomes ".sav"; parent folders are created.
std::string ResolveSavePath(const char* path);

// Writes bytes to "<path>.tmp", syncs it and renames it over path. On any failure the
// temporary file is deleted, the previous file at path stays untouched, the error is
// logged with the given prefix and false is returned.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, const char* logPrefix);
// Tests: make the next writes fail once this many bytes (and renames) are used (SIZE_MAX:
// never).
void SetSaveWriteFaultForTest(size_t failAfterBytes);
// Removes the temporary saves and save indexes ("<name>.sav.tmp", "<name>.ini.tmp") that a
// write stopped by a kill left in the save folders ("Save", "saves"); run at start, before
// anything saves. The number removed.
size_t RemoveStaleSaveTemps();

}  // namespace drev::compat
