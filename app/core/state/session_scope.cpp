/*
 * Each build returns the next value of one process-wide counter, starting at 1, so every
 * invalidation yields a larger number.
 */
#include "core/state/session_scope.h"

namespace kivo {

const Provider<quint64> sessionScopeProvider{"sessionScopeProvider", [](Ref&) {
                                               static quint64 epoch = 0;
                                               return ++epoch;
                                             }};

}  // namespace kivo
