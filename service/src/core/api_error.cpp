/*
 * Builds the two ready-made refusals: a 422 whose data names the field, and a 429 carrying the
 * wait both as data.retry_after and as a Retry-After header.
 */
#include "core/api_error.h"

#include <QJsonObject>

#include "core/messages.h"

namespace kivo::service {

ApiError ApiError::invalidField(const QString& key, const QString& message) {
  return ApiError(422, message, QJsonObject{{QStringLiteral("field"), key}});
}

ApiError ApiError::throttled(qint64 retryAfterSeconds) {
  return ApiError(429, messages::tooManyAttempts(),
                  QJsonObject{{QStringLiteral("retry_after"), retryAfterSeconds}},
                  {{"Retry-After", std::to_string(retryAfterSeconds)}});
}

}  // namespace kivo::service
