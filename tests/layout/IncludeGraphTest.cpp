// The program's own files include each other without a circle: taking a
// header and its source as one unit, no unit needs, through its includes,
// a unit that needs it.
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
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"/]+)\.h")re");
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

// The same check finds a circle where there is one.
TEST(IncludeGraph, FindsACircle) {
  const std::map<std::string, std::set<std::string>> units{{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}, {"D", {"A"}}};
  std::map<std::string, int> state;
  std::vector<std::string> path;
  EXPECT_TRUE(Circle(units, "D", state, path));
  EXPECT_EQ(path, (std::vector<std::string>{"D", "A", "B", "C", "A"}));
}

}  // namespace
