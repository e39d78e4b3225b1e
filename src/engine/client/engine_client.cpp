// EngineClient: construction, the local server bootstrap, world entry, client-to-server
// messages, the server shell's update, quit requests, display modes, the configuration
// file, the console bridge and the shared message and string bodies.
#include "engine/client/engine_client.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/base/cursor_hook.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/engine_common_services.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/message_buffer.h"
#include "engine/server/server_console.h"
#include "engine/server/vfs_stream.h"

namespace drev::compat {

namespace {

// This is a plain pointer that keeps no ownership: code holding the result of GetEngineClient must
// not use it once the client is destroyed. The atomic covers reading and replacing the pointer,
// not the client's own members.
std::atomic<EngineClient*> g_engineClient{nullptr};

// One mouse count is this many radians of turn.
constexpr float kAxisScale = 0.00190986f;

bool ActTrace() {
  // The environment is read on the first call and the answer kept, so setting the variable later
  // in the run has no effect. Any non-null result turns the trace on, whatever its text.
  static const bool on = drev::engine::GetEnvConfig("VORLEN_ACT_TRACE") != nullptr;
  return on;
}

}  // namespace

EngineClient* GetEngineClient() { return g_engineClient.load(); }

// A client built while another exists takes over the published pointer.
EngineClient::EngineClient() { g_engineClient.store(this); }

EngineClient::~EngineClient() {
  // compare_exchange_strong needs a variable to hold the expected value. The pointer is cleared
  // just when it still names this client, so destroying an old client after a newer one has
  // published itself leaves the newer one in place.
  EngineClient* self = this;
  g_engineClient.compare_exchange_strong(self, nullptr);
}

// ---- Local server and world entry ----

void EngineClient::SetClientShellHost(drev::engine::IEngineClientShell* host) {
  host_ = host;
  // Before StartGame there is no shell to inform, and StartGame passes on the host's client shell
  // itself. The host can therefore be set before or after the server comes up.
  if (server_ && serverShell_) server_->SetClientShell(host_ ? host_->ClientShell() : nullptr);
}

void EngineClient::SetLocalServer(EngineServer* server) {
  server_ = server;
  // The shell belongs to the previous server, so it is dropped with it. EnterWorld then returns
  // false and UpdateServerShell does nothing, while a StartGame call finds connected_ set and
  // returns KR_OK without running the bootstrap.
  serverShell_ = nullptr;
  entered_ = false;
  connected_ = server != nullptr;
}

KRRESULT EngineClient::StartGame(const StartGameRequest* request) {
  // The mode is stored before the connected test, so a second StartGame on a running server still
  // changes what GetGameMode returns.
  gameMode_ = request ? request->gameMode : 5;
  if (connected_) return KR_OK;
  if (!bootstrap_) {
    LogMessage(2, "EngineClient::StartGame: no server bootstrap set");
    return KR_ERROR;
  }
  EngineServer* server = nullptr;
  IServerShell* shell = nullptr;
  // Both pointers are checked as well as the result, and no server member is written until all
  // three hold. A failed bootstrap thus leaves the client unconnected, and StartGame can be tried
  // again.
  if (bootstrap_(&server, &shell) && server && shell) {
    server_ = server;
    serverShell_ = shell;
    // The server gets both shells before connected_ is set, so code that sees a connected client
    // after StartGame finds the server fully wired.
    server_->SetServerShell(shell);
    server_->SetClientShell(host_ ? host_->ClientShell() : nullptr);
    connected_ = true;
    entered_ = false;
    LogMessage(0, "EngineClient::StartGame: local server up (mode %d)", gameMode_);
    return KR_OK;
  }
  LogMessage(2, "EngineClient::StartGame: server bootstrap failed");
  return KR_ERROR;
}

bool EngineClient::EnterWorld() {
  if (entered_) return true;
  // Nothing has changed when this returns false, so the caller can simply ask again on a later
  // step, once the world is loaded.
  if (!serverShell_ || !server_ || !server_->World()) return false;
  // The client shell hears it first, then the server shell creates the player.
  if (host_) host_->OnEnterWorld();
  {
    // The server shell creates objects here, so the server's table is made current for the call,
    // or the present one is kept if there is no server table. The braces end the scope before the
    // server is told of the entry below.
    CurrentTableScope scope(GetEngineWorlds().serverTable ? GetEngineWorlds().serverTable : GetCurrentTable());
    serverShell_->OnClientEnterWorld(server_->GetNextClientRecord(nullptr), nullptr, 0);
  }
  // Set after both shells have run, so EnteredWorld still reads false inside their callbacks.
  entered_ = true;
  server_->OnClientEnteredWorld();
  LogMessage(0, "EngineClient::EnterWorld: player entered the world");
  return true;
}

void EngineClient::UpdateServerShell() {
  if (!serverShell_) return;
  serverShell_->Update(server_ ? server_->GetFrameTime() : 0.0f);
}

const GlobalPan& EngineClient::GetGlobalPan(uint32_t index) const {
  static const GlobalPan empty;
  // The index is unsigned, so a negative argument wraps to a large number and also gets the empty
  // record. That record is static, which keeps the returned reference valid.
  return index <= 1 ? pans_[index] : empty;
}

KRRESULT EngineClient::SetGlobalPanInfo(uint32_t index, float a, float b, float c, float d) {
  if (index > 1) return KR_ERROR;
  float* v = pans_[index].values;
  // The values are stored as given, with no range check, and the texture name of the record is
  // left alone.
  v[0] = a, v[1] = b, v[2] = c, v[3] = d;
  return KR_OK;
}

KRRESULT EngineClient::SetGlobalPanTexture(uint32_t index, const char* name) {
  if (index > 1) return KR_ERROR;
  // A null name clears the texture while the four values stay as they were.
  pans_[index].texture = name ? name : "";
  return KR_OK;
}

KRRESULT EngineClient::GetGameModeOut(int32_t* mode) {
  if (mode) *mode = gameMode_;
  return KR_OK;
}

// ---- Messages ----

IKRMessage* EngineClient::StartMessage(uint8_t messageId) {
  // The caller holds the new message until EndMessage2 or FreeMessage releases it. The id is kept
  // on the buffer, from where EndMessage2 fetches it.
  MessageBuffer* m = MessageBuffer::CreateWriter();
  m->SetGameMessageId(messageId);
  return m;
}

IKRMessage* EngineClient::CreateMessage() { return MessageBuffer::CreateWriter(); }

// Consumes the message: each non-null msg is released here, queued or not, and the result is KR_OK
// even when nothing was queued. The caller must not touch msg afterwards. The flags argument is
// ignored.
KRRESULT EngineClient::EndMessage2(IKRMessage* msg, uint32_t) {
  if (!msg) return KR_ERROR;
  auto* m = dynamic_cast<MessageBuffer*>(msg);
  // The id travels with the message: two messages started before either ends keep theirs.
  const int32_t id = m ? m->GameMessageId() : -1;
  // Logged ahead of the queue test, so a null shell pointer in this line means that the message is
  // about to be dropped.
  if (ActTrace() && id == 118)
    LogMessage(0, "[acttrace] EndMessage2 id=118 queued shell=%p", static_cast<void*>(serverShell_));
  if (serverShell_ && m && id >= 0) {
    uint64_t count = 0;
    const uint8_t* bytes = m->GetWrittenBytes(&count);
    // Push has to come before the Release below, because bytes points into the buffer that the
    // message owns.
    ClientMessageQueue::Instance().Push(static_cast<uint64_t>(clientId_), id, bytes, count);
  }
  msg->Release();
  return KR_OK;
}

void EngineClient::WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) {
  // A null vector writes nothing at all, so the message comes out shorter and a reader expecting
  // the position would take the fields after it instead. WriteMsgRotation differs: it fills in a
  // value for null.
  if (msg && v) WriteCompressedPosition(msg, *v);
}
void EngineClient::WriteMsgText(IKRMessage* msg, const char* text) {
  if (msg) msg->WriteString(text);
}
void EngineClient::WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) {
  if (auto* m = dynamic_cast<MessageBuffer*>(msg)) m->WriteMessage(embedded);
}
KRRESULT EngineClient::FreeMessage(IKRMessage* msg) {
  if (msg) msg->Release();
  return KR_OK;
}
IKRMessage* EngineClient::ReadMsgMessage(IKRMessage* msg) {
  auto* m = dynamic_cast<MessageBuffer*>(msg);
  // Embedded messages exist just for MessageBuffer, so a null message or another implementation
  // gives null.
  return m ? m->ReadMessage() : nullptr;
}

