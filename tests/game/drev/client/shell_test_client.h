/*
 * Stands in for the engine's client interface so that shell code can run without an engine. A test
 * sets plain fields such as files, serverVars, occluded or nextObject, runs the shell, then reads
 * what its calls left in containers such as sent, console and removed. An outgoing message passes
 * through StartMessage, the WriteMsg calls and EndMessage, and shows up in sent only after the
 * last of these. MakeMessage serves the other direction, building a readable message to hand to
 * the shell.
 */
#pragma once
// A client engine interface for the client shell's tests and benchmark: attribute files
// served from memory, the game messages the shell sends recorded (id and body bytes), the
// console lines, console commands and the quit text kept, and time, objects, server console
// values and the local game's start answered from fields.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/server/message_buffer.h"
#include "engine/server/vfs_stream.h"
#include "recording_client.h"

namespace drev::test {

struct SentMessage {
  uint8_t id = 0;
  std::vector<uint8_t> bytes;
};

class ShellTestClient : public RecordingClient {
 public:
  // Files by name: either slash, any case.
  static std::string Key(const std::string& path) {
    // Folds both spellings to one map key: "Attributes/Fx.txt" and "attributes\FX.TXT" both become
    // "attributes\fx.txt". The cast to unsigned char is needed because tolower is undefined for
    // negative char values.
    std::string key;
    for (char c : path) key.push_back(c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return key;
  }
  void SetFile(const std::string& path, const std::string& text) { files[Key(path)] = text; }
  void RemoveFile(const std::string& path) { files.erase(Key(path)); }

  // The output is nulled before the lookup, so a failed open never leaves a stale pointer with the
  // caller. The stream gets its own copy of the text, so a later SetFile or RemoveFile does not
  // change a stream already open.
  KRRESULT OpenFile(const char* name, IKRStream** stream) override {
    if (stream) *stream = nullptr;
    auto it = name ? files.find(Key(name)) : files.end();
    if (it == files.end() || !stream) return KR_ERROR;
    *stream = new drev::compat::VFSStream(std::vector<uint8_t>(it->second.begin(), it->second.end()));
    return KR_OK;
  }

  // Messages: bodies written into engine messages, kept with their ids when ended.
  IKRMessage* StartMessage(uint8_t id) override {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    // The id is held here by message pointer until EndMessage, so several messages can be under
    // construction at once.
    started[msg] = id;
    return msg;
  }
  KRRESULT EndMessage(IKRMessage* msg, uint32_t) override {
    // The message must come from StartMessage: the cast is unchecked, and an unknown pointer would
    // be recorded with id 0.
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    // The body is copied before the release below, because the bytes belong to the buffer. The
    // caller must not use the message afterwards.
    sent.push_back({started[msg], std::vector<uint8_t>(bytes, bytes + n)});
    started.erase(msg);
    buffer->Release();
    return KR_OK;
  }
  void WriteMsgU8(IKRMessage* msg, uint8_t v) override {
    if (msg) msg->WriteU8(v);
  }
  void WriteMsgU16(IKRMessage* msg, uint16_t v) override {
    if (msg) msg->WriteU16(v);
  }
  void WriteMsgU32(IKRMessage* msg, uint32_t v) override {
    if (msg) msg->WriteU32(v);
  }
  void WriteMsgFloat(IKRMessage* msg, float v) override {
    if (msg) msg->WriteFloat(v);
  }
  void WriteMsgString(IKRMessage* msg, HSTRING h) override {
    if (msg) msg->WriteHString(h);
  }
  // Segment queries hit at their midpoint while occluded is set.
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    if (!occluded || !q || !info) return 0;
    // A segment from (0,0,0) to (0,0,10) hits at (0,0,5). Only the point is filled in; the rest of
    // info stays as the caller left it.
    info->point = (q->from + q->to) * 0.5f;
    return 1;
  }
  bool occluded = false;
  // The messages of one id, oldest first.
  std::vector<SentMessage> Sent(uint8_t id) const {
    std::vector<SentMessage> out;
    for (const SentMessage& m : sent)
      if (m.id == id) out.push_back(m);
    return out;
  }

  void PrintToConsole(const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Output is cut to 1023 characters plus the terminator, so a test cannot match text beyond
    // that.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console.push_back(text);
  }
  void RunConsoleString(const char* text) override { commands.push_back(text ? text : ""); }
  KRRESULT WriteConfigFile(const char* name) override {
    configWrites.push_back(name ? name : "");
    return KR_OK;
  }
  void ShutdownWithMessage(const char* text) override { shutdownText = text ? text : ""; }

