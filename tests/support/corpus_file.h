#pragma once
// The inputs that once broke a reader, kept in the test tree as tests/corpus/<reader>/<name>
// and made by the writers here: a test compares each file with what its writer makes now.
#include <string>

namespace drev::test {

std::string CorpusFilePath(const std::string& reader, const std::string& name);

// Whether the committed file holds exactly `bytes` (why not, in `why`). With
// VORLEN_WRITE_CORPUS=1 in the environment the file is written from them first.
bool CorpusFileHolds(const std::string& reader, const std::string& name, const std::string& bytes, std::string* why);

}  // namespace drev::test
