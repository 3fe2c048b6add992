/*
 * Builds ApiException, caching the message as UTF-8 for what(), and maps any caught failure to the
 * text that controllers store.
 */
#include "core/network/api_exception.h"

namespace kivo {

ApiException::ApiException(QString message, QJsonValue data, std::optional<int> statusCode)
    : message_(std::move(message)),
      data_(std::move(data)),
      statusCode_(statusCode),
      utf8_(message_.toUtf8()) {}

QString failureText(const std::exception_ptr& failure) {
  try {
    // Rethrowing lets the catch clauses sort the failure by type. ApiException must come first
    // because it is also a std::exception.
    std::rethrow_exception(failure);
  } catch (const ApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral(u"حدث خطأ غير متوقع");
  }
}

QString currentFailureText() {
  return failureText(std::current_exception());
}

}  // namespace kivo
