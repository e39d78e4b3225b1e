// Playback's models per handle: the render side's answers bound to the decoded frames' model
// entries, asked for again when a handle's recorded file changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/replay_session.h"
#include "engine/world/model_reader.h"

namespace drev::engine {
namespace {

// A frame of one model object: its snapshot entry (as the decoded frame fills it) and record.
struct OneModelFrame {
  RenderSnapshot slot;
  ReplayFrame frame;
  OneModelFrame(ObjectHandle handle, const std::string& file) {
    RenderSnapshotEntry& e = slot.entries.Add();
    e.type = kSnapModel;
    e.handle = handle;
    e.text = file;
    frame.objects.emplace_back().skinNames = {"Skins/a.dtx"};
  }
  const ModelLoadRequest* Request() const { return slot.loadRequests.empty() ? nullptr : &slot.loadRequests[0]; }
  const drev::compat::ModelAsset* Model() const { return slot.entries[0].model; }
};

// A recorded file change (the recorder keeps names current), and a seek across it: the
// handle is asked for the file its entry names now, and an answer to a request made for
// another file, or for the same file before a change away and back, binds nothing. Each
// answer for the current request binds until the file changes again.
TEST(ReplayModelsTest, AFileChangeAsksAgainAndEarlierAnswersBindNothing) {
  const ObjectHandle h = 0x10003;
  drev::compat::ModelAsset first_model, second_model;
  ReplayModels models;
  std::vector<ModelLoadResult> none;
  // Resolves one frame naming the file with the answers given; returns the request's key (0
  // when it asked nothing) and the entry's model.
  struct Resolved {
    uint64_t asked = 0;
    const drev::compat::ModelAsset* model = nullptr;
  };
  const auto resolve = [&](const char* file, const std::vector<ModelLoadResult>& answers) {
    OneModelFrame f(h, file);
    models.Resolve(answers, f.slot, f.frame);
    Resolved r;
    if (const ModelLoadRequest* q = f.Request()) {
      EXPECT_EQ(q->model, file);
      EXPECT_EQ(q->skins, std::vector<std::string>{"Skins/a.dtx"});
      r.asked = q->fileKey;
    }
    r.model = f.Model();
    return r;
  };

  const Resolved a = resolve("Models/first.abc", none);
  ASSERT_NE(a.asked, 0u);
  EXPECT_EQ(a.model, nullptr);
  EXPECT_EQ(resolve("Models/first.abc", none).asked, a.asked) << "asked again with the same key until answered";
  const Resolved bound = resolve("Models/first.abc", {{h, &first_model, a.asked}});
  EXPECT_EQ(bound.asked, 0u);
  EXPECT_EQ(bound.model, &first_model);

  // The recorded change: asked again, not drawn with the first file's model.
  const Resolved b = resolve("Models/second.abc", none);
  ASSERT_NE(b.asked, 0u);
  EXPECT_NE(b.asked, a.asked);
  EXPECT_EQ(b.model, nullptr);
  // The first file's answer coming late binds nothing; the second's binds.
  EXPECT_EQ(resolve("Models/second.abc", {{h, &first_model, a.asked}}).model, nullptr);
  EXPECT_EQ(resolve("Models/second.abc", {{h, &second_model, b.asked}}).model, &second_model);

  // A seek back across the change: the first file again, under a new key, so the answer to
  // its earlier request (made before the change away) binds nothing.
  const Resolved back = resolve("Models/first.abc", none);
  ASSERT_NE(back.asked, 0u);
  EXPECT_NE(back.asked, a.asked);
  EXPECT_EQ(back.model, nullptr) << "not the second file's model";
  EXPECT_EQ(resolve("Models/first.abc", {{h, &first_model, a.asked}}).model, nullptr);
  const Resolved again = resolve("Models/first.abc", {{h, &first_model, back.asked}});
  EXPECT_EQ(again.asked, 0u);
  EXPECT_EQ(again.model, &first_model);

  // A new replay forgets them all; an answer for a handle never asked for binds nothing.
  models.Clear();
  EXPECT_NE(resolve("Models/first.abc", {{h, &first_model, back.asked}}).asked, 0u);
}

}  // namespace
}  // namespace drev::engine
