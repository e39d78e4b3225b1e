// Driver of the movie plug-in's container and decoder, through its exported table as the
// program loads it.
#include "fuzz/fuzz_readers.h"
#include "fuzz_body.h"
#include "movie_builder.h"

namespace drev::fuzz {

Outcome DriveMovie(const uint8_t* data, size_t size) {
  Check(test::video::Plugin() != nullptr, "the movie plug-in cannot be loaded");
  return test::video::FuzzOneInput(data, size) ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> MovieSeeds() {
  using namespace test::video;
  const VideoLayout small{16, 16, 'i', false};
  FrameDesc key = BlankFrame(small);
  key.y.at(1, 1) = Fill(200);
  FrameDesc next = BlankFrame(small);
  const VideoLayout later{16, 16, 'k', false};
  return {{"every-block-type.bik", AsString(RichMovie())},
          {"two-frames-16x16.bik", AsString(BuildMovie(small, {key, next}))},
          {"revision-k.bik", AsString(BuildMovie(later, {BlankFrame(later)})), true}};
}

}  // namespace drev::fuzz