void EngineClient::WriteMsgU8(IKRMessage* msg, uint8_t value) {
  if (msg) msg->WriteU8(value);
}
void EngineClient::WriteMsgU16(IKRMessage* msg, uint16_t value) {
  if (msg) msg->WriteU16(value);
}
void EngineClient::WriteMsgU32(IKRMessage* msg, uint32_t value) {
  if (msg) msg->WriteU32(value);
}
void EngineClient::WriteMsgFloat(IKRMessage* msg, float value) {
  if (msg) msg->WriteFloat(value);
}
void EngineClient::WriteMsgVector(IKRMessage* msg, const KRVector* v) {
  if (msg && v) msg->WriteVector(*v);
}
void EngineClient::WriteMsgString(IKRMessage* msg, HSTRING text) {
  if (msg) msg->WriteHString(text);
}
// Four floats x, y, z, w, as ReadMsgRotation on either side reads them (a null rotation
// writes the identity).
void EngineClient::WriteMsgRotation(IKRMessage* msg, const KRRotation* q) {
  if (!msg) return;
  const KRRotation r = q ? *q : KRRotation{};
  // The order of these four writes is the wire format. A change here must be made in
  // ReadMsgRotation too, as must one on the server side.
  msg->WriteFloat(r.x);
  msg->WriteFloat(r.y);
  msg->WriteFloat(r.z);
  msg->WriteFloat(r.w);
}
void EngineClient::WriteMsgObject(IKRMessage* msg, ObjectHandle handle) {
  if (msg) msg->WriteObject(handle);
}
// From here on a null message reads as zero, which the caller can't tell from a stored zero.
ObjectHandle EngineClient::ReadMsgObject(IKRMessage* msg) { return msg ? msg->ReadObject() : 0; }
uint8_t EngineClient::ReadMsgU8(IKRMessage* msg) { return msg ? msg->ReadU8() : 0; }
uint16_t EngineClient::ReadMsgU16(IKRMessage* msg) { return msg ? msg->ReadU16() : 0; }
uint32_t EngineClient::ReadMsgU32(IKRMessage* msg) { return msg ? msg->ReadU32() : 0; }
float EngineClient::ReadMsgFloat(IKRMessage* msg) { return msg ? msg->ReadFloat() : 0; }
void EngineClient::ReadMsgVector(IKRMessage* msg, KRVector* out) {
  // Returns before reading, so with a null output the vector stays in the message and the next
  // read starts on it.
  if (!out) return;
  if (msg) msg->ReadVectorInto(out);
  else *out = KRVector{};
}
HSTRING EngineClient::ReadMsgString(IKRMessage* msg) { return msg ? msg->ReadHString() : nullptr; }
void EngineClient::ReadMsgRotation(IKRMessage* msg, KRRotation* out) {
  KRRotation q;
  if (msg) {
    // Separate statements fix the order of the reads; as arguments of one call they could be
    // evaluated in any order.
    q.x = msg->ReadFloat();
    q.y = msg->ReadFloat();
    q.z = msg->ReadFloat();
    q.w = msg->ReadFloat();
  }
  // The four floats have been consumed even when out is null, so unlike ReadMsgVector this can be
  // used to skip a rotation.
  if (out) *out = q;
}

