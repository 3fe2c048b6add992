/*
 * Fills the shared Arabic field messages by substituting the field's label, and for length limits
 * the count, into each template.
 */
#include "core/messages.h"

namespace kivo::service::messages {

QString required(const QString& label) {
  return QStringLiteral("حقل «%1» مطلوب.").arg(label);
}

QString invalid(const QString& label) {
  return QStringLiteral("قيمة «%1» غير صالحة.").arg(label);
}

QString tooShort(const QString& label, int min) {
  return QStringLiteral("«%1» يجب أن يكون %2 أحرف على الأقل.").arg(label).arg(min);
}

QString tooLong(const QString& label, int max) {
  return QStringLiteral("«%1» يجب ألا يزيد على %2 حرفاً.").arg(label).arg(max);
}

}  // namespace kivo::service::messages
