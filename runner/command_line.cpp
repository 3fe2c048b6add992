/*
 * Turns argv into module arguments, skipping the program name and emptying any argument that fails
 * to decode as UTF-8.
 */
#include "command_line.h"

#include <QStringDecoder>

namespace kivo::runner {

QStringList moduleArguments(int argc, const char* const* argv) {
  QStringList out;
  for (int i = 1; i < argc; ++i) {
    // A fresh decoder per argument keeps one argument's error flag from marking the next one as
    // invalid.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(argv[i]));
    out.append(utf8.hasError() ? QString() : text);
  }
  return out;
}

}  // namespace kivo::runner
