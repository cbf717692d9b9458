// The router over the labelled set in tests/data/routing (real and
// tool-shaped output of every kind, see generate.py there), routed by
// content alone: every kind must be recognised in at least 97 % of its
// files, and code files must get their language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brevault_port/routing/router.h"

namespace {

using brevault_port::routing::kind_name;
using brevault_port::routing::Router;

// Each kind needs right ≥ 0.97 × files: with 100 files, at most 3 may be misrouted.
constexpr double kMinimumAccuracy = 0.97;

struct LabelledFile {
  std::string path;
  std::string kind;
  std::string language;
};

// Built from this source file's own path, two folders up and then data/routing, so the set is
// found whatever the working folder; the static computes it once.
const std::filesystem::path& routing_set() {
  static const std::filesystem::path folder =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "routing";
  return folder;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

std::vector<LabelledFile> labelled_files() {
  std::ifstream labels(routing_set() / "labels.tsv");
  std::vector<LabelledFile> files;
  std::string line;
  // The header row is dropped; rows with fewer than three tab-separated fields are skipped, and a
  // missing file gives no rows, which the size check in the test reports.
  std::getline(labels, line);  // column names
  while (std::getline(labels, line)) {
    const std::vector<std::string> fields = split_tabs(line);
    if (fields.size() >= 3) files.push_back({fields[0], fields[1], fields[2]});
  }
  return files;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct Tally {
  int files = 0;
  int right = 0;
};

TEST(RoutingAccuracy, EveryKindOfTheLabelledSetIsRecognised) {
  const std::vector<LabelledFile> files = labelled_files();
  // Under 300 rows means the set was not read in full; ASSERT stops before a tally over too few
  // files.
  ASSERT_GE(files.size(), 300u) << "labelled set missing at " << routing_set();
  const Router router;
  std::map<std::string, Tally> by_kind;
  std::ostringstream confusions;
  for (const LabelledFile& file : files) {
    const std::string content = read_file(routing_set() / file.path);
    // An empty name leaves the decision to the content alone.
    const auto decision = router.route(content, "");
    std::string routed(kind_name(decision.kind));
    if (decision.kind == brevault_port::routing::Kind::Code) routed += "/" + decision.language;
    // Only code is compared with its language, as "code/python"; other kinds by name alone.
    const std::string expected = file.kind == "code" ? file.kind + "/" + file.language : file.kind;
    Tally& tally = by_kind[file.kind];
    ++tally.files;
    if (routed == expected) {
      ++tally.right;
    } else {
      confusions << "  " << file.path << ": " << expected << " routed as " << routed << "\n";
    }
  }
  std::ostringstream table;
  for (const auto& [kind, tally] : by_kind) {
    table << "  " << kind << ": " << tally.right << "/" << tally.files << "\n";
  }
  // Printed before the checks, so a failing run shows the per-kind table and each misrouted file.
  std::cout << "routing accuracy per kind:\n" << table.str() << "confusions:\n" << confusions.str();
  for (const auto& [kind, tally] : by_kind) {
    EXPECT_GE(tally.right, kMinimumAccuracy * tally.files) << kind;
  }
}

}  // namespace
