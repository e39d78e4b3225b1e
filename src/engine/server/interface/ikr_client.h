#pragma once
// The client engine interface through which all game client code (client shell,
// special effects, menus, HUD) reaches the engine. Slots are in a fixed order after
// the shared IKRCSBase range; every slot has a neutral body (outputs cleared, result
// 0 or the fixed value of a reserved slot). The engine client replaces them.
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "ikr_csbase.h"

// A client 2D surface: generation << 16 | slot index; 0 is never valid.
using SurfaceHandle = uint32_t;
// A fill colour: 0x00RRGGBB, bit 31 meaning transparent.
using SurfaceColor = uint32_t;

// Left, top, right, bottom; right and bottom exclusive.
struct KRRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What StartGame starts; only the game mode is read.
struct StartGameRequest {
  int32_t gameMode = 5;
  char worldName[128] = {};
  char playerName[128] = {};
};

// One display mode offered to the menus; lists are linked through next.
struct DisplayMode {
  uint32_t valid = 1;
  char renderName[256] = "OpenGL";
  char internalName[128] = "OpenGL";
  char description[128] = "OpenGL";
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 32;
  DisplayMode* next = nullptr;
};

// One pooled particle; the effects walk the chain through next and may write alpha and size.
struct KRParticle {
  KRVector pos;
  KRVector velocity;
  KRVector color;  // red, green, blue on the 0..255 scale
  float alpha = 1.0f;
  float size = 1.0f;
  KRParticle* next = nullptr;
  float lifetime = 0;       // remaining seconds
  float totalLifetime = 0;  // seconds at creation
};

// One end of a line.
struct KRLinePoint {
  KRVector pos;
  float r = 1, g = 1, b = 1, a = 1;
};
// What AddLine, GetLineInfo and SetLineInfo copy.
struct KRLineInfo {
  KRLinePoint points[2];
};
struct KRLine;  // opaque; iterate with GetNextLine

// One entry of a polygrid's 256-entry colour table.
struct PolyGridColor {
  float r = 0, g = 0, b = 0, a = 0;
};

// A vertex as a canvas draw function hands it to DrawPrimitive.
struct CanvasVertex {
  float x = 0, y = 0, z = 0;
  float rhw = 1;  // not read
  uint8_t blue = 0, green = 0, red = 0, alpha = 0;
  uint32_t specular = 0;  // not read
  float u = 0, v = 0;
};

// The draw interface a canvas's draw function receives.
class IKRCustomDraw {
 public:
  virtual ~IKRCustomDraw() = default;
  // Triangles (k, k+1, k+2) of the vertices; 1 for null vertices or fewer than 3.
  virtual KRRESULT DrawPrimitive(const CanvasVertex* vertices, uint32_t count) = 0;
  // State 1 source blend, 2 destination blend, 3 a switch; others ignored.
  virtual KRRESULT SetState(uint32_t state, uint32_t value) = 0;
  virtual KRRESULT GetState(uint32_t state, uint32_t* value) = 0;
  virtual KRRESULT SetTexture(const char* name) = 0;
};
using CanvasDrawFn = void (*)(IKRCustomDraw* draw, ObjectHandle canvas, void* userData);

// The static cursor instance and cursor objects.
class IKRCursorInst {
 public:
  virtual ~IKRCursorInst() = default;
  virtual KRRESULT IsValid() { return KR_YES; }
  virtual void SetData(void* data) { data_ = data; }
  virtual void* GetData() { return data_; }

 private:
  void* data_ = nullptr;
};

class IKRCursor {
 public:
  virtual ~IKRCursor() = default;
  // Mode 1 shows the system cursor.
  virtual KRRESULT SetCursorMode(uint32_t mode) = 0;
  virtual KRRESULT GetCursorMode(uint32_t* mode) = 0;
  virtual KRRESULT IsCursorModeAvailable(uint32_t mode) = 0;
  virtual KRRESULT GetCursorInstance(uint32_t unused, IKRCursorInst** out) = 0;
  virtual KRRESULT Reserved5() = 0;
  virtual KRRESULT Reserved6(uint32_t value) = 0;
  virtual KRRESULT Reserved7(uint32_t value) = 0;
  virtual KRRESULT RefreshCursor() = 0;
};

