// External scanner of the TypeScript grammar, built on the JavaScript
// grammar's scanner. The TypeScript grammar's external tokens are the
// JavaScript grammar's eight, in the same order, followed by two of its own:
// the semicolon a line break may stand for after a function signature, and a
// token the parser only asks for while it recovers from a syntax error.
#include <stdbool.h>
#include <string.h>

#include "tree_sitter/parser.h"

enum {
  AUTOMATIC_SEMICOLON = 0,
  TERNARY_QMARK = 2,
  JAVASCRIPT_TOKEN_COUNT = 8,
  FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON = 8,
  ERROR_RECOVERY = 9,
};

bool tree_sitter_javascript_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid_symbols);

void *tree_sitter_typescript_external_scanner_create(void) { return NULL; }

void tree_sitter_typescript_external_scanner_destroy(void *payload) { (void)payload; }

unsigned tree_sitter_typescript_external_scanner_serialize(void *payload, char *buffer) {
  (void)payload;
  (void)buffer;
  return 0;
}

void tree_sitter_typescript_external_scanner_deserialize(void *payload, const char *buffer, unsigned length) {
  (void)payload;
  (void)buffer;
  (void)length;
}

// Whether the "?" just scanned makes a parameter or property optional
// ("name?: T", "name?,", "name?)") rather than starting a conditional
// expression. Reading on does not move the end of the token, which the scan
// has already marked after the "?".
static bool marks_optional(TSLexer *lexer) {
  while (lexer->lookahead == ' ' || lexer->lookahead == '\t') lexer->advance(lexer, true);
  return lexer->lookahead == ':' || lexer->lookahead == ',' || lexer->lookahead == ')';
}

bool tree_sitter_typescript_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  // During error recovery every token is offered; the built-in lexer does
  // better there than guessing at semicolons.
  if (valid_symbols[ERROR_RECOVERY]) return false;

  // After a function signature a line break ends the signature the same way
  // it ends a statement, so the JavaScript rule decides.
  const bool signature_end = valid_symbols[FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON];
  bool javascript_valid[JAVASCRIPT_TOKEN_COUNT];
  memcpy(javascript_valid, valid_symbols, sizeof javascript_valid);
  if (signature_end) javascript_valid[AUTOMATIC_SEMICOLON] = true;

  if (!tree_sitter_javascript_external_scanner_scan(payload, lexer, javascript_valid)) return false;
  if (lexer->result_symbol == TERNARY_QMARK) return !marks_optional(lexer);
  if (signature_end && lexer->result_symbol == AUTOMATIC_SEMICOLON) {
    // A "{" on the next line opens the function's body (a declaration
    // written with its brace on a line of its own), not a new statement.
    if (lexer->lookahead == '{') return false;
    lexer->result_symbol = FUNCTION_SIGNATURE_AUTOMATIC_SEMICOLON;
  }
  return true;
}
