// The program's own files include each other without a circle: taking a
// header and its source as one unit, no unit needs, through its includes,
// a unit that needs it. And the folders stand in layers: a file includes
// from its own folder and from lower ones, never from a higher one or a
// sibling on its level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Units by name (a header and its source share one), each with the names it includes.
std::map<std::string, std::set<std::string>> Units(const fs::path& root) {
  std::map<std::string, std::set<std::string>> units;
  static const std::regex include(R"re(^\s*#\s*include\s+"(?:[^"]*/)?([^"/]+)\.h")re");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name.front() == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = path.extension().string();
    if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::set<std::string>& needs = units[path.stem().string()];
    std::ifstream in(path);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, m, include)) needs.insert(m[1]);
    }
  }
  return units;
}

// A circle through `unit`, if there is one: the units on it.
bool Circle(const std::map<std::string, std::set<std::string>>& units, const std::string& unit,
            std::map<std::string, int>& state, std::vector<std::string>& path) {
  state[unit] = 1;  // on the path
  path.push_back(unit);
  const auto found = units.find(unit);
  if (found != units.end()) {
    for (const std::string& next : found->second) {
      if (next == unit || units.count(next) == 0) continue;
      if (state[next] == 1) {
        path.push_back(next);
        return true;
      }
      if (state[next] == 0 && Circle(units, next, state, path)) return true;
    }
  }
  state[unit] = 2;  // done, no circle through it
  path.pop_back();
  return false;
}

TEST(IncludeGraph, HasNoCircle) {
  const auto units = Units(ZIZOVEZ_SOURCE_DIR);
  ASSERT_GT(units.size(), 50u) << "the tree was read";
  ASSERT_TRUE(units.count("PortAudioLife") && units.count("SoundDevices")) << "the sound layer was read";
  std::map<std::string, int> state;
  for (const auto& [unit, needs] : units) {
    std::vector<std::string> path;
    if (state[unit] == 0 && Circle(units, unit, state, path)) {
      std::string text;
      for (const std::string& u : path) text += (text.empty() ? "" : " -> ") + u;
      ADD_FAILURE() << "a circle of includes: " << text;
      // Its units are done with: the search goes on from the rest.
      for (auto& [name, s] : state) s = s == 1 ? 2 : s;
    }
  }
}

// The folders of the program from the bottom up: a folder may include from
// its own and from those of a lower level.
const std::map<std::string, int> Levels{
    {"engine", 0},           {"files", 0}, {"platform/sound", 1}, {"recordings", 1}, {"capture", 2}, {"signals", 2},
    {"trigger", 3},          {"pulse", 4}, {"stats", 5},          {"reports", 6},    {"run", 7},     {"plot", 8},
    {"platform/toolkit", 8}, {"ui", 9},    {"tools/measure", 10}, {"shell", 10},
};

// Why `from` (a folder) may not include `header` (a path from the top of the
// tree); empty when it may.
std::string LayerFault(const std::string& from, const std::string& header) {
  const std::size_t slash = header.rfind('/');
  if (slash == std::string::npos) return "names no folder";
  const std::string folder = header.substr(0, slash);
  if (folder == from) return "";
  const auto a = Levels.find(from);
  const auto b = Levels.find(folder);
  if (a == Levels.end()) return "is included from a folder of no level";
  if (b == Levels.end()) return "lies in a folder of no level";
  if (b->second > a->second) return "lies in a higher folder";
  if (b->second == a->second) return "lies in a sibling folder";
  return "";
}

TEST(IncludeGraph, FoldersIncludeOnlyTheirOwnAndLowerOnes) {
  const fs::path root(ZIZOVEZ_SOURCE_DIR);
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory() &&
        (name.rfind("build", 0) == 0 || name.front() == '.' || name == "tests" || name == "bench")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = path.extension().string();
    if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string folder = fs::relative(path.parent_path(), root).generic_string();
    ++files;
    std::ifstream in(path);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, include)) continue;
      const std::string header = m[1];
      if (header.rfind("ui_", 0) == 0) continue;  // made by the build from a form
      const std::string fault = LayerFault(folder, header);
      EXPECT_TRUE(fault.empty()) << fs::relative(path, root).generic_string() << " includes " << header << ", which "
                                 << fault;
    }
  }
  EXPECT_GT(files, 100) << "the tree was read";
}

// docs/architecture.md gives every folder at the level the includes are held
// to, and no folder that is not in the tree.
TEST(IncludeGraph, ArchitectureGivesTheSameLevels) {
  const fs::path root(ZIZOVEZ_SOURCE_DIR);
  std::ifstream in(root / "docs" / "architecture.md");
  ASSERT_TRUE(in) << "docs/architecture.md";
  static const std::regex row(R"re(^\| (\d+) \| `([a-z/]+)/` \|)re");
  std::map<std::string, int> documented;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, row)) documented[m[2]] = std::stoi(m[1].str());
  }
  EXPECT_EQ(documented, Levels);
  for (const auto& [folder, level] : documented) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
}

// The rule itself: each kind of fault, and what passes.
TEST(IncludeGraph, LayerFaults) {
  const struct {
    const char* From;
    const char* Header;
    const char* Fault;
  } cases[] = {
      {"run", "run/MeasureSession.h", ""},
      {"run", "engine/BlockAnalyser.h", ""},
      {"platform/toolkit", "platform/sound/WaveIn.h", ""},
      {"engine", "pulse/PulseRecord.h", "lies in a higher folder"},
      {"trigger", "pulse/PulseQuality.h", "lies in a higher folder"},
      {"capture", "signals/Player.h", "lies in a sibling folder"},
      {"stats", "Statistics.h", "names no folder"},
      {"stats", "nowhere/Thing.h", "lies in a folder of no level"},
      {"newfolder", "engine/BandPass.h", "is included from a folder of no level"},
  };
  for (const auto& c : cases) EXPECT_EQ(LayerFault(c.From, c.Header), c.Fault) << c.From << " -> " << c.Header;
}

// The same check finds a circle where there is one.
TEST(IncludeGraph, FindsACircle) {
  const std::map<std::string, std::set<std::string>> units{{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}, {"D", {"A"}}};
  std::map<std::string, int> state;
  std::vector<std::string> path;
  EXPECT_TRUE(Circle(units, "D", state, path));
  EXPECT_EQ(path, (std::vector<std::string>{"D", "A", "B", "C", "A"}));
}

}  // namespace
