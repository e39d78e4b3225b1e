// EngineClient: 2D surfaces, the screen surface and its hand-over to the render thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/vfs.h"
#include "engine/client/bitmap_font.h"
#include "engine/client/engine_client.h"
#include "engine/client/surface.h"

namespace drev::compat {

namespace {
// GetSurfaceDims also reports this size for a handle the table does not know.
constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480;

// end - start of a game rectangle, without overflow.
int32_t Span(int32_t start, int32_t end) {
  // The subtraction runs in 64 bits: from -2 to 2147483647 the difference is 2147483649, which the
  // clamp cuts to 2147483647. An end before the start stays negative.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{end} - start, INT32_MIN, INT32_MAX));
}
}  // namespace

// Creates the screen surface on first use, and again if the table no longer knows its handle, so
// callers go through here instead of reading screenSurface_.
SurfaceHandle EngineClient::GetScreenSurface() {
  if (!GetSurfaceTable().Get(screenSurface_)) screenSurface_ = GetSurfaceTable().Create(kScreenWidth, kScreenHeight);
  return screenSurface_;
}

// The surface a draw call writes to: a handle the table does not know falls back to the screen
// surface. Null is left only for a screen surface that cannot be had either, which is why callers
// still test the result.
Surface* EngineClient::Target(SurfaceHandle handle) {
  if (Surface* s = GetSurfaceTable().Get(handle)) return s;
  return GetSurfaceTable().Get(GetScreenSurface());
}

void EngineClient::GetSurfaceDims(SurfaceHandle surface, uint32_t* width, uint32_t* height) {
  const Surface* s = GetSurfaceTable().Get(surface);
  if (width) *width = s ? s->width : kScreenWidth;
  if (height) *height = s ? s->height : kScreenHeight;
}

// Only bit 0 of the flags clears; without it the call changes nothing and still returns KR_OK. A
// null rect means the whole screen surface, whereas FillRect draws nothing for one.
KRRESULT EngineClient::ClearScreen(const KRRect* rect, uint32_t flags) {
  Surface* screen = GetSurfaceTable().Get(GetScreenSurface());
  if ((flags & 1) && screen) {
    if (rect) screen->Fill(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0);
    else screen->Fill(0, 0, static_cast<int32_t>(screen->width), static_cast<int32_t>(screen->height), 0);
    screenDirty_ = true;
  }
  return KR_OK;
}

void EngineClient::FillRect(SurfaceHandle surface, const KRRect* rect, SurfaceColor color) {
  if (!rect) return;
  Surface* target = Target(surface);
  if (!target) return;
  target->Fill(rect->left, rect->top, Span(rect->left, rect->right), Span(rect->top, rect->bottom),
               SurfaceColorToPixel(color));
  // Set for every target, not just the screen, so a fill that fell back to the screen is published
  // too. For another target the cost is one extra copy of the screen.
  screenDirty_ = true;
}

// Shared body of the two DrawSurfaceToSurface calls: a null key selects the plain blit, a non-null
// one the transparent blit. The result is the height of the source rectangle as asked for,
// whatever part of it lands on the target, and 0 when either surface is missing.
uint32_t EngineClient::DrawSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect,
                                   int32_t x, int32_t y, const uint32_t* key) {
  const Surface* src = GetSurfaceTable().Get(source);
  Surface* target = src ? Target(destination) : nullptr;
  if (!src || !target) return 0;
  // Named rather than a temporary because r below may refer to it until the blit is done. A 64 x
  // 16 source without a rectangle gives w = 64, h = 16 and a result of 16.
  const KRRect whole{0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height)};
  const KRRect& r = sourceRect ? *sourceRect : whole;
  const int32_t w = Span(r.left, r.right), h = Span(r.top, r.bottom);
  if (key) target->BlitTransparent(*src, r.left, r.top, w, h, x, y, *key);
  else target->Blit(*src, r.left, r.top, w, h, x, y);
  screenDirty_ = true;
  return static_cast<uint32_t>(h);
}

uint32_t EngineClient::DrawSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* sourceRect,
                                            int32_t x, int32_t y) {
  return DrawSurface(destination, source, sourceRect, x, y, nullptr);
}

uint32_t EngineClient::DrawSurfaceToSurfaceTransparent(SurfaceHandle destination, SurfaceHandle source,
                                                       const KRRect* sourceRect, int32_t x, int32_t y, uint32_t key) {
  // The address of the by-value parameter is good for the whole call, and DrawSurface reads it
  // before returning.
  return DrawSurface(destination, source, sourceRect, x, y, &key);
}

// Unlike DrawSurface, this needs both rectangles; a null one is an error, not the whole surface.
// The screen is marked dirty only after the scaling succeeded.
KRRESULT EngineClient::ScaleSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source,
                                             const KRRect* destinationRect, const KRRect* sourceRect) {
  if (!destinationRect || !sourceRect) return KR_ERROR;
  const Surface* src = GetSurfaceTable().Get(source);
  Surface* target = src ? Target(destination) : nullptr;
  if (!src || !target) return KR_ERROR;
  if (!ScaleSurface(*target, *src, *destinationRect, *sourceRect)) return KR_ERROR;
  screenDirty_ = true;
  return KR_OK;
}

