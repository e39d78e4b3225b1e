/*
 * Fills the level editor's choice lists and gives attribute managers read access to files on disk.
 * FormatEditorDataPath joins a resource folder and a relative name; OpenFile then finds that path
 * whatever its letter case and hands the whole file back as a stream held in memory. A quiet flag,
 * cleared by a successful open, decides whether the folder reader's messages reach the log.
 */
#include "drev/server/editor_plugins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "engine_services.h"

bool AddPluginChoice(char** strings, uint32_t* count, uint32_t maxCount, uint32_t maxLength, const char* text) {
  if (!strings || !count || !text || maxLength == 0 || *count >= maxCount) return false;
  char* slot = strings[*count];
  if (!slot) return false;
  size_t length = std::strlen(text);
  if (length > maxLength - 1) {
    // With maxLength 4, the four bytes of "abé" are first cut to 3; the byte at index 3 continues
    // the "é", so the cut moves to 2 and "ab" is stored.
    length = maxLength - 1;
    // Back off continuation bytes so the cut keeps whole characters.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    if (length == 0) return false;  // not one character fits: an empty entry would mean no choice
  }
  std::memcpy(slot, text, length);
  slot[length] = '\0';
  ++*count;
  return true;
}

uint32_t AddPluginChoices(char** strings, uint32_t* count, uint32_t maxCount, uint32_t maxLength,
                          const char* const* texts, size_t limit) {
  uint32_t added = 0;
  for (size_t i = 0; texts && i < limit && texts[i]; ++i) {
    // The first refusal ends the run, so what was added is an unbroken leading part of the texts.
    if (!AddPluginChoice(strings, count, maxCount, maxLength, texts[i])) break;
    ++added;
  }
  return added;
}

namespace {

namespace fs = std::filesystem;

class MemoryStream : public IKRStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  // The stream deletes itself, so it must come from new and must not be touched after this call.
  void Release() override { delete this; }
  KRRESULT Read(void* destination, uint32_t length) override {
    // pos_ never passes the size, so the subtraction cannot wrap. A request reaching beyond the
    // end fails as a whole and leaves the position where it was.
    if (length > bytes_.size() - pos_ || (!destination && length)) return KR_ERROR;
    if (length) std::memcpy(destination, bytes_.data() + pos_, length);
    pos_ += length;
    return KR_OK;
  }
  KRRESULT SeekTo(uint32_t offset) override {
    if (offset > bytes_.size()) return KR_ERROR;
    pos_ = offset;
    return KR_OK;
  }
  KRRESULT GetPos(uint32_t* pos) override {
    if (pos) *pos = static_cast<uint32_t>(pos_);
    return KR_OK;
  }
  KRRESULT GetLen(uint32_t* len) override {
    if (len) *len = static_cast<uint32_t>(bytes_.size());
    return KR_OK;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// The path with every component matched ignoring ASCII case where the exact name is
// missing; empty when some component matches nothing.
fs::path ResolveNoCase(const std::string& text) {
  fs::path wanted(text);
  std::error_code ec;
  if (fs::exists(wanted, ec)) return wanted;
  fs::path found = wanted.root_path();
  for (const fs::path& part : wanted.relative_path()) {
    fs::path next = found / part;
    if (!fs::exists(next, ec)) {
      next.clear();
      // A relative path has no root, so its first component is searched for in "."; found itself
      // stays empty, which keeps the result relative.
      const fs::path folder = found.empty() ? fs::path(".") : found;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (drev::compat::CompareNoCase(name.c_str(), part.string().c_str()) == 0) {
          next = found / it->path().filename();
          break;
        }
      }
      if (next.empty()) return {};
    }
    found = next;
  }
  return found;
}

}  // namespace

KRRESULT EditorFolderFiles::OpenFile(const char* fileName, IKRStream** stream) {
  if (stream) *stream = nullptr;
  if (!fileName || !stream) return KR_ERROR;
  std::string text(fileName);
  // FormatEditorDataPath joins with a backslash, which a POSIX file system would take as part of a
  // name.
  for (char& c : text)
    if (c == '\\') c = '/';
  const fs::path path = ResolveNoCase(text);
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return KR_ERROR;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) {
    if (!ec) PrintToConsole("\"%s\" is %ju bytes, more than an attribute file may hold", fileName, size);
    return KR_ERROR;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // A file that shrank after its size was taken gives a short read, which counts as a failure.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) return KR_ERROR;
  *stream = new (std::nothrow) MemoryStream(std::move(bytes));
  if (*stream) quiet_ = false;  // what is wrong inside the file is news
  return *stream ? KR_OK : KR_ERROR;
}

void EditorFolderFiles::PrintToConsole(const char* format, ...) {
  if (quiet_) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  text[0] = '\0';
  if (format) std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument, so percent signs in it are not read as format
  // codes.
  drev::compat::GameLog(2, "[editor] %s", text);
}

bool FormatEditorDataPath(char* out, size_t size, const char* world, const char* relative) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!world || !world[0]) {
    drev::compat::GameLog(2, "[editor] no resource folder given for \"%s\"", relative ? relative : "");
    return false;
  }
  const int n = std::snprintf(out, size, "%s\\%s", world, relative ? relative : "");
  // snprintf returns the length the whole path needs without its terminator: in a 256-byte buffer
  // 255 characters fit and 256 are refused. The cut path is then cleared so that no caller can
  // open it.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    drev::compat::GameLog(2, "[editor] the path of \"%s\" below the resource folder is longer than %zu characters",
                          relative ? relative : "", size - 1);
    out[0] = '\0';
    return false;
  }
  return true;
}
