// Drivers of the tools' readers: replay recordings, bug-report spool entries and HTTP
// responses.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "fuzz/fuzz_readers.h"
#include "support/tools/replay_scene.h"
#include "tools/bug_spool.h"
#include "tools/http_request.h"
#include "tools/replay_reader.h"
#include "tools/replay_writer.h"

namespace drev::fuzz {

// A refusal is a normal outcome but must come with an error text.
Outcome DriveReplay(const uint8_t* data, size_t size) {
  drev::engine::ReplayReader reader;
  if (!reader.Parse(std::vector<uint8_t>(data, data + size))) {
    Check(!reader.Error().empty(), "a replay refused without a reason");
    return Outcome::kRefused;
  }
  // An accepted recording decodes every frame of its index.
  for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
    drev::engine::ReplayFrame frame;
    Check(reader.DecodeFrame(i, frame), "a frame of an accepted replay does not decode");
  }
  return Outcome::kRead;
}

std::vector<Seed> ReplaySeeds() {
  auto record = [](uint32_t frames, bool close) {
    // The disk is shared with the writer's output, so the recorded bytes can be read here
    // afterwards.
    auto disk = std::make_shared<test::ReplayMemoryDisk>();
    drev::engine::ReplayWriter w;
    drev::engine::ReplayHeader h;
    h.worldName = "corridor";
    h.buildId = "b";
    if (!w.OpenOutput(test::MakeReplayMemoryOutput(disk), "memory", h, 0)) return std::string();
    drev::engine::ReplayFrame f = test::MakeReplayScene(5, 21, 2);
    for (uint32_t i = 0; i < frames; ++i) {
      // Writing comes before stepping, so the first frame is the scene as made and the result of
      // the last step is not recorded.
      w.WriteFrame(f);
      test::StepReplayScene(f, i * 5, 2);
    }
    // Without Close the bytes are taken as they stand; they are copied before w is destroyed, so
    // its destructor cannot add to them.
    if (close) w.Close();
    return AsString(disk->bytes);
  };
  return {{"five-frames.rec", record(5, true)}, {"unclosed-recording.rec", record(3, false)}};
}

namespace {

// A folder of this process for the spool, removed at exit.
struct SpoolFolder {
  std::string path;
  SpoolFolder() {
    char tmpl[] = "/tmp/drev_fuzz_spool_XXXXXX";
    // mkdtemp fills in the name in place and creates the folder. On failure path stays empty,
    // which DriveBugSpool tests for.
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~SpoolFolder() {
    // The error code keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const std::string& SpoolDir() {
  // Made on the first call and then shared by the driver and the seed builder, so each empties the
  // folder before using it.
  static SpoolFolder folder;
  return folder.path;
}

}  // namespace

// The input is the one pending entry of a spool whose index names it.
Outcome DriveBugSpool(const uint8_t* data, size_t size) {
  const std::string& dir = SpoolDir();
  if (dir.empty()) return Outcome::kRefused;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
  {
    // The inner block closes the stream, so the index is on disk before Load runs.
    std::ofstream index(dir + "/vorlen_bug.idx", std::ios::binary);
    index << "1\n0\n";
  }
  if (!WriteScratch(dir + "/vorlen_bug_0.spool", data, size)) return Outcome::kRefused;
  drev::tools::BugSpool spool;
  spool.Load(dir.c_str());
  drev::tools::BugSpoolEntry entry;
  // Zero means success here.
  if (spool.Read(0, &entry) != 0) return Outcome::kRefused;
  Check(entry.save_name.size() <= 63, "a spooled save name longer than 63 characters");
  Check(entry.meta.size() + entry.save.size() + entry.screenshot.size() + entry.log.size() <= size,
        "a spool entry larger than its file");
  return Outcome::kRead;
}

std::vector<Seed> BugSpoolSeeds() {
  const std::string& dir = SpoolDir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
  drev::tools::BugSpool spool;
  spool.Load(dir.c_str());
  const std::string save = "SAVE", shot = "PNG", log = "line one\nline two\n";
  spool.Add("{\"category\":2}", reinterpret_cast<const uint8_t*>(save.data()), save.size(), "quick.sav",
            reinterpret_cast<const uint8_t*>(shot.data()), shot.size(), reinterpret_cast<const uint8_t*>(log.data()),
            log.size());
  // The folder was emptied above, so the oldest entry is the one just added, and its file is read
  // back as the intact seed.
  std::ifstream in(spool.EntryPath(spool.Oldest()), std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string past_end = good;
  // Overwrites bytes 4 to 7 with 0x7FFFFFFF in little-endian order, keeping the file's length. The
  // size test matters because replace throws when the start lies past the end.
  if (past_end.size() >= 8) past_end.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
  return {{"report-with-save-and-log.spool", good},
          {"meta-length-past-end.spool", past_end, true},
          {"trailing-bytes.spool", good + "junk", true}};
}

Outcome DriveHttp(const uint8_t* data, size_t size) {
  const drev::tools::HttpResult r = drev::tools::ParseHttpResponse(std::vector<uint8_t>(data, data + size));
  if (!r.ok) return Outcome::kRefused;
  Check(r.status > 0, "an accepted HTTP response without a status");
  Check(r.body.size() <= size, "an HTTP body larger than the response");
  return Outcome::kRead;
}

std::vector<Seed> HttpSeeds() {
  // The first response has an 8-byte body, the second none. The third's status exceeds the 32-bit
  // limit of 2147483647, and a careless conversion could wrap it into a positive number that
  // passes the status check. The last ends without a status or a blank line.
  return {{"created-with-body.txt", "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n\r\n{\"id\":7}"},
          {"too-many-requests.txt", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 5\r\n\r\n"},
          {"status-past-int32.txt", "HTTP/1.1 99999999999 Huge\r\n\r\n", true},
          {"status-line-only.txt", "HTTP/1.0", true}};
}

}  // namespace drev::fuzz