HSTRING EngineClient::CreateString(const char* text) { return StringCreate(text); }
HSTRING EngineClient::CopyString(HSTRING text) { return StringCopy(text); }
void EngineClient::FreeString(HSTRING text) { StringFree(text); }
const char* EngineClient::GetStringData(HSTRING text) { return StringGetData(text); }

// ---- Services, files, console ----

CommonServices* EngineClient::GetCommonServices() {
  static EngineCommonServices services;
  return &services;
}

PhysicsServices* EngineClient::GetPhysicsServices() {
  static PhysicsServices physics;
  // Gravity is copied from the hook on each call. A caller that keeps the pointer sees the value
  // of the latest call, not a live one, and without the hook the previous value stays.
  if (const KRVector* g = GetEngineHooks().globalForce) physics.gravity = *g;
  return &physics;
}

IKRMath* EngineClient::GetMathInterface() {
  static IKRMath math;
  return &math;
}

KRRESULT EngineClient::OpenFile(const char* fileName, IKRStream** stream) {
  // Cleared first, so each failure below leaves the caller with null and not with an old pointer.
  if (stream) *stream = nullptr;
  if (!fileName || !stream || !fileSystem_) return KR_ERROR;
  std::vector<uint8_t> bytes = fileSystem_->ReadFile(fileName);
  // No bytes can mean a missing file or one of zero length. The Exists test tells them apart: the
  // missing file fails, the empty one opens as an empty stream.
  if (bytes.empty() && !fileSystem_->Exists(fileName)) return KR_ERROR;
  *stream = new VFSStream(std::move(bytes));
  return KR_OK;
}

