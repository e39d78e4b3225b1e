#pragma once
// CBasePolyDrawFX: an effect that draws itself through a canvas object's draw callback.
// CPolyLineFX (id 37): camera-facing ribbons, each line a strip of quads whose colour and
// alpha run from its start to its end and fade out over the line's alpha lifetime.
#include <vector>

#include "drev/client/sfx/sfx_create_structs.h"

class CBasePolyDrawFX : public CSpecialFX {
 public:
  static constexpr uint32_t kCanvasDraws = 0x1;

  bool CreateObject(IKRClient* client) override;
  // Draws through the canvas; the base draws nothing.
  virtual bool Draw(IKRCustomDraw* draw) { return true; }

  // Whether the canvas draws (set once it is made; owners clear it to hide the drawing).
  bool IsCanvasShown() const { return (canvasFlags_ & kCanvasDraws) != 0; }
  void SetCanvasShown(bool shown) {
    canvasFlags_ = shown ? (canvasFlags_ | kCanvasDraws) : (canvasFlags_ & ~kCanvasDraws);
  }
  uint32_t CanvasFlags() const { return canvasFlags_; }
  const KRVector& CanvasPos() const { return canvasPos_; }

 protected:
  // The canvas's start point (all zero with a server object: the object's place).
  KRVector startPoint_;
  KRVector canvasPos_;
  uint32_t canvasFlags_ = 0;
};

struct PolyLine {
  KRVector start, end;
  KRVector startColour, endColour;  // 0-255
  float startAlpha = 1, endAlpha = 1;
  float lifetime = 1, alphaLifetime = 1;
  float created = 0;
};

class CPolyLineFX : public CBasePolyDrawFX {
 public:
  CPolyLineFX() = default;
  // The line storage is kept for a later ribbon's ReserveLines.
  ~CPolyLineFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool Update() override;
  bool Draw(IKRCustomDraw* draw) override;
  uint8_t GetSFXId() const override { return SFX_POLYLINE; }

  // The initialisation of Init without a create struct's type check (ribbons embedded in
  // other effects run it directly).
  void Setup(const PLFXCREATESTRUCT& cs);
  void AddLine(const PolyLine& line);
  // Room for this many lines, so that a ribbon growing a line a frame allocates once.
  // Takes kept storage of a ribbon gone when it has the room.
  void ReserveLines(size_t count);
  // Keeps storage of this many lines for this many ribbons now (at most the kept cap), for
  // the first ribbons of play.
  static void KeepLineRoom(size_t ribbons, size_t lines);
  void SetFirstLine(const KRVector& start, const KRVector& end);
  bool GetLastEndPoint(KRVector* out) const;
  void SetPosition(const KRVector& point);
  size_t LineCount() const { return lines_.size(); }
  const PolyLine& Line(size_t i) const { return lines_[i]; }
  const PLFXCREATESTRUCT& Fields() const { return cs_; }
  PLFXCREATESTRUCT& MutableFields() { return cs_; }

 private:
  void DrawLine(IKRCustomDraw* draw, const PolyLine& line, float a0, float a1, const KRVector& camera,
                const KRVector& cameraRight);

  PLFXCREATESTRUCT cs_;
  std::vector<PolyLine> lines_;
};
