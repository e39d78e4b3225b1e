/*
 * Connects the game's client interface to a server running in the same process. The application
 * first installs its bootstrap, host, file system and bridges; StartGame then obtains the server
 * and its shell, EnterWorld announces the player to both shells, and UpdateServerShell drives the
 * server side. The server pointer, the shell pointer and the connected and entered flags are the
 * shared state that gates these steps. Messages are built with the write calls and reach the
 * server's queue when they are ended. Missing bridges are allowed for: screen and scene calls then
 * fall back to fixed answers.
 */
#pragma once
// drev::compat::EngineClient: the one object behind IKRClient. It starts the in-process
// local server through the bootstrap the application installs, enters loaded worlds,
// queues the game's client-to-server messages, ticks the server shell, and serves the
// client slots: client-world objects, 2D surfaces, the game's strings, sounds and the
// special-object stores. Main thread only, except the screen staging hand-over.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/log_once.h"
#include "engine/client/client_seams.h"
#include "engine/client/string_table.h"
#include "engine/server/interface/ikr_client.h"

// Declared here and not included, since the class below holds just pointers to these types. A
// source file that calls into them needs the full headers.
class IServerShell;
namespace drev::assets {
class VFS;
}
namespace drev::engine {
class IEngineClientShell;
}

namespace drev::compat {

class EngineServer;
struct KRObject;

// Creates the local server and the game's server shell: true only with both, which are
// then written to the outputs; on false nothing is written.
using ServerBootstrap = std::function<bool(EngineServer** server, IServerShell** shell)>;

// A texture-panning record (slots 208, 209), read by the frame composition.
struct GlobalPan {
  // Empty until a name is set, and emptied again by a null name.
  std::string texture;
  // SetGlobalPanInfo replaces all four together, in the order of its arguments. A record that was
  // not set reads 0, 0, 1, 1.
  float values[4] = {0, 0, 1.0f, 1.0f};
};

// Borrows the server, both shells and the file system: it holds raw pointers and its destructor
// deletes none of them, so the application must keep them alive or detach them first. The display
// mode lists and streams it creates pass to the caller.
class EngineClient final : public IKRClient {
 public:
  // Publishes itself as the process's engine client.
  EngineClient();
  // Withdraws the published pointer, but does not stop the server or detach the client shell from
  // it.
  ~EngineClient() override;
  // A copy would share the borrowed server and still not be the published client. The mutex member
  // rules out copying in any case.
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // ---- What the application sets and calls ----
  void SetFileSystem(drev::assets::VFS* vfs) { fileSystem_ = vfs; }
  // Null until SetFileSystem is called; OpenFile fails until then.
  drev::assets::VFS* FileSystem() const { return fileSystem_; }
  // Needed before StartGame unless SetLocalServer has attached a server already; without either,
  // StartGame returns KR_ERROR.
  void SetServerBootstrap(ServerBootstrap bootstrap) { bootstrap_ = std::move(bootstrap); }
  // The host's client shell also receives the local server's game messages, effect
  // messages and removal notices; null detaches it from both.
  void SetClientShellHost(drev::engine::IEngineClientShell* host);
  // Null when no host is set; EnterWorld then skips the client side and informs just the server
  // shell.
  drev::engine::IEngineClientShell* ClientShellHost() const { return host_; }
  // Each callback is tested on its own when it is used, so a partly filled bridge works. Change
  // the bridge between scenes: Start3D and End3D look at separate callbacks, and one installed in
  // between would get endScene without a beginScene.
  void SetRenderBridge(ClientRenderBridge bridge) { render_ = std::move(bridge); }
  // Without windowSize the current mode reads 640x480. Without the desktop fields GetDisplayModes
  // returns null.
  void SetScreenInfo(ClientScreenInfo info) { screen_ = std::move(info); }