HCONSOLEVAR EngineClient::GetConsoleVar(const char* name) {
  drev::engine::CVarRegistry* registry = GetEngineGlobals().registry;
  if (!name || !registry) return nullptr;
  // The handle names an application console variable; slots 21 and 22 read it back.
  return reinterpret_cast<HCONSOLEVAR>(registry->Find(name));
}
float EngineClient::GetVarValueFloat(HCONSOLEVAR var) {
  return GetCVarValueFloat(reinterpret_cast<const drev::engine::CVar*>(var));
}
const char* EngineClient::GetVarValueString(HCONSOLEVAR var) {
  return GetCVarValueString(reinterpret_cast<const drev::engine::CVar*>(var));
}

void EngineClient::PrintToConsole(const char* format, ...) {
  if (!format) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" because a percent sign in it would otherwise be taken as a
  // new format.
  LogMessage(0, "%s", text);
}

float EngineClient::GetTime() { return GetGameTime(); }
float EngineClient::GetFrameTime() { return GetThreadFrameTime(); }

uint32_t EngineClient::FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) {
  // The search covers whichever table is current at the time of the call, so the same point can
  // give other objects inside a CurrentTableScope.
  ObjectTable* table = GetCurrentTable();
  if (!table || !point) return 0;
  return table->FindContainersAtPoint(*point, handles, capacity);
}

void EngineClient::RunConsoleString(const char* text) { RunConsoleCommand(text); }
void EngineClient::RegisterConsoleProgramFwd(const char* name, void (*program)(int, char**)) {
  RegisterConsoleProgram(name, program);
}
void EngineClient::RegisterConsoleProgram(const char* name, void (*program)(int, char**)) {
  // The qualified name is needed: a plain RegisterConsoleProgram would find this member again and
  // recurse without end.
  drev::compat::RegisterConsoleProgram(name, program);
}

KRRESULT EngineClient::WriteConfigFile(const char* fileName) {
  drev::engine::CVarRegistry* registry = GetEngineGlobals().registry;
  if (!fileName || !registry) return KR_ERROR;
  return registry->Save(fileName) ? KR_OK : KR_ERROR;
}

float EngineClient::GetServerConVarFloat(const char* name) {
  const char* text = name ? ServerConVarStore::Instance().GetStringByName(name) : nullptr;
  // strtod reads the leading number and stops, so "2.5abc" gives 2.5, and text with no number
  // gives 0.
  return text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
}
const char* EngineClient::GetServerConVarString(const char* name) {
  return name ? ServerConVarStore::Instance().GetStringByName(name) : nullptr;
}

KRRESULT EngineClient::GetSkyDef(SkyDef* sky) {
  if (!sky || !server_) return KR_NOT_FOUND;
  return server_->GetSkyDef(sky);
}

KRRESULT EngineClient::GetLocalClientID(int32_t* id) {
  if (id) *id = 0;
  return KR_OK;
}

KRRESULT EngineClient::GetPointStatus(const KRVector* point) { return point ? KR_UNSUPPORTED : KR_MISSING_OUTPUT; }

