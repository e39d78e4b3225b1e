/*
 * Compares a stored corpus file with the bytes its writer makes, optionally rewriting the file
 * first.
 */
#include "support/corpus_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace drev::test {

std::string CorpusFilePath(const std::string& reader, const std::string& name) {
  return std::string(DREV_TEST_CORPUS_DIR) + "/" + reader + "/" + name;
}

bool CorpusFileHolds(const std::string& reader, const std::string& name, const std::string& bytes, std::string* why) {
  const std::string path = CorpusFilePath(reader, name);
  const char* write = std::getenv("VORLEN_WRITE_CORPUS");
  // Just the exact value "1" turns writing on. Errors here are not reported at once: the read
  // below runs either way and finds the file missing or different. The stream closes at the end of
  // this block, so the bytes are flushed before they are read back.
  if (write && std::string(write) == "1") {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = path + " is missing (VORLEN_WRITE_CORPUS=1 writes it)";
    return false;
  }
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (held != bytes) {
    if (why) *why = path + " differs from what its writer makes (VORLEN_WRITE_CORPUS=1 rewrites it)";
    return false;
  }
  return true;
}

}  // namespace drev::test