  // Attaches a server without a shell (world-only boots); null detaches.
  void SetLocalServer(EngineServer* server);
  EngineServer* LocalServer() const { return server_; }
  // Null after SetLocalServer, even when a server is attached, so test it apart from LocalServer.
  IServerShell* ServerShell() const { return serverShell_; }
  // Tells that a server is attached, not that it has a shell or a loaded world. A world-only
  // server counts as connected although EnterWorld can't succeed on it.
  bool Connected() const { return connected_; }
  bool EnteredWorld() const { return entered_; }
  // The next EnterWorld enters again (a new client world was uploaded).
  void ClearEnteredWorld() { entered_ = false; }
  // Tells the client shell, then the server shell, that the player entered the loaded
  // world. False while there is no shell, server or world; true at once when entered.
  bool EnterWorld();
  // The server shell's per-step update with the local server's frame time.
  void UpdateServerShell();
  // Before every client-shell update: the next GetAxisOffsets reads fresh mouse deltas.
  void ResetAxisLatch() { axisLatched_ = false; }
  // Record 0 or 1; an empty record above 1.
  const GlobalPan& GetGlobalPan(uint32_t index) const;

  // Screen hand-over. Main thread: a dirty screen surface is copied into the staging
  // buffer. Render thread: a pending buffer is swapped in (no copy) and returned with
  // its size; false when nothing new was published.
  void PublishScreenSurface();
  bool TakeScreenPixels(std::vector<uint32_t>** pixels, uint32_t* width, uint32_t* height);
  // Read without the lock, so ask from the main thread, which also does the publishing.
  bool ScreenDirty() const { return screenDirty_; }
  // The GL texture of the screen surface: 0 until the first upload. Render thread only
  // (see UploadScreenSurfaceToGL in client_render_binding.h).
  uint32_t ScreenTexture() const { return screenTexture_; }
  uint32_t ScreenTextureWidth() const { return screenTextureWidth_; }
  uint32_t ScreenTextureHeight() const { return screenTextureHeight_; }
  // Stores the name and size together so that they describe the same texture. The old name is
  // overwritten, not deleted, so the uploader has to reuse or delete that texture itself.
  void SetScreenTexture(uint32_t texture, uint32_t width, uint32_t height) {
    screenTexture_ = texture;
    screenTextureWidth_ = width;
    screenTextureHeight_ = height;
  }

  // The string table, loaded on the first lookup (again once a file system is set).
  void LoadStringTable();
  // Returns the table as it stands and does not load it, so before the first load it has whatever
  // a new StringTable holds.
  const StringTable& Strings() const { return strings_; }

  // ---- IKRCSBase: client bodies ----
  ModelManager* GetModelManager() override;
  CommonServices* GetCommonServices() override;
  PhysicsServices* GetPhysicsServices() override;
  IKRMath* GetMathInterface() override;
  // The whole file is read into memory at the open, so later changes to it don't show in the
  // stream. The caller receives a new stream on each success.
  KRRESULT OpenFile(const char* fileName, IKRStream** stream) override;
  // The handle is the registry's own variable pointer under another type. Pass it just to the two
  // GetVarValue calls below, and don't keep it beyond the registry's life.
  HCONSOLEVAR GetConsoleVar(const char* name) override;
  float GetVarValueFloat(HCONSOLEVAR var) override;
  const char* GetVarValueString(HCONSOLEVAR var) override;
  void PrintToConsole(const char* format, ...) override;
  float GetTime() override;
  // Taken from GetThreadFrameTime, while UpdateServerShell steps the server shell with the
  // server's own frame time. The two values need not be equal.
  float GetFrameTime() override;
  // The write calls append in call order and do nothing on a null message. The receiver has to
  // make the matching reads in the same order and with the same widths, or each later field is
  // misread.
  void WriteMsgU8(IKRMessage* msg, uint8_t value) override;
  void WriteMsgU16(IKRMessage* msg, uint16_t value) override;
  void WriteMsgU32(IKRMessage* msg, uint32_t value) override;
  void WriteMsgFloat(IKRMessage* msg, float value) override;
  void WriteMsgVector(IKRMessage* msg, const KRVector* v) override;
  void WriteMsgString(IKRMessage* msg, HSTRING text) override;
  // Takes up four floats whether or not q is null, so the fields that follow keep their place.
  void WriteMsgRotation(IKRMessage* msg, const KRRotation* q) override;
  void WriteMsgObject(IKRMessage* msg, ObjectHandle handle) override;
  ObjectHandle ReadMsgObject(IKRMessage* msg) override;
  uint8_t ReadMsgU8(IKRMessage* msg) override;
  uint16_t ReadMsgU16(IKRMessage* msg) override;
  uint32_t ReadMsgU32(IKRMessage* msg) override;
  float ReadMsgFloat(IKRMessage* msg) override;
  void ReadMsgVector(IKRMessage* msg, KRVector* out) override;
  HSTRING ReadMsgString(IKRMessage* msg) override;
  void ReadMsgRotation(IKRMessage* msg, KRRotation* out) override;
  // Returns 0 when there is no current table or no point. The handle array and its capacity go to
  // the table unchanged.
  uint32_t FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) override;
  KRRESULT GetContainerCode(ObjectHandle object, uint16_t* code) override;
  uint32_t GetAnimIndex(ObjectHandle object, const char* name) override;
  void SetModelAnimation(ObjectHandle object, uint32_t animation) override;
  uint32_t GetModelAnimation(ObjectHandle object) override;
  KRRESULT ResetModelAnimation(ObjectHandle object) override;
  uint32_t GetModelLooping(ObjectHandle object) override;
  void SetModelLooping(ObjectHandle object, uint32_t looping) override;
  uint32_t IsModelAnimDone(ObjectHandle object) override;
  HSTRING CreateString(const char* text) override;
  HSTRING CopyString(HSTRING text) override;
  void FreeString(HSTRING text) override;
  const char* GetStringData(HSTRING text) override;

