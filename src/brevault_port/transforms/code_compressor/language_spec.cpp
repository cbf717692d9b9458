/*
 * Builds one table of grammar node kinds for each of the eight languages other than Unknown,
 * holding them in enumerator order so that language_spec can turn a CodeLanguage straight into an
 * index. The table is built on first use and shared by every later caller. contains_kind is the
 * membership test the compressor runs against these lists.
 */
#include "brevault_port/transforms/code_compressor/language_spec.h"

#include <algorithm>
#include <array>

#include "brevault_port/diagnostics/fatal.h"

namespace brevault_port::transforms::code_compressor {

namespace {

// The entries must be returned in the order of CodeLanguage's enumerators, since lookup indexes by
// the enum value; Go, the fourth enumerator (value 3), sits at index 3.
std::array<LanguageSpec, 8> build_specs() {
  // Python is the only entry with decorated_kind or indent_based set; only Go and Java name a
  // package kind.
  LanguageSpec python{
      .import_kinds = {"import_statement", "import_from_statement"},
      .function_kinds = {"function_definition"},
      .closure_kinds = {},
      .class_kinds = {"class_definition"},
      .type_kinds = {"type_alias_statement"},
      .body_kinds = {"block"},
      .comment_prefix = "#",
      .decorated_kind = "decorated_definition",
      .package_kind = std::nullopt,
      .indent_based = true,
  };
  LanguageSpec javascript{
      .import_kinds = {"import_statement"},
      .function_kinds = {"function_declaration", "method_definition"},
      .closure_kinds = {"arrow_function", "function_expression", "generator_function", "generator_function_declaration"},
      .class_kinds = {"class_declaration"},
      .type_kinds = {},
      .body_kinds = {"statement_block"},
      .comment_prefix = "//",
      .decorated_kind = std::nullopt,
      .package_kind = std::nullopt,
  };
  // TypeScript is a copy of the JavaScript entry with type kinds added, so any change to the
  // JavaScript lists above also changes TypeScript.
  LanguageSpec typescript = javascript;
  typescript.type_kinds = {"interface_declaration", "type_alias_declaration"};
  LanguageSpec go{
      .import_kinds = {"import_declaration"},
      .function_kinds = {"function_declaration", "method_declaration"},
      .closure_kinds = {"func_literal"},
      .class_kinds = {},
      .type_kinds = {"type_declaration"},
      .body_kinds = {"block"},
      .comment_prefix = "//",
      .decorated_kind = std::nullopt,
      .package_kind = "package_clause",
  };
  LanguageSpec rust{
      .import_kinds = {"use_declaration"},
      .function_kinds = {"function_item"},
      .closure_kinds = {"closure_expression"},
      .class_kinds = {"impl_item"},
      .type_kinds = {"struct_item", "enum_item", "type_item", "trait_item"},
      .body_kinds = {"block"},
      .comment_prefix = "//",
      .decorated_kind = std::nullopt,
      .package_kind = std::nullopt,
  };
  LanguageSpec java{
      .import_kinds = {"import_declaration"},
      .function_kinds = {"method_declaration", "constructor_declaration"},
      .closure_kinds = {"lambda_expression"},
      .class_kinds = {"class_declaration", "interface_declaration"},
      .type_kinds = {"enum_declaration"},
      .body_kinds = {"block"},
      .comment_prefix = "//",
      .decorated_kind = std::nullopt,
      .package_kind = "package_declaration",
  };
  LanguageSpec c{
      .import_kinds = {"preproc_include"},
      .function_kinds = {"function_definition"},
      .closure_kinds = {},
      .class_kinds = {},
      .type_kinds = {"struct_specifier", "enum_specifier", "type_definition"},
      .body_kinds = {"compound_statement"},
      .comment_prefix = "//",
      .decorated_kind = std::nullopt,
      .package_kind = std::nullopt,
  };
  // C++ is a copy of C, keeping its includes, bodies, types and comment prefix, and gets its own
  // class and closure kinds.
  LanguageSpec cpp = c;
  cpp.class_kinds = {"class_specifier"};
  cpp.closure_kinds = {"lambda_expression"};
  return {python, javascript, typescript, go, rust, java, c, cpp};
}

}  // namespace

const LanguageSpec& language_spec(CodeLanguage language) {
  // The function-local static is built once, on the first call, and C++ makes that first
  // initialisation thread-safe.
  static const std::array<LanguageSpec, 8> specs = build_specs();
  // Unknown has the value 8, one past the table's last index, so it goes to fatal instead of being
  // used as an index.
  if (language == CodeLanguage::Unknown) diagnostics::fatal("no language table for an unknown language");
  return specs[static_cast<std::size_t>(language)];
}

// A linear scan with exact, case-sensitive comparison; an empty list matches nothing.
bool contains_kind(const KindList& kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace brevault_port::transforms::code_compressor