// Movies play through the renderer's video players; this object only answers.
class IKRVideoMgr {
 public:
  virtual ~IKRVideoMgr() = default;
  virtual KRRESULT CreateVideo(const char* name, uint32_t flags, void** video) {
    if (video) *video = nullptr;
    return KR_ERROR;
  }
  virtual KRRESULT CreateVideoScaled(const char* name, uint32_t flags, void** video) {
    if (video) *video = nullptr;
    return KR_ERROR;
  }
  virtual KRRESULT Reserved3() { return KR_ERROR; }
  virtual KRRESULT Reserved4() { return 2; }
  virtual KRRESULT Reserved5() { return KR_ERROR; }
  virtual KRRESULT Reserved6() { return KR_ERROR; }
};

// An empty record; only its address is handed out.
struct SpareServices {
  uint32_t reserved = 0;
};

// One argument of the string-table formatting calls: an integer or a text. The typed
// array lets the engine know how many arguments the caller passed.
struct FormatArg {
  enum Kind : uint8_t { kInt, kText } kind = kInt;
  int32_t number = 0;
  const char* text = nullptr;

  FormatArg() = default;
  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  FormatArg(T value) : kind(kInt), number(static_cast<int32_t>(value)) {}
  FormatArg(const char* value) : kind(kText), text(value) {}
  FormatArg(char* value) : kind(kText), text(value) {}
};

class IKRClient : public IKRCSBase {
 public:
  ~IKRClient() override = default;

