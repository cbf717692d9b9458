/*
 * Turns an invariant failure into a thrown FatalError, never an abort.
 */
#include "brevault_port/diagnostics/fatal.h"

namespace brevault_port::diagnostics {

void fatal(const std::string& message) { throw FatalError(message); }

}  // namespace brevault_port::diagnostics
