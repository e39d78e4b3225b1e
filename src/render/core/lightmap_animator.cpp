/*
 * Blends light-animation frames over static lightmap texels on the CPU and patches the result into
 * the atlas page textures. AddModel copies the base texels while the atlas pages still hold their
 * pixels. SetFrameStates then stores the current states and hashes them per polygon, and
 * UploadChanged composes and uploads the polygons whose hash differs from the one last uploaded.
 * That hash is the sole link between new states and uploads: a change that leaves it equal is not
 * redrawn. UploadChanged makes GL calls; the other steps work on memory alone.
 */
#include "render/core/lightmap_animator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/lightmap_atlas.h"

namespace drev::render {
namespace {

float Clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN and below 0 give 0

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Packs what ComposePoly reads into 64 bits: frame1, frame2, blend and percent, 16 bits each from
// the top. Blend and percent are rounded to 1/1024 steps, so smaller changes may cause no upload.
// Frames 2 and 3 with blend 0.5 and percent 1 give 0x0002000302000400.
uint64_t LightAnimStateKey(const drev::assets::LightAnimInfo& s) {
  const uint64_t frames = (static_cast<uint64_t>(static_cast<uint32_t>(s.frame1)) << 16 |
                           (static_cast<uint32_t>(s.frame2) & 0xFFFF)) &
                          0xFFFFFFFFull;
  const uint64_t blend = static_cast<uint64_t>(std::lround(Clamp01(s.blend) * 1024.0f));
  const uint64_t percent = static_cast<uint64_t>(std::lround(Clamp01(s.percent) * 1024.0f));
  return frames << 32 | blend << 16 | percent;
}

void LightmapAnimator::AddModel(const drev::assets::WorldFile& world, size_t m, const LightmapAtlas& atlas) {
  // Entry 0 holds the static lightmaps that PackModel packs, so animations start at index 1.
  if (world.light_anims.size() < 2 || m >= world.models.size()) return;
  const drev::assets::WorldFileModel& model = world.models[m];
  const auto& pages = atlas.Pages();
  // Holds indices into polys_, not pointers, because push_back may move the elements. Several
  // animations reaching one polygon thereby share one base and one upload.
  std::unordered_map<uint32_t, size_t> by_poly;
  for (size_t i = 1; i < world.light_anims.size(); ++i) {
    const auto& anim = world.light_anims[i];
    const size_t frames = anim.frame_count, refs = anim.polygon_refs.size();
    if (anim.mode != 0 || frames == 0 || anim.images.size() < frames * refs) continue;
    for (size_t r = 0; r < refs; ++r) {
      if (drev::assets::PolygonRefModel(anim.polygon_refs[r]) != m) continue;
      const uint32_t poly = drev::assets::PolygonRefPolygon(anim.polygon_refs[r]);
      if (poly >= model.poly_lightmap_widths.size()) continue;
      const LightmapPlacement* at = atlas.Find(m, poly);
      if (!at) continue;
      const size_t n = size_t{at->width} * at->height;
      LightAnimContribution c;
      c.animation = static_cast<uint32_t>(i);
      bool ok = true;
      for (size_t f = 0; f < frames && ok; ++f) {
        // Images are stored frame by frame, one per polygon reference: with 3 references,
        // reference 1 of frame 2 is image 1 + 2 * 3 = 7.
        const auto& block = anim.images[r + f * refs];
        ok = block.pixel_count >= 0 && static_cast<size_t>(block.pixel_count) == n && block.rgb.size() == 3 * n;
        if (ok) c.frames.push_back(block.rgb);
      }
      // A single block of the wrong size drops this animation for this polygon, so frames is
      // either complete or not used at all.
      if (!ok) continue;
      auto it = by_poly.find(poly);
      if (it == by_poly.end()) {
        // UploadPages empties the pixel planes, so a polygon first met after that has no base to
        // copy and is skipped.
        if (at->page >= pages.size() || pages[at->page].rgb.empty()) continue;
        const LightmapPage& page = pages[at->page];
        AnimatedLightmapPoly p;
        p.page = at->page;
        p.x = at->x;
        p.y = at->y;
        p.width = at->width;
        p.height = at->height;
        p.base.resize(n * 3);
        p.sun.resize(n);
        for (int row = 0; row < at->height; ++row)
          for (int col = 0; col < at->width; ++col) {
            const size_t src = size_t(at->y + row) * kLightmapPageSize + at->x + col;
            const size_t dst = size_t(row) * at->width + col;
            for (int k = 0; k < 3; ++k) p.base[dst * 3 + k] = page.rgb[src * 3 + k];
            p.sun[dst] = page.sun[src];
          }
        polys_.push_back(std::move(p));
        it = by_poly.emplace(poly, polys_.size() - 1).first;
      }
      polys_[it->second].contributions.push_back(std::move(c));
    }
  }
}

void LightmapAnimator::SetFrameStates(const drev::assets::LightAnimInfo* states, size_t count) {
  // A null pointer counts as an empty list whatever count says.
  states_.assign(states, states + (states ? count : 0));
  for (AnimatedLightmapPoly& p : polys_) {
    uint64_t hash = 0;
    for (const LightAnimContribution& c : p.contributions) {
      // An animation without a state hashes as key 0, and ComposePoly leaves it out. The mixing
      // depends on order, which is stable because contributions keep the order in which AddModel
      // found them.
      const uint64_t key = c.animation < states_.size() ? LightAnimStateKey(states_[c.animation]) : 0;
      hash ^= key + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    }
    p.state_hash = hash;
  }
}

bool LightmapAnimator::ComposePoly(size_t index, std::vector<uint8_t>* scratch) const {
  if (index >= polys_.size()) return false;
  const AnimatedLightmapPoly& p = polys_[index];
  *scratch = p.base;
  for (const LightAnimContribution& c : p.contributions) {
    if (c.animation >= states_.size()) continue;
    const drev::assets::LightAnimInfo& s = states_[c.animation];
    const int32_t frames = static_cast<int32_t>(c.frames.size());
    if (s.frame1 < 0 || s.frame1 >= frames) continue;
    int32_t f2 = s.frame2;
    float blend = Clamp01(s.blend);
    // With no usable second frame, the first is held unblended; an unusable first frame, above,
    // drops the contribution.
    if (f2 < 0 || f2 >= frames) {
      f2 = s.frame1;
      blend = 0.0f;
    }
    const float intensity = Clamp01(s.percent);
    if (intensity == 0.0f) continue;
    const std::vector<uint8_t>& a = c.frames[static_cast<size_t>(s.frame1)];
    const std::vector<uint8_t>& b = c.frames[static_cast<size_t>(f2)];
    for (size_t i = 0; i < scratch->size() && i < a.size() && i < b.size(); ++i) {
      const float fa = a[i], fb = b[i];
      // Interpolate, dim, then add with saturation: texels 100 and 200 at blend 0.25 and intensity
      // 0.5 give 62.5, rounded to 63; on a base of 200 the sum 263 is stored as 255.
      const long value = std::lround(((fb - fa) * blend + fa) * intensity);
      (*scratch)[i] = static_cast<uint8_t>(std::min<long>(255, (*scratch)[i] + value));
    }
  }
  return true;
}

int LightmapAnimator::UploadChanged(const std::vector<uint32_t>& pages, int budget) {
  if (polys_.empty() || states_.empty()) return 0;
  const GLFunctions& gl = GL();
  int uploaded = 0;
  bool unit_selected = false;
  // At most one lap over the polygons. The budget counts uploads, not visits, and cursor_ survives
  // the call, so polygons left over are reached first next time instead of starving behind the
  // early ones.
  for (size_t visit = 0; visit < polys_.size(); ++visit) {
    if (uploaded >= budget) break;
    if (cursor_ >= polys_.size()) cursor_ = 0;
    const size_t index = static_cast<size_t>(cursor_++);
    AnimatedLightmapPoly& p = polys_[index];
    if (p.uploaded_hash == p.state_hash) continue;
    if (p.page >= pages.size() || !ComposePoly(index, &scratch_)) {
      // Marked as done although nothing was sent, so that a polygon without a page texture is not
      // tried again until its state changes.
      p.uploaded_hash = p.state_hash;
      continue;
    }
    const int w = p.width, h = p.height;
    upload_.resize(size_t(w + 2) * (h + 2) * 4);
    // Covers the rectangle plus a one-texel border. Clamping repeats the edge colours outward as
    // PackModel does, so filtering at the edge sees the new light; border alpha stays 0, as in the
    // packed page. A 4 x 3 polygon sends 6 x 5 texels.
    for (int l = -1; l <= h; ++l)
      for (int k = -1; k <= w; ++k) {
        const int cx = std::clamp(k, 0, w - 1), cy = std::clamp(l, 0, h - 1);
        const size_t src = size_t(cy) * w + cx;
        uint8_t* dst = &upload_[(size_t(l + 1) * (w + 2) + (k + 1)) * 4];
        dst[0] = scratch_[src * 3 + 0];
        dst[1] = scratch_[src * 3 + 1];
        dst[2] = scratch_[src * 3 + 2];
        dst[3] = (k >= 0 && k < w && l >= 0 && l < h) ? p.sun[src] : 0;
      }
    // Done only once something needs uploading, so an idle frame touches no GL state. Afterwards
    // unit 0 is left active with the last page bound.
    if (!unit_selected) {
      AssertRenderThread("LightmapAnimator::UploadChanged");
      gl.ActiveTexture(GL_TEXTURE0);
      unit_selected = true;
    }
    gl.BindTexture(GL_TEXTURE_2D, pages[p.page]);
    // x and y are at least 1, because TryPage reserves the gutter, so the offsets cannot go
    // negative.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, p.x - 1, p.y - 1, w + 2, h + 2, GL_RGBA, GL_UNSIGNED_BYTE, upload_.data());
    p.uploaded_hash = p.state_hash;
    ++polys_uploaded_;
    ++sub_images_uploaded_;
    texels_uploaded_ += uint64_t(w + 2) * (h + 2);
    ++uploaded;
  }
  if (uploaded > 0) {
    static const bool stats = drev::engine::GetEnvConfig("VORLEN_LMANIM_STATS") != nullptr;
    if (stats) {
      const double now = SteadySeconds();
      if (stats_window_ < 0) stats_window_ = now - 5.0;  // the first check logs
      if (now - stats_window_ >= 5.0) {
        stats_window_ = now;
        LogMessage(0, "[perf-lmanim] polys=%llu texels=%llu subimages=%llu (%zu animated polys)",
                   static_cast<unsigned long long>(polys_uploaded_), static_cast<unsigned long long>(texels_uploaded_),
                   static_cast<unsigned long long>(sub_images_uploaded_), polys_.size());
      }
    }
  }
  return uploaded;
}

void LightmapAnimator::Clear() {
  polys_.clear();
  states_.clear();
  cursor_ = 0;
  polys_uploaded_ = texels_uploaded_ = sub_images_uploaded_ = 0;
}

}  // namespace drev::render
