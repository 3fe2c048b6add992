// The command-line arguments handed to the application module.
#pragma once

#include <QStringList>

namespace kivo::runner {

// argv without the program name, each decoded as UTF-8; an argument that is not valid UTF-8 becomes
// an empty text rather than a garbled one.
QStringList moduleArguments(int argc, const char* const* argv);

}  // namespace kivo::runner
