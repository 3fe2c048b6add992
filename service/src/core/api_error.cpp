#include "core/api_error.h"

#include <QJsonObject>

namespace kivo::service {

ApiError ApiError::invalidField(const QString& key, const QString& message) {
  return ApiError(422, message, QJsonObject{{QStringLiteral("field"), key}});
}

}  // namespace kivo::service