  // ---- IKRClient ----
  IKRLightAnim* GetLightAnimInterface() override;
  void RunConsoleString(const char* text) override;
  // The interface has two slots for this; the Fwd one calls the other, so both register in the
  // same way.
  void RegisterConsoleProgramFwd(const char* name, void (*program)(int argc, char** argv)) override;
  void RegisterConsoleProgram(const char* name, void (*program)(int argc, char** argv)) override;
  // Saves the console variable registry, and fails when there is none or no file name is given.
  KRRESULT WriteConfigFile(const char* fileName) override;
  // Builds a new list on each call, which the caller hands back through FreeDisplayModes. Null
  // means either no desktop information or no modes.
  DisplayMode* GetDisplayModes() override;
  // Accepts null and returns null, so "list = FreeDisplayModes(list)" frees the list and clears
  // the pointer in one step.
  DisplayMode* FreeDisplayModes(DisplayMode* list) override;
  // Reports the size of the window, not the mode of the desktop. The other fields keep the
  // defaults of DisplayMode.
  KRRESULT GetCurrentDisplayMode(DisplayMode* out) override;
  KRRESULT FlipScreen() override;
  // Forwards through the virtual ClearScreen, so the two slots can't drift apart. The other Fwd
  // slots follow the same pattern.
  KRRESULT ClearScreenFwd(const KRRect* rect, uint32_t flags) override { return ClearScreen(rect, flags); }
  KRRESULT ClearScreen(const KRRect* rect, uint32_t flags) override;
  KRRESULT Start3D() override;
  // Without a bridge, returns KR_NOT_IN_SCENE when no Start3D came before it.
  KRRESULT End3D() override;
  // Returns KR_OK at once when a server is already attached. Success means that the server is up;
  // the player enters later through EnterWorld.
  KRRESULT StartGame(const StartGameRequest* request) override;
  uint32_t IsConnected() override { return connected_ ? 1 : 0; }
  KRRESULT GetGameModeOut(int32_t* mode) override;
  int32_t GetGameMode() override { return gameMode_; }
  // Gives 0 both for an unknown name and for a variable set to 0. Use GetServerConVarString, which
  // passes on the store's own answer, where that difference matters.
  float GetServerConVarFloat(const char* name) override;
  const char* GetServerConVarString(const char* name) override;
  IKRMessage* StartMessage(uint8_t messageId) override;
  KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) override;
  // Writes through WriteCompressedPosition, so the receiver has to use the matching reader and not
  // ReadMsgVector.
  void WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) override;
  // The caller's flags are replaced by a fixed 128. EndMessage2 doesn't look at its flags, so both
  // slots behave alike.
  KRRESULT EndMessage(IKRMessage* msg, uint32_t flags) override { return EndMessage2(msg, 128); }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override;
  void WriteMsgText(IKRMessage* msg, const char* text) override;
  IKRMessage* CreateMessage() override;
  void WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) override;
  // For a message that is not to be sent. After EndMessage or EndMessage2 it must not be called,
  // because those have already released the message.
  KRRESULT FreeMessage(IKRMessage* msg) override;
  IKRMessage* ReadMsgMessage(IKRMessage* msg) override;
  // A message obtained from ReadMsgMessage is released in the same way as one the game created.
  KRRESULT FreeReadMessage(IKRMessage* msg) override { return FreeMessage(msg); }
  SurfaceHandle GetScreenSurface() override;
  void GetSurfaceDims(SurfaceHandle surface, uint32_t* width, uint32_t* height) override;
  ObjectHandle* GetClientObject(ObjectHandle* out) override;
  KRRESULT GetPointStatus(const KRVector* point) override;
  uint32_t IsCommandOn(uint32_t command) override;

  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override;
  KRRESULT RemoveObject(ObjectHandle object) override;
  // Deleting and removing are one operation, so a change to RemoveObject covers both slots.
  KRRESULT DeleteObjectFwd(ObjectHandle object) override { return RemoveObject(object); }
  KRRESULT SetCanvasFn(ObjectHandle canvas, CanvasDrawFn fn, void* userData) override;
  KRRESULT SetCanvasRadius(ObjectHandle canvas, float radius) override;
  KRRESULT GetObjectPos(ObjectHandle object, KRVector* pos) override;
  KRRESULT SetObjectPos(ObjectHandle object, const KRVector* pos) override;
  KRRESULT MoveObject(ObjectHandle object, const KRVector* pos) override { return SetObjectPos(object, pos); }
  KRRESULT GetObjectRotation(ObjectHandle object, KRRotation* rot) override;
  KRRESULT SetObjectRotation(ObjectHandle object, const KRRotation* rot) override;
  void SetObjectScale(ObjectHandle object, const KRVector* scale) override;
  void GetObjectScale(ObjectHandle object, KRVector* scale) override;
  void SetObjectColor(ObjectHandle object, float r, float g, float b, float a) override;
  void GetObjectColor(ObjectHandle object, float* r, float* g, float* b, float* a) override;
  uint32_t GetObjectFlags(ObjectHandle object) override;
  void SetObjectFlags(ObjectHandle object, uint32_t flags) override;
  KRRESULT GetObjectUserFlags(ObjectHandle object, uint32_t* flags) override;
  void SetLightColor(ObjectHandle object, float r, float g, float b) override;
  void SetLightRadius(ObjectHandle object, float radius) override;
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override;
  void GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) override;

  uint32_t InitPolyGrid(ObjectHandle grid, uint32_t width, uint32_t height, uint32_t flag) override;
  KRRESULT SetPolyGridTexture(ObjectHandle grid, const char* name) override;
  KRRESULT SetPolyGridEnvMap(ObjectHandle grid, const char* name) override;
  KRRESULT GetPolyGridTextureInfo(ObjectHandle grid, float* a, float* b, float* c, float* d) override;
  KRRESULT SetPolyGridTextureInfo(ObjectHandle grid, float a, float b, float c, float d) override;
  KRRESULT GetPolyGridInfo(ObjectHandle grid, uint8_t** data, uint32_t* width, uint32_t* height,
                           PolyGridColor** colors) override;
  KRRESULT FitPolyGrid(ObjectHandle grid, const KRVector* minimum, const KRVector* maximum, KRVector* position,
                       KRVector* scale) override;
  KRRESULT SetupParticleSystem(ObjectHandle system, const char* texture, float gravity, uint32_t flags,
                               float particleSize) override;
  KRParticle* AddParticle(ObjectHandle system, const KRVector* pos, const KRVector* velocity, const KRVector* color,
                          float lifetime) override;
  void AddParticles(ObjectHandle system, uint32_t count, const KRVector* posMin, const KRVector* posMax,
                    const KRVector* velocityMin, const KRVector* velocityMax, const KRVector* colorMin,
                    const KRVector* colorMax, float lifetimeMin, float lifetimeMax) override;
  uint32_t GetParticles(ObjectHandle system, KRParticle** first, KRParticle** last) override;
  void GetParticlePos(ObjectHandle system, KRParticle* particle, KRVector* pos) override;
  void SetParticlePos(ObjectHandle system, KRParticle* particle, const KRVector* pos) override;
  KRRESULT GetParticleLifetime(ObjectHandle system, KRParticle* particle, float* lifetime) override;
  KRRESULT GetParticleTotalLifetime(ObjectHandle system, KRParticle* particle, float* lifetime) override;
  void RemoveParticle(ObjectHandle system, KRParticle* particle) override;
  KRLine* GetNextLine(ObjectHandle system, KRLine* line) override;
  void GetLineInfo(KRLine* line, KRLineInfo* out) override;
  void SetLineInfo(KRLine* line, const KRLineInfo* in) override;
  KRLine* AddLine(ObjectHandle system, const KRLineInfo* info) override;
  void RemoveLine(ObjectHandle system, KRLine* line) override;

  void RotateLocalX(KRRotation* rotation, float angle) override;
  void RotateLocalY(KRRotation* rotation, float angle) override;
  void RotateLocalZ(KRRotation* rotation, float angle) override;
  KRRESULT RenderObjects(ObjectHandle camera, const ObjectHandle* objects, uint32_t count) override;
  KRRESULT SetNodeControl(ObjectHandle object, NodeControlFn fn, void* userData) override;
  void Shutdown() override;
  void ShutdownWithMessage(const char* text) override;
  // The array must have room for three floats. The first two are turns in radians from the mouse,
  // the third is set to 0.
  void GetAxisOffsets(float* offsets) override;
  // Returns KR_NOT_FOUND without a server; otherwise the answer is the server's.
  KRRESULT GetSkyDef(SkyDef* sky) override;
  // Reports 0, which is not the clientId_ that EndMessage2 queues under, so don't use it as a key
  // into the queue.
  KRRESULT GetLocalClientID(int32_t* id) override;

  void FillRect(SurfaceHandle surface, const KRRect* rect, SurfaceColor color) override;
  uint32_t DrawSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect, int32_t x,
                                int32_t y) override;
  uint32_t DrawSurfaceToSurfaceTransparent(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect,
                                           int32_t x, int32_t y, uint32_t key) override;
  SurfaceHandle CreateSurfaceFromBitmap(const char* fileName) override;
  KRRESULT DeleteSurface(SurfaceHandle surface) override;
  SurfaceHandle CreateSurface(uint32_t width, uint32_t height) override;
  HSTRING FormatStringArgs(int32_t stringId, int32_t first, const FormatArg* rest, uint32_t restCount) override;
  HSTRING FormatStringWithTextArgs(int32_t stringId, const char* first, const FormatArg* rest,
                                   uint32_t restCount) override;
  HSTRING LoadString(int32_t stringId) override;
  const char* GetNamedText(const char* name) override;

  KRRESULT GetSoundLevel(HSOUNDDE sound, float seconds, float* level) override;
  KRRESULT GetSoundDuration(HSOUNDDE sound, float* duration) override;
  uint32_t IsSoundDone(HSOUNDDE sound) override;
  uint32_t GetObjectClientFlags(ObjectHandle object) override;
  KRRESULT KillSound(HSOUNDDE sound) override;
  // Same as KillSound, with the result dropped because this slot returns nothing.
  void StopSound(HSOUNDDE sound) override { KillSound(sound); }
  void SuspendSounds() override;
  KRRESULT PlaySound(PlaySoundInfo* info) override;
  KRRESULT SetSoundPosition(HSOUNDDE sound, const KRVector* pos) override;
  void ResumeSounds() override;
  KRRESULT ScaleSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* destinationRect,
                                 const KRRect* sourceRect) override;
  // Index 0 or 1; a larger one returns KR_ERROR and changes nothing.
  KRRESULT SetGlobalPanInfo(uint32_t index, float a, float b, float c, float d) override;
  KRRESULT SetGlobalPanTexture(uint32_t index, const char* name) override;
  void SetObjectClientFlags(ObjectHandle object, uint32_t flags) override;
  KRRESULT SetSurfaceAlpha(SurfaceHandle surface, float alpha) override;
  SurfaceColor MakeColor(float r, float g, float b, uint32_t transparent) override;
  IKRCursor* GetCursor() override;
  IKRVideoMgr* GetVideoMgr() override;
  SpareServices* GetSpareServices() override;
  KRRESULT GetObjectDims(ObjectHandle object, KRVector* dims) override;
  KRRESULT SetObjectDims(ObjectHandle object, const KRVector* dims) override;
  KRRESULT MoveObjectTo(ObjectHandle object, const KRVector* pos, uint32_t flags) override;
  uint32_t GetObjectTeleportSerial(ObjectHandle object) override;
  int32_t GetGameFontCount() override;
  bool GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) override;
  void MeasureGameText(int32_t font, const char* text, int32_t* width, int32_t* height) override;
  void DrawGameText(SurfaceHandle surface, int32_t font, const char* text, int32_t x, int32_t y,
                    uint32_t pixel) override;

 private:
  // Writing "struct" in the return type declares Surface in the enclosing namespace, so it needs
  // no forward declaration above.
  struct Surface* Target(SurfaceHandle handle);
  // Slots 155 and 156: the source rect (or the whole source) at (x, y), with a colour key.
  uint32_t DrawSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect, int32_t x,
                       int32_t y, const uint32_t* key);
  // The object of a handle when it has the given type, else null.
  KRObject* TypedObject(ObjectHandle handle, uint8_t type) const;
  KRRESULT PolyGridRecord(ObjectHandle grid, struct ClientPolyGrid** out) const;
  HSTRING FormatFromTable(int32_t stringId, const char* first, const FormatArg* rest, uint32_t restCount);
  void NoteUnavailable(const char* what);

  std::unordered_map<std::string, uint32_t> textureSurfaceCache_;  // texture name -> user flags
  drev::assets::VFS* fileSystem_ = nullptr;
  ServerBootstrap bootstrap_;
  EngineServer* server_ = nullptr;
  // Set together with server_ in StartGame and cleared when SetLocalServer changes the server, so
  // no shell is left over from an earlier one.
  IServerShell* serverShell_ = nullptr;
  drev::engine::IEngineClientShell* host_ = nullptr;
  // The size matches the "index > 1" checks in the pan methods; change them together.
  GlobalPan pans_[2];
  bool connected_ = false;
  // The same 5 that StartGame stores for a null request, so keep the two equal.
  int32_t gameMode_ = 5;
  // The client id under which EndMessage2 pushes messages into the queue.
  int32_t clientId_ = 1;
  // Makes EnterWorld a one-time step. It goes back to false with a new server or through
  // ClearEnteredWorld.
  bool entered_ = false;
  SurfaceHandle screenSurface_ = 0;
  bool screenDirty_ = false;
  uint32_t screenTexture_ = 0, screenTextureWidth_ = 0, screenTextureHeight_ = 0;
  // Whole mouse counts held from the first GetAxisOffsets call after a reset, and reused until the
  // next reset.
  int32_t mouseX_ = 0, mouseY_ = 0;
  // Starts false, so the first GetAxisOffsets call reads the mouse even without a reset.
  bool axisLatched_ = false;
  // The main and render threads both use the staging fields below. Swapping a vector while the
  // other thread copies into it would be a data race, so access to them needs this lock.
  std::mutex screenMutex_;
  std::vector<uint32_t> stagingMain_, stagingRender_;
  uint32_t stagingWidth_ = 0, stagingHeight_ = 0;
  bool stagingPending_ = false;
  StringTable strings_;
  // An unordered_map doesn't move its elements when it grows, so a c_str() taken from an entry
  // stays valid until that entry is changed or erased.
  std::unordered_map<std::string, std::string> namedTextCache_;
  std::string gameName_ = "drev";
  ClientRenderBridge render_;
  ClientScreenInfo screen_;
  bool sceneOpen_ = false;  // without a render bridge
  UnavailableNotes unavailableNotes_;
};

// The process's engine client; null when none exists.
EngineClient* GetEngineClient();

}  // namespace drev::compat
