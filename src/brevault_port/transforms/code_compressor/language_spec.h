// The grammar node kinds the code compressor acts on, per language. Kinds are
// the grammars' own kind names, compared as exact texts.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::transforms::code_compressor {

using KindList = std::vector<std::string_view>;

struct LanguageSpec {
  KindList import_kinds;
  KindList function_kinds;
  // Functions written as expressions (closures, lambdas, callbacks), which
  // have bodies of `body_kinds` too.
  KindList closure_kinds;
  // Classes whose members sit under one of `body_kinds` get their methods
  // shortened; those of every other kind are written whole.
  KindList class_kinds;
  KindList type_kinds;
  KindList body_kinds;
  std::string_view comment_prefix;
  // A definition with decorator lines before it.
  std::optional<std::string_view> decorated_kind;
  std::optional<std::string_view> package_kind;
  // No braces around bodies: a shortened body ends with a "pass" line.
  bool indent_based = false;
};

// Kinds with the same meaning in every language.
inline constexpr std::string_view kExportStatementKind = "export_statement";
inline constexpr std::string_view kDecoratorKind = "decorator";
inline constexpr std::string_view kStringKind = "string";
inline constexpr std::string_view kExpressionStatementKind = "expression_statement";
inline const KindList kCommentKinds = {"comment", "line_comment", "block_comment"};
inline const KindList kNameKinds = {"name", "identifier", "type_identifier", "property_identifier"};
// Kinds whose text is an identifier that may refer to a definition.
inline const KindList kIdentifierKinds = {"identifier", "type_identifier", "property_identifier"};
inline const KindList kReferenceKinds = {"identifier", "property_identifier"};

// The `LanguageSpec` table entry of a language other than `Unknown`.
const LanguageSpec& language_spec(CodeLanguage language);

bool contains_kind(const KindList& kinds, std::string_view kind);

}  // namespace brevault_port::transforms::code_compressor
