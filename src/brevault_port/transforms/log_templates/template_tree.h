// Grouping masked log lines into templates with a fixed-depth token tree:
// lines are filed by their number of tokens, then by their first token, and
// within that leaf a line joins the template it agrees with on enough token
// positions (the positions where members differ become wildcards), or starts
// a new one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevault_port::transforms::log_templates {

struct TemplateTreeOptions {
  // Least share of token positions a line must agree on with a template to
  // join it; 1.0 groups equal masked lines only.
  double min_similarity = 1.0;
  // Templates compared per leaf: past this many, a line that matches none
  // exactly starts a template without being compared, so that a leaf of
  // many distinct lines costs a bounded number of comparisons per line.
  std::size_t max_compared_per_leaf = 64;
};

class TemplateTree {
 public:
  explicit TemplateTree(TemplateTreeOptions options = {}) : options_(options) {}

  // The template of a masked line (see `mask_line`); ids count from 0 in the
  // order templates first appear.
  std::size_t add(std::string_view masked_line);

  std::size_t template_count() const { return templates_.size(); }

 private:
  struct Template {
    std::vector<std::string> tokens;  // "<*>" where members differ
  };

  double similarity(const Template& known, const std::vector<std::string_view>& tokens) const;
  void widen(Template& known, const std::vector<std::string_view>& tokens);

  TemplateTreeOptions options_;
  std::vector<Template> templates_;
  // Masked lines already seen, so that a repeated line costs one lookup.
  std::unordered_map<std::string, std::size_t> by_text_;
  // Leaf key (token count and first token) to the templates compared there.
  std::unordered_map<std::string, std::vector<std::size_t>> leaves_;
};

}  // namespace brevault_port::transforms::log_templates
