// Compiled on both faces (the Windows one with the 32-bit mingw-w64 compiler,
// -fsyntax-only): the shared-state header on its own, as delivery/ includes it.
#include "CFilterSharedState.h"

// The name is handed on as UTF-16 and holds MAX_PATH units on both faces.
static_assert(sizeof(CFilterSharedState::SourceFileName) == MAX_PATH * sizeof(char16_t),
              "SourceFileName is MAX_PATH UTF-16 code units");
// The seeking object is installed by one store that takes no lock.
static_assert(std::atomic<CParserPosPassThru*>::is_always_lock_free, "ActiveSeeker is a plain pointer store");
