// The service's user-facing texts that more than one place uses. Every failure a person can see is
// Arabic; field messages name the field by its Arabic label.
#pragma once

#include <QString>

namespace kivo::service::messages {

QString required(const QString& label);           // a missing or blank field
QString invalid(const QString& label);            // a field of the wrong kind or form
QString tooShort(const QString& label, int min);  // fewer characters than allowed
QString tooLong(const QString& label, int max);

inline QString unknownRoute() {
  return QStringLiteral("المسار المطلوب غير موجود.");
}
inline QString wrongMethod() {
  return QStringLiteral("طريقة الطلب غير مدعومة لهذا المسار.");
}
inline QString badBody() {
  return QStringLiteral("صيغة محتوى الطلب غير صالحة.");
}
inline QString bodyTooLarge() {
  return QStringLiteral("حجم الطلب أكبر من المسموح.");
}
inline QString lengthRequired() {
  return QStringLiteral("يجب أن يحدد الطلب طول محتواه.");
}
inline QString notSignedIn() {
  return QStringLiteral("انتهت جلستك أو لم تسجّل الدخول. سجّل الدخول من جديد.");
}
inline QString wrongSessionKind() {
  return QStringLiteral("هذه الجلسة لا تسمح بهذا الطلب.");
}
inline QString forbidden() {
  return QStringLiteral("لا تملك صلاحية لهذا الإجراء.");
}
inline QString operatorOnly() {
  return QStringLiteral("هذا الإجراء متاح لمدير المنصة فقط.");
}
inline QString workshopOnly() {
  return QStringLiteral("هذا الإجراء خاص بحسابات الورش.");
}
inline QString managerOnly() {
  return QStringLiteral("هذا الإجراء متاح لمدير الورشة فقط.");
}
inline QString subscriptionExpired() {
  return QStringLiteral("انتهى اشتراك الورشة. يمكنك الاطلاع على بياناتك فقط حتى يجدد مدير المنصة الاشتراك.");
}
inline QString tooManyAttempts() {
  return QStringLiteral("محاولات كثيرة. انتظر قليلاً ثم أعد المحاولة.");
}
inline QString conflict() {
  return QStringLiteral("تتعارض هذه البيانات مع سجل موجود.");
}
inline QString concurrentChange() {
  return QStringLiteral("تعذّر حفظ التغيير بسبب تعديل متزامن على البيانات نفسها. أعد المحاولة.");
}
inline QString serverError() {
  return QStringLiteral("حدث خطأ غير متوقع في الخادم. حاول مرة أخرى.");
}
inline QString serverBusy() {
  return QStringLiteral("الخادم مشغول حالياً. حاول مرة أخرى بعد لحظات.");
}
inline QString badCredentials() {
  return QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيح.");
}

}  // namespace kivo::service::messages