  virtual IKRLightAnim* GetLightAnimInterface() { return nullptr; }
  virtual void RunConsoleString(const char* text) {}
  virtual void RegisterConsoleProgramFwd(const char* name, void (*program)(int argc, char** argv)) {}
  virtual void RegisterConsoleProgram(const char* name, void (*program)(int argc, char** argv)) {}
  virtual void Reserved61() {}
  virtual KRRESULT WriteConfigFile(const char* fileName) { return KR_ERROR; }
  virtual uint32_t Reserved63() { return 0; }
  virtual DisplayMode* GetDisplayModes() { return nullptr; }
  virtual DisplayMode* FreeDisplayModes(DisplayMode* list) { return nullptr; }
  virtual KRRESULT GetCurrentDisplayMode(DisplayMode* out) { return KR_ERROR; }
  virtual KRRESULT FlipScreen() { return KR_OK; }
  virtual KRRESULT ClearScreenFwd(const KRRect* rect, uint32_t flags) { return KR_OK; }
  virtual KRRESULT ClearScreen(const KRRect* rect, uint32_t flags) { return KR_OK; }
  virtual KRRESULT Start3D() { return KR_OK; }
  virtual KRRESULT End3D() { return KR_OK; }
  virtual KRRESULT StartGame(const StartGameRequest* request) { return KR_ERROR; }
  virtual uint32_t IsConnected() { return 0; }
  virtual KRRESULT GetGameModeOut(int32_t* mode) {
    if (mode) *mode = 0;
    return KR_OK;
  }
  virtual int32_t GetGameMode() { return 5; }
  virtual float GetServerConVarFloat(const char* name) { return 0; }
  virtual const char* GetServerConVarString(const char* name) { return nullptr; }
  virtual IKRMessage* StartMessage(uint8_t messageId) { return nullptr; }
  virtual KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) {
    if (surface) *surface = 0;
    return KR_OK;
  }
  virtual void WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) {}
  virtual KRRESULT EndMessage(IKRMessage* msg, uint32_t flags) { return KR_OK; }
  virtual KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) { return KR_OK; }
  virtual void WriteMsgText(IKRMessage* msg, const char* text) {}
  virtual IKRMessage* CreateMessage() { return nullptr; }
  virtual void WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) {}
  virtual KRRESULT FreeMessage(IKRMessage* msg) { return KR_OK; }
  virtual IKRMessage* ReadMsgMessage(IKRMessage* msg) { return nullptr; }
  virtual KRRESULT FreeReadMessage(IKRMessage* msg) { return KR_OK; }
  virtual SurfaceHandle GetScreenSurface() { return 0; }
  virtual void GetSurfaceDims(SurfaceHandle surface, uint32_t* width, uint32_t* height) {
    if (width) *width = 640;
    if (height) *height = 480;
  }
  virtual uint32_t Reserved91() { return 0; }
  virtual ObjectHandle* GetClientObject(ObjectHandle* out) {
    if (out) *out = 0;
    return out;
  }
  virtual KRRESULT GetPointStatus(const KRVector* point) { return point ? KR_UNSUPPORTED : KR_MISSING_OUTPUT; }
  virtual uint32_t IsCommandOn(uint32_t command) { return 0; }

  // Client-world objects.
  virtual ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) {
    if (out) *out = 0;
    return out;
  }
  virtual KRRESULT RemoveObject(ObjectHandle object) { return KR_OK; }
  virtual KRRESULT DeleteObjectFwd(ObjectHandle object) { return KR_OK; }
  virtual KRRESULT SetCanvasFn(ObjectHandle canvas, CanvasDrawFn fn, void* userData) { return KR_ERROR; }
  virtual KRRESULT SetCanvasRadius(ObjectHandle canvas, float radius) { return KR_ERROR; }
  virtual KRRESULT GetObjectPos(ObjectHandle object, KRVector* pos) {
    if (!pos) return KR_ERROR;
    *pos = KRVector{};
    return KR_OK;
  }
  virtual KRRESULT SetObjectPos(ObjectHandle object, const KRVector* pos) { return KR_ERROR; }
  virtual KRRESULT MoveObject(ObjectHandle object, const KRVector* pos) { return KR_ERROR; }
  virtual KRRESULT GetObjectRotation(ObjectHandle object, KRRotation* rot) {
    if (!rot) return KR_ERROR;
    *rot = KRRotation{};
    return KR_OK;
  }
  virtual KRRESULT SetObjectRotation(ObjectHandle object, const KRRotation* rot) { return KR_ERROR; }
  virtual void SetObjectScale(ObjectHandle object, const KRVector* scale) {}
  virtual void GetObjectScale(ObjectHandle object, KRVector* scale) {
    if (scale) *scale = KRVector{1, 1, 1};
  }
  virtual void SetObjectColor(ObjectHandle object, float r, float g, float b, float a) {}
  virtual void GetObjectColor(ObjectHandle object, float* r, float* g, float* b, float* a) {
    for (float* c : {r, g, b, a})
      if (c) *c = 1.0f;
  }
  virtual uint32_t GetObjectFlags(ObjectHandle object) { return 0; }
  virtual void SetObjectFlags(ObjectHandle object, uint32_t flags) {}
  virtual KRRESULT GetObjectUserFlags(ObjectHandle object, uint32_t* flags) {
    if (flags) *flags = 0;
    return KR_ERROR;
  }
  virtual void SetLightColor(ObjectHandle object, float r, float g, float b) {}
  virtual void SetLightRadius(ObjectHandle object, float radius) {}
  // 1 on a hit.
  virtual uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) { return 0; }
  virtual void GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) {
    if (inside) *inside = 0;
    if (pos) *pos = KRVector{};
    if (rot) *rot = KRRotation{};
  }

  // Polygrids.
  virtual uint32_t InitPolyGrid(ObjectHandle grid, uint32_t width, uint32_t height, uint32_t flag) { return 0; }
  virtual KRRESULT SetPolyGridTexture(ObjectHandle grid, const char* name) { return KR_ERROR; }
  virtual KRRESULT SetPolyGridEnvMap(ObjectHandle grid, const char* name) { return KR_ERROR; }
  virtual KRRESULT GetPolyGridTextureInfo(ObjectHandle grid, float* a, float* b, float* c, float* d) {
    return KR_ERROR;
  }
  virtual KRRESULT SetPolyGridTextureInfo(ObjectHandle grid, float a, float b, float c, float d) { return KR_ERROR; }
  virtual KRRESULT GetPolyGridInfo(ObjectHandle grid, uint8_t** data, uint32_t* width, uint32_t* height,
                                   PolyGridColor** colors) {
    return KR_ERROR;
  }
  virtual KRRESULT FitPolyGrid(ObjectHandle grid, const KRVector* minimum, const KRVector* maximum,
                               KRVector* position, KRVector* scale) {
    return KR_ERROR;
  }

  // Particle systems.
  virtual KRRESULT SetupParticleSystem(ObjectHandle system, const char* texture, float gravity, uint32_t flags,
                                       float particleSize) {
    return KR_MISSING_OUTPUT;
  }
  virtual KRParticle* AddParticle(ObjectHandle system, const KRVector* pos, const KRVector* velocity,
                                  const KRVector* color, float lifetime) {
    return nullptr;
  }
  virtual void AddParticles(ObjectHandle system, uint32_t count, const KRVector* posMin, const KRVector* posMax,
                            const KRVector* velocityMin, const KRVector* velocityMax, const KRVector* colorMin,
                            const KRVector* colorMax, float lifetimeMin, float lifetimeMax) {}
  virtual uint32_t GetParticles(ObjectHandle system, KRParticle** first, KRParticle** last) {
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    return 0;
  }
  virtual void GetParticlePos(ObjectHandle system, KRParticle* particle, KRVector* pos) {}
  virtual void SetParticlePos(ObjectHandle system, KRParticle* particle, const KRVector* pos) {}
  virtual KRRESULT GetParticleLifetime(ObjectHandle system, KRParticle* particle, float* lifetime) {
    if (lifetime) *lifetime = 0;
    return KR_OK;
  }
  virtual KRRESULT GetParticleTotalLifetime(ObjectHandle system, KRParticle* particle, float* lifetime) {
    if (lifetime) *lifetime = 0;
    return KR_OK;
  }
  virtual void RemoveParticle(ObjectHandle system, KRParticle* particle) {}

  // Line systems.
  virtual KRLine* GetNextLine(ObjectHandle system, KRLine* line) { return nullptr; }
  virtual void GetLineInfo(KRLine* line, KRLineInfo* out) {}
  virtual void SetLineInfo(KRLine* line, const KRLineInfo* in) {}
  virtual KRLine* AddLine(ObjectHandle system, const KRLineInfo* info) { return nullptr; }
  virtual void RemoveLine(ObjectHandle system, KRLine* line) {}

  virtual void RotateLocalX(KRRotation* rotation, float angle) {}
  virtual void RotateLocalY(KRRotation* rotation, float angle) {}
  virtual void RotateLocalZ(KRRotation* rotation, float angle) {}
  // Draws the objects through the camera's view (menu 3D views).
  virtual KRRESULT RenderObjects(ObjectHandle camera, const ObjectHandle* objects, uint32_t count) {
    return KR_ERROR;
  }
  virtual void Reserved141() {}
  virtual KRRESULT SetNodeControl(ObjectHandle object, NodeControlFn fn, void* userData) { return KR_ERROR; }
  virtual void Shutdown() {}
  virtual void ShutdownWithMessage(const char* text) {}
  virtual uint32_t Reserved145() { return 0; }
  virtual uint32_t Reserved146() { return 0; }
  // This frame's mouse movement: three floats (x, y, 0).
  virtual void GetAxisOffsets(float* offsets) {}
  virtual uint32_t Reserved148() { return 1; }
  virtual uint32_t Reserved149() { return 0; }
  virtual KRRESULT GetSkyDef(SkyDef* sky) { return KR_NOT_FOUND; }
  virtual uint32_t Reserved151() { return 0; }
  virtual KRRESULT GetLocalClientID(int32_t* id) {
    if (id) *id = 0;
    return KR_OK;
  }
  virtual uint32_t Reserved153() { return 0; }

  // 2D surfaces; a destination of 0 draws on the screen surface.
  virtual void FillRect(SurfaceHandle surface, const KRRect* rect, SurfaceColor color) {}
  virtual uint32_t DrawSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect,
                                        int32_t x, int32_t y) {
    return 0;
  }
  // key: a pixel (R<<24 | G<<16 | B<<8 | A) whose top 24 bits mark transparent source pixels.
  virtual uint32_t DrawSurfaceToSurfaceTransparent(SurfaceHandle destination, SurfaceHandle source,
                                                   const KRRect* sourceRect, int32_t x, int32_t y, uint32_t key) {
    return 0;
  }
  virtual SurfaceHandle CreateSurfaceFromBitmap(const char* fileName) { return 0; }
  virtual KRRESULT DeleteSurface(SurfaceHandle surface) { return KR_OK; }
  virtual SurfaceHandle CreateSurface(uint32_t width, uint32_t height) { return 0; }

  // String table. The two formatting slots take their arguments as a counted array, so
  // the engine never reads more arguments than the caller passed; game code calls the
  // FormatString and FormatStringWithText forms below, which build the array.
  virtual HSTRING FormatStringArgs(int32_t stringId, int32_t first, const FormatArg* rest, uint32_t restCount) {
    return nullptr;
  }
  virtual HSTRING FormatStringWithTextArgs(int32_t stringId, const char* first, const FormatArg* rest,
                                           uint32_t restCount) {
    return nullptr;
  }
  virtual HSTRING LoadString(int32_t stringId) { return nullptr; }
  virtual const char* GetNamedText(const char* name) { return nullptr; }

  virtual uint32_t Reserved164() { return 1; }
  virtual void Reserved165() {}
  virtual void Reserved166() {}
  virtual uint32_t Reserved167() { return 1; }
  virtual uint32_t Reserved168() { return 0; }
  virtual uint32_t Reserved169() { return 1; }
  virtual void Reserved170() {}
  virtual void Reserved171() {}
  virtual uint32_t Reserved172() { return 1; }
  virtual uint32_t Reserved173() { return 1; }
  virtual uint32_t Reserved174() { return 1; }
  virtual void Reserved175() {}
  virtual void Reserved176() {}
  virtual uint32_t Reserved177() { return 0; }
  virtual uint32_t Reserved178() { return 0; }
  virtual uint32_t Reserved179() { return 1; }

  // Sounds.
  virtual KRRESULT GetSoundLevel(HSOUNDDE sound, float seconds, float* level) {
    if (!level) return KR_MISSING_OUTPUT;
    *level = -1.0f;
    return KR_OK;
  }
  virtual KRRESULT GetSoundDuration(HSOUNDDE sound, float* duration) {
    if (duration) *duration = 1.0f;
    return KR_OK;
  }
  virtual uint32_t IsSoundDone(HSOUNDDE sound) { return 1; }
  virtual float Reserved183() { return 0.0f; }
  virtual uint32_t GetObjectClientFlags(ObjectHandle object) { return 0; }
  virtual uint32_t Reserved185() { return 1; }
  virtual uint32_t Reserved186() { return 1; }
  virtual uint32_t Reserved187() { return 1; }
  virtual uint32_t Reserved188() { return 1; }
  virtual uint32_t Reserved189() { return 1; }
  virtual KRRESULT KillSound(HSOUNDDE sound) { return KR_OK; }
  virtual void StopSound(HSOUNDDE sound) {}
  virtual uint32_t Reserved192() { return 1; }
  virtual uint32_t Reserved193() { return 0; }
  virtual uint32_t Reserved194() { return 0; }
  virtual void SuspendSounds() {}
  virtual KRRESULT PlaySound(PlaySoundInfo* info) {
    if (!info) return KR_MISSING_OUTPUT;
    info->soundHandle = 0;
    return KR_OK;
  }
  virtual KRRESULT SetSoundPosition(HSOUNDDE sound, const KRVector* pos) {
    return pos ? KR_OK : KR_MISSING_OUTPUT;
  }
  virtual uint32_t Reserved198() { return 1; }
  virtual void Reserved199() {}
  virtual uint32_t Reserved200() { return 0; }
  virtual void ResumeSounds() {}

  virtual KRRESULT ScaleSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source,
                                         const KRRect* destinationRect, const KRRect* sourceRect) {
    return KR_ERROR;
  }
  virtual uint32_t Reserved203() { return 1; }
  virtual uint32_t Reserved204() { return 1; }
  virtual uint32_t Reserved205() { return 1; }
  virtual void Reserved206() {}
  virtual void Reserved207() {}
  // Texture panning records 0 and 1.
  virtual KRRESULT SetGlobalPanInfo(uint32_t index, float a, float b, float c, float d) { return KR_ERROR; }
  virtual KRRESULT SetGlobalPanTexture(uint32_t index, const char* name) { return KR_ERROR; }
  virtual void Reserved210() {}
  virtual void Reserved211() {}
  virtual void SetObjectClientFlags(ObjectHandle object, uint32_t flags) {}
  virtual uint32_t Reserved213() { return 1; }
  virtual KRRESULT SetSurfaceAlpha(SurfaceHandle surface, float alpha) { return KR_ERROR; }
  virtual SurfaceColor MakeColor(float r, float g, float b, uint32_t transparent) { return 0; }
  virtual uint32_t Reserved216() { return 1; }
  virtual void Reserved217() {}
  virtual uint32_t Reserved218() { return 1; }
  virtual IKRCursor* GetCursor() { return nullptr; }
  virtual IKRVideoMgr* GetVideoMgr() { return nullptr; }
  virtual SpareServices* GetSpareServices() { return nullptr; }
  virtual uint32_t Reserved222() { return 0; }
  virtual uint32_t Reserved223() { return 1; }

  // Client-world object physics, for the player's movement.
  // Half extents; zero and KR_ERROR for a stale handle.
  virtual KRRESULT GetObjectDims(ObjectHandle object, KRVector* dims) {
    if (dims) *dims = KRVector{};
    return KR_ERROR;
  }
  // Setting them tells the collision that the object's solid box changed.
  virtual KRRESULT SetObjectDims(ObjectHandle object, const KRVector* dims) { return KR_ERROR; }
  // Sweeps the object's box through the client collision toward the position and leaves it
  // where it stopped (flag 0x1: placed without collision). A blocked move of the player's
  // client object reaches the client shell's OnTouchNotify unless flag 0x100 is given.
  virtual KRRESULT MoveObjectTo(ObjectHandle object, const KRVector* pos, uint32_t flags) { return KR_ERROR; }
  // The object's teleport serial (replicated from the server, raised when game code teleports
  // it); 0 for a stale handle.
  virtual uint32_t GetObjectTeleportSerial(ObjectHandle object) { return 0; }

  // The game fonts: the engine's font table that LoadFonts (client_services.h) fills from
  // "FontData.fnt"; a font is named by its index in the table.
  virtual int32_t GetGameFontCount() { return 0; }
  // The entry's name (upper case, cut to size - 1 characters), height in pixels and loaded
  // flag; false (outputs untouched) for an index outside the table.
  virtual bool GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) {
    return false;
  }
  // The text's size in the font; 0 and 0 for a null text or an index outside the table.
  virtual void MeasureGameText(int32_t font, const char* text, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
  }
  // The text at (x, y) of the surface (0: the screen surface), clipped to it, in the pixel
  // 0xRRGGBBAA; nothing for a null text, a surface that does not resolve or an index
  // outside the table.
  virtual void DrawGameText(SurfaceHandle surface, int32_t font, const char* text, int32_t x, int32_t y,
                            uint32_t pixel) {}

  // The string formatting calls as game code writes them: the first argument, then any
  // number of integers and texts.
  template <typename... Rest>
  HSTRING FormatString(int32_t stringId, int32_t first, Rest... rest) {
    const FormatArg args[] = {FormatArg(), FormatArg(rest)...};
    return FormatStringArgs(stringId, first, args + 1, sizeof...(Rest));
  }
  template <typename... Rest>
  HSTRING FormatStringWithText(int32_t stringId, const char* first, Rest... rest) {
    const FormatArg args[] = {FormatArg(), FormatArg(rest)...};
    return FormatStringWithTextArgs(stringId, first, args + 1, sizeof...(Rest));
  }
};
