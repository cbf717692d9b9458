#include "brevault_port/relevance/base.h"

namespace brevault_port::relevance {

// Defined out of line so that the interface's vtable lives in one object file.
RelevanceScorer::~RelevanceScorer() = default;

}  // namespace brevault_port::relevance