SurfaceHandle EngineClient::CreateSurfaceFromBitmap(const char* fileName) {
  if (!fileName || !fileSystem_) return 0;
  const std::vector<uint8_t> bytes = fileSystem_->ReadFile(fileName);
  if (bytes.empty()) return 0;
  // Decoded into a local first, so an unreadable image returns 0 without leaving an entry in the
  // surface table.
  Surface decoded;
  if (!DecodeImageToSurface(bytes.data(), bytes.size(), decoded)) return 0;
  // The entry starts at 0 x 0 and takes over the decoded size and pixel buffer, which spares a
  // second pixel buffer and a copy. Size and pixels must be set together, as the drawing code
  // relies on them to match.
  const SurfaceHandle handle = GetSurfaceTable().Create(0, 0);
  Surface* s = GetSurfaceTable().Get(handle);
  if (!s) return 0;
  s->width = decoded.width;
  s->height = decoded.height;
  s->pixels = std::move(decoded.pixels);
  return handle;
}

// Reports KR_OK for handle 0 and for the screen surface too, although neither is freed.
KRRESULT EngineClient::DeleteSurface(SurfaceHandle surface) {
  // The screen surface stays for the run.
  if (surface && surface != screenSurface_) GetSurfaceTable().Free(surface);
  return KR_OK;
}

SurfaceHandle EngineClient::CreateSurface(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0;
  // Interface images are screen-sized; a side beyond 16384 would only exhaust memory.
  if (width > 16384 || height > 16384) return 0;
  return GetSurfaceTable().Create(width, height);
}

KRRESULT EngineClient::SetSurfaceAlpha(SurfaceHandle surface, float alpha) {
  Surface* s = GetSurfaceTable().Get(surface);
  if (!s) return KR_ERROR;
  // NaN is caught first because its comparisons are all false, so clamp would hand it back
  // unchanged. Otherwise 1.5 becomes 1 and -0.2 becomes 0.
  s->alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
  return KR_OK;
}

SurfaceColor EngineClient::MakeColor(float r, float g, float b, uint32_t transparent) {
  return MakeSurfaceColor(r, g, b, transparent != 0);
}

int32_t EngineClient::GetGameFontCount() {
  return static_cast<int32_t>(std::min<size_t>(GetFontCount(), INT32_MAX));
}

bool EngineClient::GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) {
  const BitmapFont* f = GetFont(font);
  if (!f) return false;
  if (name && size) {
    // One byte is kept for the terminator: "Gothic" with a size of 4 copies 3 characters and
    // yields "Got". The outer test on size keeps size - 1 from wrapping around.
    const size_t n = std::min<size_t>(f->name.size(), size - 1);
    std::memcpy(name, f->name.data(), n);
    name[n] = 0;
  }
  if (height) {
    // A font without its bitmap reports the height measured for "Ay" instead of its own height
    // field.
    int32_t measured = 0;
    MeasureText(f, "Ay", nullptr, &measured);
    *height = f->hasBitmap ? f->height : measured;
  }
  // Every entry of the table was read from the font file; one without its bitmap draws with
  // the built-in glyphs.
  if (loaded) *loaded = true;
  return true;
}

void EngineClient::MeasureGameText(int32_t font, const char* text, int32_t* width, int32_t* height) {
  MeasureText(GetFont(font), text, width, height);
}

void EngineClient::DrawGameText(SurfaceHandle surface, int32_t font, const char* text, int32_t x, int32_t y,
                                uint32_t pixel) {
  const BitmapFont* f = GetFont(font);
  if (!f || !text) return;
  // Only handle 0 means the screen here. A non-zero handle the table does not know draws nothing,
  // whereas Target would send it to the screen.
  Surface* target = surface ? GetSurfaceTable().Get(surface) : GetSurfaceTable().Get(GetScreenSurface());
  if (!target) return;
  target->DrawText(f, text, x, y, static_cast<int32_t>(target->width), static_cast<int32_t>(target->height), pixel, 0);
  screenDirty_ = true;
}

// The producing half of the hand-over: copies a changed screen into stagingMain_ under the lock.
// It reads screenSurface_ directly, so publishing never creates the surface.
void EngineClient::PublishScreenSurface() {
  const Surface* screen = GetSurfaceTable().Get(screenSurface_);
  if (screenDirty_ && screen && !screen->pixels.empty()) {
    std::lock_guard<std::mutex> lock(screenMutex_);
    // A copy, because drawing goes on in the screen surface without the lock. A frame not yet
    // taken is overwritten, so TakeScreenPixels gets the latest one.
    stagingMain_.assign(screen->pixels.begin(), screen->pixels.end());
    stagingWidth_ = screen->width;
    stagingHeight_ = screen->height;
    stagingPending_ = true;
  }
  screenDirty_ = false;
}

// The consuming half: returns false until a new frame was published, and leaves the outputs
// untouched then.
bool EngineClient::TakeScreenPixels(std::vector<uint32_t>** pixels, uint32_t* width, uint32_t* height) {
  std::lock_guard<std::mutex> lock(screenMutex_);
  if (!stagingPending_) return false;
  // Swapping moves no pixels, so the lock is held briefly, and the old render buffer is reused for
  // the next publish. The returned pointer can be read after unlocking because
  // PublishScreenSurface writes only stagingMain_; the contents hold until the next successful
  // take.
  stagingMain_.swap(stagingRender_);
  stagingPending_ = false;
  if (pixels) *pixels = &stagingRender_;
  if (width) *width = stagingWidth_;
  if (height) *height = stagingHeight_;
  return !stagingRender_.empty();
}

}  // namespace drev::compat
