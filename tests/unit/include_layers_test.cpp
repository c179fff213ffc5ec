// The folders form layers: a file includes only its own folder and the
// folders below it. From the bottom: core/, eval/, then plugins/ and widgets/
// side by side (neither includes the other), drivers/generic/ (with its
// folders layers/, buses/ and picture/), drivers/, and
// program/ on top. The one written-down exception: the configuration store
// (core/cfg.cpp) evaluates its values, so it includes eval/evaluator.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Layer {
  const char* folder;
  int rank;
};

// Longer names first, so that drivers/generic/ is not taken for drivers/.
const Layer kLayers[] = {{"drivers/generic/", 3}, {"program/", 5}, {"drivers/", 4}, {"widgets/", 2},
                         {"plugins/", 2},         {"eval/", 1},    {"core/", 0}};

const Layer* layer_of(const std::string& path) {
  for (const Layer& layer : kLayers) {
    if (path.rfind(layer.folder, 0) == 0) return &layer;
  }
  return nullptr;
}

// Whether file (a path from the source root) may include the quoted name.
// Names outside the layered folders (tests, generated files) are not judged.
bool include_allowed(const std::string& file, const std::string& included) {
  if (file == "core/cfg.cpp" && included == "eval/evaluator.h") return true;
  const Layer* from = layer_of(file);
  const Layer* to = layer_of(included);
  if (from == nullptr || to == nullptr || from == to) return true;
  return to->rank < from->rank;
}

TEST(IncludeLayers, JudgesEachDirection) {
  struct Case {
    const char* file;
    const char* included;
    bool allowed;
  };
  const Case cases[] = {
      {"eval/parser.cpp", "core/log.h", true},
      {"core/log.cpp", "eval/result.h", false},
      {"core/thread.cpp", "program/statorium.h", false},
      {"core/cfg.cpp", "eval/evaluator.h", true},   // the exception
      {"core/cfg.cpp", "eval/result.h", false},     // only that one header
      {"core/cfg_file.cpp", "eval/evaluator.h", false},
      {"widgets/widget_icon.cpp", "drivers/generic/drv.h", false},
      {"widgets/layout.cpp", "plugins/kept_file.h", false},  // side by side
      {"plugins/plugin_isdn.cpp", "widgets/widget.h", false},
      {"plugins/plugin_isdn.cpp", "core/device_io.h", true},
      {"drivers/drv_NULL.cpp", "drivers/generic/drv.h", true},
      {"drivers/generic/drv.cpp", "drivers/drv_Curses.h", false},
      {"drivers/generic/buses/serial.cpp", "drivers/generic/drv.h", true},  // a folder of drivers/generic/
      {"drivers/generic/layers/text.cpp", "drivers/drv_HD44780.h", false},
      {"program/statorium.cpp", "drivers/generic/drv.h", true},
      {"drivers/drv_HD44780.cpp", "program/cmdline.h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(include_allowed(c.file, c.included), c.allowed) << c.file << " includes " << c.included;
  }
}

TEST(IncludeLayers, NoFileIncludesUpward) {
  namespace fs = std::filesystem;
  const fs::path root = STATORIUM_SOURCE_DIR;
  const std::regex quoted(R"(^\s*#\s*include\s+"([^"]+)\")");
  std::vector<std::string> upward;
  std::size_t files = 0;
  for (const char* folder : {"core", "eval", "plugins", "widgets", "drivers", "program"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, quoted) && !include_allowed(file, m[1].str())) {
          upward.push_back(file + ":" + std::to_string(number) + " includes " + m[1].str());
        }
      }
    }
  }
  EXPECT_GT(files, 100u);  // the walk found the sources
  EXPECT_TRUE(upward.empty()) << "includes that point upward:\n" << testing::PrintToString(upward);
}

}  // namespace
