// The browser verification page: GET /login/verify/{ticket} shows it, POST confirms. It is the only
// page the service serves; the address comes from the 428 reply of /login.
#include <QRegularExpression>
#include <QUrlQuery>

#include "core/crypto.h"
#include "domain/verification.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Sent on every page reply: the policy allows only inline styles and form posts back to this site,
// and forbids framing and referrers.
const HeaderList kPageHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri "
     "'none'"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

// The ticket must be exactly 32 lowercase hex characters; anything else, uppercase included, is
// refused before any database lookup.
bool wellFormedTicket(const QString& ticket) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
  return hex.match(ticket).hasMatch();
}

// Only fixed texts and hex values go into the page, so nothing needs escaping.
std::string page(const QString& title, const QString& text, const QString& form) {
  // %1 fills both the title element and the heading.
  const QString html =
      QStringLiteral(
          "<!doctype html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Kivo Auto — "
          "%1</title>"
          "<style>body{font-family:system-ui,'Noto Sans "
          "Arabic',Tahoma,sans-serif;background:#eef3fb;margin:0;"
          "display:flex;min-height:100vh;align-items:center;justify-content:center;color:#101d33}"
          ".card{background:#fff;border-radius:16px;box-shadow:0 8px 30px "
          "rgba(16,29,51,.12);padding:32px;max-width:440px;"
          "margin:16px}h1{font-size:22px;margin:0 0 12px}p{line-height:1.8;margin:0 0 20px;color:#334155}"
          "button{background:#2563eb;color:#fff;border:0;border-radius:10px;padding:12px 20px;font-size:16px;"
          "cursor:pointer;width:100%}.brand{font-weight:700;color:#2563eb;margin-bottom:16px}</style></head>"
          "<body><main class=\"card\"><div class=\"brand\">Kivo "
          "Auto</div><h1>%1</h1><p>%2</p>%3</main></body></html>")
          .arg(title, text, form);
  // Converted to UTF-8 bytes, matching the page's declared charset.
  return html.toStdString();
}

// Unknown, malformed and expired links all get this same 404 page.
Reply invalidPage() {
  Reply r = Reply::page(
      404, page(QStringLiteral("رابط غير صالح"),
                QStringLiteral("رابط التحقق غير صالح أو انتهت صلاحيته. عد إلى التطبيق وأعد تسجيل الدخول."),
                QString()));
  r.headers = kPageHeaders;
  return r;
}

Reply verifiedPage() {
  Reply r = Reply::page(
      200,
      page(QStringLiteral("تم التحقق"),
           QStringLiteral("تم التحقق بنجاح. عد إلى تطبيق Kivo Auto واضغط «تابع تسجيل الدخول»."), QString()));
  r.headers = kPageHeaders;
  return r;
}

Reply getPage(RequestContext& ctx) {
  const QString ticket = ctx.param(QStringLiteral("ticket"));
  if (!wellFormedTicket(ticket)) return invalidPage();
  // Only Pending falls through to the form; Invalid and Verified return their pages at once.
  switch (verification::pageState(ctx.db, ticket)) {
    case verification::PageState::Invalid:
      return invalidPage();
    case verification::PageState::Verified:
      return verifiedPage();
    case verification::PageState::Pending:
      break;
  }
  // The hidden form_token is derived from the ticket, and postPage checks it again.
  const QString form =
      QStringLiteral(
          "<form method=\"post\"><input type=\"hidden\" name=\"form_token\" value=\"%1\">"
          "<button type=\"submit\">نعم، أنا من يسجّل الدخول</button></form>"
          "<p style=\"margin-top:16px;font-size:14px\">إن لم تكن أنت، أغلق هذه الصفحة وغيّر كلمة مرورك.</p>")
          .arg(verification::formToken(ticket));
  Reply r = Reply::page(
      200, page(QStringLiteral("تحقق إضافي لحماية حسابك"),
                QStringLiteral("طُلب تسجيل الدخول إلى حسابك في Kivo Auto. إذا كنت أنت من يحاول الدخول "
                               "الآن، اضغط الزر ثم عُد إلى التطبيق."),
                form));
  r.headers = kPageHeaders;
  return r;
}

Reply postPage(RequestContext& ctx) {
  const QString ticket = ctx.param(QStringLiteral("ticket"));
  if (!wellFormedTicket(ticket)) return invalidPage();
  // A form posted from another site is refused: the browser says where it came from.
  const QString origin = ctx.header("Origin");
  const QString fetchSite = ctx.header("Sec-Fetch-Site");
  // The body is read as a URL-encoded form from the raw bytes.
  const QUrlQuery form(QString::fromUtf8(ctx.rawBody.data(), static_cast<qsizetype>(ctx.rawBody.size())));
  const QByteArray token = form.queryItemValue(QStringLiteral("form_token")).toLatin1();
  // A missing Origin is allowed, but one that is sent must equal the public origin; a missing
  // Sec-Fetch-Site also passes, and only "cross-site" is refused.
  const bool sameOrigin =
      (origin.isEmpty() || origin == ctx.request.publicOrigin) && fetchSite != QLatin1String("cross-site");
  // The token is compared in constant time, and a mismatch gets a 403 page.
  if (!sameOrigin || !crypto::equalConstantTime(token, verification::formToken(ticket).toLatin1())) {
    Reply r = Reply::page(
        403, page(QStringLiteral("تعذر التحقق"),
                  QStringLiteral("تعذر تأكيد الطلب من هذه الصفحة. افتح رابط التحقق من التطبيق مرة أخرى."),
                  QString()));
    r.headers = kPageHeaders;
    return r;
  }
  // A ticket already verified gets the success page again without confirming it a second time, so
  // a repeated submission still succeeds.
  if (verification::pageState(ctx.db, ticket) == verification::PageState::Verified) return verifiedPage();
  // A failed confirmation shows the invalid-link page.
  if (!verification::confirm(ctx.db, ticket)) return invalidPage();
  return verifiedPage();
}

}  // namespace

void registerVerificationRoutes(Router& router) {
  router.add({Method::Get, QStringLiteral("/login/verify/{ticket}"), Access::open(), getPage});
  // The page is open to anyone; the POST is registered with Transaction::Auto.
  router.add({Method::Post, QStringLiteral("/login/verify/{ticket}"), Access::open(), postPage,
              Transaction::Auto, true});
}

}  // namespace kivo::service