uint32_t EngineClient::IsCommandOn(uint32_t command) {
  return InputBindings::Instance().IsCommandOn(static_cast<int32_t>(command)) ? 1 : 0;
}

KRRESULT EngineClient::GetPolySurfaceType(HPOLY poly, uint32_t* surface) {
  // Bit 30 marks a handle that carries its surface type in the low 16 bits: 0x40000007 gives 7,
  // while 0x00000007 lacks the bit and gives 0. INVALID_HPOLY is excluded by name, so its bits are
  // not read as a type.
  if (!surface) return KR_MISSING_OUTPUT;
  *surface = (poly != INVALID_HPOLY && (poly & 0x40000000u)) ? (poly & 0xFFFFu) : 0;
  return KR_OK;
}

// ---- Input and quit ----

void EngineClient::GetAxisOffsets(float* offsets) {
  if (!offsets) return;
  // The mouse delta is taken once per latch. Later calls in the same update return the stored
  // counts, so several callers see the same turn instead of the first one using it up.
  if (!axisLatched_) {
    float x = 0, y = 0;
    InputBindings::Instance().TakeMouseDelta(&x, &y);
    // The cast drops the fraction towards zero: 2.7 becomes 2 and -2.7 becomes -2.
    mouseX_ = static_cast<int32_t>(x);
    mouseY_ = static_cast<int32_t>(y);
    axisLatched_ = true;
  }
  // A move of 100 counts gives about 0.191 radians, close to 11 degrees.
  offsets[0] = static_cast<float>(mouseX_) * kAxisScale;
  offsets[1] = static_cast<float>(mouseY_) * kAxisScale;
  offsets[2] = 0;
}

void EngineClient::Shutdown() {
  LogMessage(0, "EngineClient::Shutdown \xE2\x80\x94 quit requested by game code (menu Quit)");
  // Quitting is just a request: the flag is raised and control returns to the game code, with
  // nothing torn down here.
  GetEngineGlobals().quitRequest = 1;
}

void EngineClient::ShutdownWithMessage(const char* text) {
  if (text && *text) LogMessage(0, "Shutdown: %s", text);
  GetEngineGlobals().quitRequest = 1;
}

// ---- Display modes ----

KRRESULT EngineClient::GetCurrentDisplayMode(DisplayMode* out) {
  if (!out) return KR_ERROR;
  *out = DisplayMode{};
  const ScreenMode size = screen_.windowSize ? screen_.windowSize() : ScreenMode{640, 480, 0};
  // Clamped before the cast, since a width of -1 would otherwise turn into 4294967295.
  out->width = static_cast<uint32_t>(std::max(size.width, 0));
  out->height = static_cast<uint32_t>(std::max(size.height, 0));
  return KR_OK;
}

