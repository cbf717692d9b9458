// The language of source code routed by its content, guessed cheaply: a
// lexical scorer reads the first lines for clues (shebangs, keywords that
// open lines, punctuation typical of one language) and decides most files
// alone; when two languages score close, a trial parse of a short prefix with
// those two grammars decides. The code compressor's own guess (which parses
// 10 KiB with every candidate grammar) stays what `compress_code` uses.
#pragma once

#include <string_view>

#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::routing {

// `Unknown` when no language leaves enough clues.
transforms::code_compressor::CodeLanguage guess_language(std::string_view text);

}  // namespace brevault_port::routing
