// EngineClient: the game's string table and named texts.
#include <string>

#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/client/engine_client.h"
#include "engine/server/hstring.h"

namespace drev::compat {

// Supplies the game's texts by number or by name. Lookups call LoadStringTable first, which fills
// the shared strings_ table on first need and returns at once when it has content. After a failed
// search it tries again only if the file system was missing then and has since been set. Numbered
// texts come back as new HSTRINGs, while GetNamedText returns a pointer into stored text.
void EngineClient::LoadStringTable() {
  StringTable& t = strings_;
  if (!t.Empty()) return;
  // A try before the file system existed is repeated once it is set.
  if (t.attempted && (t.attemptedWithFileSystem || !fileSystem_)) return;
  t.attempted = true;
  t.attemptedWithFileSystem = fileSystem_ != nullptr;
  if (fileSystem_) {
    const std::vector<uint8_t> image = fileSystem_->ReadFile("CRes.dll");
    if (!image.empty() && t.LoadImage(image.data(), image.size())) return;
  }
  // For each archive the game's own folder is tried before the bare name, and the first that loads
  // ends the search.
  for (const char* archive : {"drevu003cres.rez", "drev003cres.rez", "DREVCRES003.REZ"}) {
    if (t.LoadFile(gameName_ + "/" + archive) || t.LoadFile(archive)) return;
  }
  if (t.Empty()) LogMessage(1, "cres string table not found; menu strings will be blank");
}

// An unknown id gives an empty string, not null.
HSTRING EngineClient::LoadString(int32_t stringId) {
  LoadStringTable();
  const std::string* text = strings_.Find(static_cast<uint32_t>(stringId));
  return StringCreate(text ? text->c_str() : "");
}

HSTRING EngineClient::FormatFromTable(int32_t stringId, const char* first, const FormatArg* rest, uint32_t restCount) {
  LoadStringTable();
  const std::string* templ = strings_.Find(static_cast<uint32_t>(stringId));
  if (!templ) return StringCreate("");
  return StringCreate(FormatResourceString(*templ, first, rest, restCount).c_str());
}

HSTRING EngineClient::FormatStringArgs(int32_t stringId, int32_t first, const FormatArg* rest, uint32_t restCount) {
  // The temporary number text lives until the call returns, so passing its c_str() is valid.
  return FormatFromTable(stringId, std::to_string(first).c_str(), rest, restCount);
}

HSTRING EngineClient::FormatStringWithTextArgs(int32_t stringId, const char* first, const FormatArg* rest,
                                               uint32_t restCount) {
  return FormatFromTable(stringId, first ? first : "", rest, restCount);
}

const char* EngineClient::GetNamedText(const char* name) {
  if (!name || !*name) return nullptr;
  if (fileSystem_) {
    if (auto it = namedTextCache_.find(name); it != namedTextCache_.end()) return it->second.c_str();
    const std::string file = std::string(name) + ".txt";
    // A text file takes precedence over the string table even when it is empty. Its content is
    // cached, so later changes to the file are not seen.
    if (fileSystem_->Exists(file)) {
      const std::vector<uint8_t> bytes = fileSystem_->ReadFile(file);
      auto& text = namedTextCache_[name];
      text.assign(bytes.begin(), bytes.end());
      return text.c_str();
    }
  }
  LoadStringTable();
  const std::string* text = strings_.FindNamedText(name);
  return text ? text->c_str() : nullptr;
}

}  // namespace drev::compat