  float GetFrameTime() override { return frameTime; }
  KRRESULT StartGame(const StartGameRequest* request) override {
    // Counted before the result is checked, so refused starts count too. A refusal leaves
    // connected and gameMode unchanged.
    ++startGames;
    if (startGameResult != KR_OK) return startGameResult;
    connected = true;
    gameMode = request ? request->gameMode : 5;
    return KR_OK;
  }
  uint32_t IsConnected() override { return connected ? 1 : 0; }
  int32_t GetGameMode() override { return gameMode; }
  float GetServerConVarFloat(const char* name) override {
    auto it = serverVars.find(name ? name : "");
    return it == serverVars.end() ? 0.0f : static_cast<float>(std::atof(it->second.c_str()));
  }
  const char* GetServerConVarString(const char* name) override {
    auto it = serverVars.find(name ? name : "");
    // The pointer refers to the string inside serverVars and is good only until that entry is
    // changed or erased.
    return it == serverVars.end() ? nullptr : it->second.c_str();
  }
  KRRESULT SetGlobalPanInfo(uint32_t, float a, float b, float c, float d) override {
    pan[0] = a, pan[1] = b, pan[2] = c, pan[3] = d;
    return KR_OK;
  }
  KRRESULT SetGlobalPanTexture(uint32_t, const char* name) override {
    // The placeholder tells a call with a null name from no call at all, which leaves panTexture
    // empty.
    panTexture = name ? name : "(none)";
    return KR_OK;
  }

  // Sounds: the file of every play request, started with handle 1.
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (!info) return KR_MISSING_OUTPUT;
    sounds.push_back(info->fileName);
    info->soundHandle = 1;
    return KR_OK;
  }
  int SoundCount(const std::string& file) const {
    int n = 0;
    for (const std::string& s : sounds) n += s == file;
    return n;
  }

  // Objects: CreateObject hands out nextObject (0: refused); the player's client object.
  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override {
    if (out) *out = nextObject;
    // Refused requests are not recorded. Successive objects share one handle unless the test
    // changes nextObject between calls.
    if (nextObject) created.push_back(ocs ? ocs->objectType : 0);
    return out;
  }
  KRRESULT RemoveObject(ObjectHandle object) override {
    removed.push_back(object);
    return KR_OK;
  }
  ObjectHandle* GetClientObject(ObjectHandle* out) override {
    if (out) *out = clientObject;
    return out;
  }
  // One flags word serves every handle, so flags set on one object are read back from any other.
  uint32_t GetObjectFlags(ObjectHandle) override { return objectFlags; }
  void SetObjectFlags(ObjectHandle, uint32_t flags) override {
    objectFlags = flags;
    ++flagWrites;
  }
  KRRESULT SetObjectRotation(ObjectHandle, const KRRotation* rot) override {
    if (rot) objectRotation = *rot;
    return KR_OK;
  }

  std::map<std::string, std::string> files;
  std::map<IKRMessage*, uint8_t> started;
  std::vector<SentMessage> sent;
  std::vector<std::string> sounds;
  std::vector<std::string> console, commands, configWrites;
  std::string shutdownText;
  float frameTime = 1.0f / 60.0f;
  KRRESULT startGameResult = KR_OK;
  int startGames = 0;
  bool connected = false;
  int32_t gameMode = 5;
  std::map<std::string, std::string> serverVars;
  float pan[4] = {};
  std::string panTexture;
  ObjectHandle nextObject = 77;
  std::vector<uint8_t> created;
  std::vector<ObjectHandle> removed;
  ObjectHandle clientObject = 0;
  uint32_t objectFlags = 0;
  int flagWrites = 0;
};

// An engine reading message over the bytes a writer function produced.
template <typename WriteFn>
IKRMessage* MakeMessage(WriteFn write) {
  auto* w = drev::compat::MessageBuffer::CreateWriter();
  write(w);
  uint64_t n = 0;
  const uint8_t* bytes = w->GetWrittenBytes(&n);
  // The reader is made while the writer is still alive, since the bytes come from the writer. The
  // caller owns the returned message and must release it.
  auto* r = drev::compat::MessageBuffer::CreateReader(bytes, n);
  w->Release();
  return r;
}

}  // namespace drev::test
