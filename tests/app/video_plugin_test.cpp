// The movie plug-in loader: absolute paths only, the export check, and reloading.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/video_plugin.h"
#include "cinedeck.h"

namespace drev::engine {
namespace {

// Runs fn with stderr redirected and returns what was printed. GoogleTest allows one stderr
// capture at a time, so fn must not start its own.
std::string CaptureStderr(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

TEST(VideoPluginTest, RefusesRelativeAndMissingPathsSilently) {
  VideoPlugin plugin;
  const std::string err = CaptureStderr([&] {
    // A bare name would let the system loader search its library folders, and "./" depends on the
    // working directory; both are refused, as is an absolute path with no file, and none of them
    // prints anything.
    EXPECT_FALSE(plugin.Load("cinedeck.so"));
    EXPECT_FALSE(plugin.Load("./cinedeck.so"));
    EXPECT_FALSE(plugin.Load("/no/such/folder/cinedeck.so"));
    EXPECT_FALSE(plugin.Load(""));
  });
  EXPECT_EQ(err, "");
  EXPECT_FALSE(plugin.Loaded());
  EXPECT_FALSE(LoadVideoPluginBesideExecutable(&plugin, "relative/dir"));
  EXPECT_FALSE(LoadVideoPluginBesideExecutable(&plugin, ""));
}

TEST(VideoPluginTest, LibraryWithoutTheExportIsReportedAndFreed) {
  VideoPlugin plugin;
  const std::string err = CaptureStderr([&] { EXPECT_FALSE(plugin.Load(DREV_NO_EXPORT_PLUGIN)); });
  EXPECT_EQ(err, std::string("VideoPlugin: symbol 'drev_video_plugin_info' not found in ") + DREV_NO_EXPORT_PLUGIN + "\n");
  // The failed load leaves the object empty, with no info pointer to a library that was turned
  // down.
  EXPECT_FALSE(plugin.Loaded());
  EXPECT_EQ(plugin.Info(), nullptr);
}

TEST(VideoPluginTest, FileThatIsNoLibraryIsReportedWithTheReason) {
  // The process id keeps test processes running at the same time from sharing the file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("cinedeck-broken-" + std::to_string(getpid()) + ".so");
  { std::ofstream(path) << "not a shared library"; }
  VideoPlugin plugin;
  const std::string err = CaptureStderr([&] { EXPECT_FALSE(plugin.Load(path.string())); });
  std::filesystem::remove(path);
  // Only the start of the message is compared, since the reason after it is the system loader's
  // own wording.
  EXPECT_EQ(err.rfind("VideoPlugin: " + path.string() + " could not be loaded: ", 0), 0u) << err;
  EXPECT_FALSE(plugin.Loaded());
}

TEST(VideoPluginTest, ExecutableDirectoryIsAbsolute) {
  const std::string dir = ExecutableDirectory();
  // Fatal on failure, because the next check reads the first character.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], '/');
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

#ifdef DREV_CINEDECK
TEST(VideoPluginTest, LoadsTheRealPluginAfterAFailedLoad) {
  VideoPlugin plugin;
  // The result and the message are ignored here; the point is that the same object can still load
  // a good library afterwards.
  CaptureStderr([&] { plugin.Load(DREV_NO_EXPORT_PLUGIN); });
  ASSERT_TRUE(plugin.Load(DREV_CINEDECK));
  ASSERT_NE(plugin.Info(), nullptr);
  EXPECT_NE(plugin.Info()->open, nullptr);
  plugin.Unload();
  EXPECT_FALSE(plugin.Loaded());
  // Found in the "plugins" folder beside a given executable folder.
  const std::filesystem::path lib(DREV_CINEDECK);
  const std::filesystem::path folder = lib.parent_path();
  // The helper is given a folder and no file name, so this can be tried only if the built library
  // has the name it looks for.
  if (lib.filename() == VideoPluginFileName()) {
    EXPECT_TRUE(LoadVideoPluginBesideExecutable(&plugin, folder.string()));
  }
}
#endif

}  // namespace
}  // namespace drev::engine
