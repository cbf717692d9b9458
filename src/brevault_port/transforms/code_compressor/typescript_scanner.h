// External scanner shared by the TypeScript and TSX grammars.
//
// The grammars' source archive carries `typescript/src/scanner.c` and
// `tsx/src/scanner.c`, which only forward to `external_scanner_scan` from a
// shared header, `common/scanner.h`, that the archive lacks. The build copies
// this file to that place, so both grammars compile with their own wrappers.
//
// It decides the grammars' ten external tokens, in the order of the
// grammar's `externals` list: the eight of the JavaScript grammar (automatic
// semicolons, template characters, the "?" of a conditional, HTML comments,
// "||" as a sign that an expression may go on, escape sequences, regular
// expression bodies, JSX text), then the semicolon a line break stands for
// after a function signature, and a token the parser only offers while it
// recovers from an error. The rules follow the grammar's behaviour and are
// checked tree for tree against the grammar's published Python binding.
#ifndef BREVAULT_TYPESCRIPT_SCANNER_H
#define BREVAULT_TYPESCRIPT_SCANNER_H

#include <stdbool.h>
#include <wctype.h>

#include "tree_sitter/parser.h"

enum TypeScriptToken {
  AUTOMATIC_SEMICOLON,
  TEMPLATE_CHARS,
  TERNARY_QMARK,
  HTML_COMMENT,
  LOGICAL_OR,
  ESCAPE_SEQUENCE,
  REGEX_PATTERN,
  JSX_TEXT,
  FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON,
  ERROR_RECOVERY,
};

static inline void advance(TSLexer *lexer) { lexer->advance(lexer, false); }

static inline void skip(TSLexer *lexer) { lexer->advance(lexer, true); }

static inline bool is_line_break(int32_t c) { return c == '\n' || c == 0x2028 || c == 0x2029; }

// The characters of a template literal up to its end, a "${" or an escape.
static bool scan_template_chars(TSLexer *lexer) {
  lexer->result_symbol = TEMPLATE_CHARS;
  for (bool has_content = false;; has_content = true) {
    lexer->mark_end(lexer);
    switch (lexer->lookahead) {
      case '`':
        return has_content;
      case '\0':
        return false;
      case '$':
        advance(lexer);
        if (lexer->lookahead == '{') return has_content;
        break;
      case '\\':
        return has_content;
      default:
        advance(lexer);
    }
  }
}

// Skips white space and comments; false at a "/" that starts no comment.
// Notes whether a line comment was among them.
static bool scan_whitespace_and_comments(TSLexer *lexer, bool *scanned_line_comment) {
  for (;;) {
    while (iswspace(lexer->lookahead)) skip(lexer);
    if (lexer->lookahead != '/') return true;
    skip(lexer);
    if (lexer->lookahead == '/') {
      skip(lexer);
      while (lexer->lookahead != 0 && lexer->lookahead != '\n') skip(lexer);
      *scanned_line_comment = true;
    } else if (lexer->lookahead == '*') {
      skip(lexer);
      while (lexer->lookahead != 0) {
        if (lexer->lookahead == '*') {
          skip(lexer);
          if (lexer->lookahead == '/') {
            skip(lexer);
            break;
          }
        } else {
          skip(lexer);
        }
      }
    } else {
      return false;
    }
  }
}

// After "in": whether the word goes on as "instanceof" (an operator, so no
// semicolon) or as an identifier (a new statement).
static bool identifier_starting_with_in_follows(TSLexer *lexer) {
  skip(lexer);
  if (lexer->lookahead != 'n') return true;
  skip(lexer);
  if (!iswalpha(lexer->lookahead)) return false;
  for (unsigned i = 0; i < 8; i++) {
    if (lexer->lookahead != "stanceof"[i]) return true;
    skip(lexer);
  }
  return iswalpha(lexer->lookahead);
}

// Whether the first character after a line break lets the statement (or
// signature) before it end there.
static bool line_break_ends_statement(TSLexer *lexer, const bool *valid_symbols) {
  switch (lexer->lookahead) {
    case '`':
    case ',':
    case '.':
    case ';':
    case '*':
    case '%':
    case '>':
    case '<':
    case '=':
    case '?':
    case '^':
    case '|':
    case '&':
    case '/':
    case ':':
      return false;
    // A "{" after a signature opens the function's body.
    case '{':
      return !valid_symbols[FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON];
    // A call or an index continues an expression; in a type, where no
    // binary operator is valid, they start a new member.
    case '(':
    case '[':
      return !valid_symbols[LOGICAL_OR];
    // "++" and "--" start a statement; binary "+" and "-" continue one.
    case '+':
      skip(lexer);
      return lexer->lookahead == '+';
    case '-':
      skip(lexer);
      return lexer->lookahead == '-';
    // A unary "!" starts a statement; "!=" continues one.
    case '!':
      skip(lexer);
      return lexer->lookahead != '=';
    case 'i':
      return identifier_starting_with_in_follows(lexer);
    default:
      return true;
  }
}

