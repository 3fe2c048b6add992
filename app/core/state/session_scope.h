// sessionScopeProvider: the lifetime of one signed-in identity. Every provider that holds data fetched for
// the signed-in user or workshop watches it; the sign-in controller invalidates it whenever the identity
// changes (sign-in, sign-out, another user, a branch switch), so nothing of the previous user's data
// survives in any provider. Its value is a number that grows with every new identity.
#pragma once

#include <QtGlobal>

#include "core/state/provider.h"

namespace kivo {

extern const Provider<quint64> sessionScopeProvider;

}  // namespace kivo