DisplayMode* EngineClient::GetDisplayModes() {
  if (!screen_.desktopWindow || !screen_.displayModes) return nullptr;
  std::vector<ScreenMode> modes = screen_.displayModes();
  // Sorted by width, then height: 800x600, 1024x768, 1024x1024. Modes of equal size are kept, in
  // the order the application gave them.
  std::stable_sort(modes.begin(), modes.end(), [](const ScreenMode& a, const ScreenMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  DisplayMode* first = nullptr;
  // link points at the pointer to fill next, at first the head and then the next field of the last
  // node. Appending so keeps the sorted order and needs no special case for the first mode.
  DisplayMode** link = &first;
  for (const ScreenMode& m : modes) {
    auto* mode = new DisplayMode;
    mode->width = static_cast<uint32_t>(std::max(m.width, 0));
    mode->height = static_cast<uint32_t>(std::max(m.height, 0));
    *link = mode;
    link = &mode->next;
  }
  return first;
}

DisplayMode* EngineClient::FreeDisplayModes(DisplayMode* list) {
  while (list) {
    // Read before the delete, because the node can't be touched after it.
    DisplayMode* next = list->next;
    delete list;
    list = next;
  }
  return nullptr;
}

// ---- Renderer bridge ----

void EngineClient::NoteUnavailable(const char* what) {
  unavailableNotes_.Say(what, "[client] %s unavailable: not part of this build", what);
}

KRRESULT EngineClient::FlipScreen() {
  if (render_.presentWindow) render_.presentWindow();
  else NoteUnavailable("FlipScreen (window presentation)");
  // Succeeds without a bridge as well, so a game loop that checks the result carries on.
  return KR_OK;
}

KRRESULT EngineClient::Start3D() {
  // With a bridge the renderer keeps the scene state and sceneOpen_ is not touched. The flag below
  // stands in for it without one, so a second Start3D before End3D still reports
  // KR_ALREADY_IN_SCENE.
  if (render_.beginScene) return render_.beginScene();
  NoteUnavailable("3D scene drawing (renderer bridge)");
  if (sceneOpen_) return KR_ALREADY_IN_SCENE;
  sceneOpen_ = true;
  return KR_OK;
}

KRRESULT EngineClient::End3D() {
  if (render_.endScene) return render_.endScene();
  if (!sceneOpen_) return KR_NOT_IN_SCENE;
  sceneOpen_ = false;
  return KR_OK;
}

KRRESULT EngineClient::RenderObjects(ObjectHandle camera, const ObjectHandle* objects, uint32_t count) {
  if (!render_.renderObjectsThroughCamera) {
    NoteUnavailable("RenderObjects (renderer bridge)");
    return KR_ERROR;
  }
  std::vector<KRObject*> resolved;
  if (objects) {
    resolved.reserve(count);
    // Each handle keeps its place, and whatever LookupObject returns is passed on unfiltered.
    for (uint32_t i = 0; i < count; ++i) resolved.push_back(LookupObject(objects[i]));
  }
  // The count comes from the vector and not from the argument, so null objects with a count of 5
  // pass 0 and no entry is read.
  return render_.renderObjectsThroughCamera(LookupObject(camera), resolved.data(),
                                            static_cast<uint32_t>(resolved.size()));
}

// ---- Static objects ----

namespace {

class LightAnimInterface final : public IKRLightAnim {};

// Remembers a cursor mode and tells the application's hook whether it is mode 1. SetCursorMode
// checks no range: mode 5 is stored and reaches the hook as false, though IsCursorModeAvailable
// answers KR_NO for it.
class CursorObject final : public IKRCursor {
 public:
  KRRESULT SetCursorMode(uint32_t mode) override {
    mode_ = mode;
    drev::engine::CallCursorHook(mode == 1);
    return KR_OK;
  }
  KRRESULT GetCursorMode(uint32_t* mode) override {
    if (mode) *mode = mode_;
    return KR_OK;
  }
  KRRESULT IsCursorModeAvailable(uint32_t mode) override { return mode <= 1 ? KR_YES : KR_NO; }
  KRRESULT GetCursorInstance(uint32_t, IKRCursorInst** out) override {
    // One instance serves each request, so callers share it and must not delete it.
    static IKRCursorInst instance;
    if (out) *out = &instance;
    return KR_OK;
  }
  KRRESULT Reserved5() override { return KR_OK; }
  KRRESULT Reserved6(uint32_t value) override { return value == 0 ? KR_ERROR : KR_OK; }
  KRRESULT Reserved7(uint32_t value) override { return value ? KR_YES : KR_NO; }
  KRRESULT RefreshCursor() override {
    // Sends the stored mode to the hook again, for when the cursor state was changed behind this
    // object's back.
    drev::engine::CallCursorHook(mode_ == 1);
    return KR_OK;
  }

 private:
  uint32_t mode_ = 0;
};

}  // namespace

IKRLightAnim* EngineClient::GetLightAnimInterface() {
  static LightAnimInterface lightAnim;
  return &lightAnim;
}
IKRCursor* EngineClient::GetCursor() {
  // Being static, the cursor outlives any one EngineClient, and its mode carries over to the next.
  static CursorObject cursor;
  return &cursor;
}
IKRVideoMgr* EngineClient::GetVideoMgr() {
  static IKRVideoMgr video;
  return &video;
}
SpareServices* EngineClient::GetSpareServices() {
  static SpareServices spare;
  return &spare;
}

}  // namespace drev::compat