// A semicolon that a line break (or the end of a block or of the text)
// stands for. The token is empty and sits where the scan began, so a comment
// after the statement on its line is lexed first and stays inside it.
static bool scan_automatic_semicolon(TSLexer *lexer, const bool *valid_symbols, bool *scanned_line_comment) {
  lexer->result_symbol = valid_symbols[FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON] && !valid_symbols[AUTOMATIC_SEMICOLON]
                             ? FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON
                             : AUTOMATIC_SEMICOLON;
  lexer->mark_end(lexer);

  for (;;) {
    if (lexer->lookahead == 0) return true;
    if (lexer->lookahead == '}') return true;
    if (lexer->is_at_included_range_start(lexer)) return true;
    if (lexer->lookahead == '\n') break;
    if (!iswspace(lexer->lookahead)) return false;
    skip(lexer);
  }

  skip(lexer);
  if (!scan_whitespace_and_comments(lexer, scanned_line_comment)) return false;
  return line_break_ends_statement(lexer, valid_symbols);
}

// The "?" of a conditional expression, as opposed to "??", "?." and the "?"
// that makes a parameter or property optional ("name?: T", "name?,",
// "name?)").
static bool scan_ternary_qmark(TSLexer *lexer) {
  while (iswspace(lexer->lookahead)) skip(lexer);
  if (lexer->lookahead != '?') return false;
  advance(lexer);
  if (lexer->lookahead == '?') return false;
  lexer->mark_end(lexer);
  lexer->result_symbol = TERNARY_QMARK;
  while (iswspace(lexer->lookahead)) advance(lexer);
  if (lexer->lookahead == ':' || lexer->lookahead == ')' || lexer->lookahead == ',') return false;
  if (lexer->lookahead == '.') {
    advance(lexer);
    return iswdigit(lexer->lookahead);
  }
  return true;
}

// "<!--" or "-->" and the rest of its line.
static bool scan_html_comment(TSLexer *lexer) {
  while (iswspace(lexer->lookahead) || lexer->lookahead == 0x2028 || lexer->lookahead == 0x2029) skip(lexer);
  const char *delimiter;
  if (lexer->lookahead == '<') {
    delimiter = "<!--";
  } else if (lexer->lookahead == '-') {
    delimiter = "-->";
  } else {
    return false;
  }
  for (; *delimiter; delimiter++) {
    if (lexer->lookahead != *delimiter) return false;
    advance(lexer);
  }
  while (lexer->lookahead != 0 && !is_line_break(lexer->lookahead)) advance(lexer);
  lexer->result_symbol = HTML_COMMENT;
  lexer->mark_end(lexer);
  return true;
}

// Text between JSX tags: a token only if it holds something besides line
// breaks and the indentation that follows them.
static bool scan_jsx_text(TSLexer *lexer) {
  bool saw_text = false;
  bool at_newline = false;
  while (lexer->lookahead != 0 && lexer->lookahead != '<' && lexer->lookahead != '>' && lexer->lookahead != '{' &&
         lexer->lookahead != '}' && lexer->lookahead != '&') {
    if (lexer->lookahead == '\n') {
      at_newline = true;
    } else {
      at_newline = at_newline && iswspace(lexer->lookahead);
      if (!at_newline) saw_text = true;
    }
    advance(lexer);
  }
  lexer->result_symbol = JSX_TEXT;
  return saw_text;
}

static inline bool external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  (void)payload;
  if (valid_symbols[TEMPLATE_CHARS]) {
    if (valid_symbols[AUTOMATIC_SEMICOLON]) return false;
    return scan_template_chars(lexer);
  }
  if (valid_symbols[JSX_TEXT] && scan_jsx_text(lexer)) return true;
  if (valid_symbols[AUTOMATIC_SEMICOLON] || valid_symbols[FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON]) {
    // A "?" on a later line is a conditional's unless a line comment came
    // between: then the comment is lexed first and the "?" scanned after it.
    bool scanned_line_comment = false;
    bool ends = scan_automatic_semicolon(lexer, valid_symbols, &scanned_line_comment);
    if (!ends && !scanned_line_comment && valid_symbols[TERNARY_QMARK] && lexer->lookahead == '?') {
      return scan_ternary_qmark(lexer);
    }
    return ends;
  }
  if (valid_symbols[TERNARY_QMARK]) return scan_ternary_qmark(lexer);
  if (valid_symbols[HTML_COMMENT] && !valid_symbols[LOGICAL_OR] && !valid_symbols[ESCAPE_SEQUENCE] &&
      !valid_symbols[REGEX_PATTERN]) {
    return scan_html_comment(lexer);
  }
  return false;
}

#endif
