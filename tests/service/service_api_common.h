// Shared by the service API tests: the job words, starting the service for a test, and what every
// failure reply must look like.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include "domain/job_access.h"
#include "service_fixture.h"

namespace kivo::test::api {

using kivo::service::jobs::kAccountant;
using kivo::service::jobs::kEmployee;
using kivo::service::jobs::kManager;
using kivo::service::jobs::kTechnician;

#define START_SERVICE(fixture) \
  KIVO_REQUIRE_ENGINE();       \
  ASSERT_TRUE((fixture).start()) << (fixture).error().toStdString()

// A failure reply: the envelope with success false and an Arabic message, nothing of a library.
inline void expectFailure(const ApiReply& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_FALSE(r.success()) << r.body;
  EXPECT_TRUE(r.envelope.contains(QStringLiteral("data"))) << r.body;
  EXPECT_TRUE(kivo::test::hasArabic(r.message())) << r.body;
  static const QRegularExpression latinWords(QStringLiteral("[A-Za-z]{4,}"));
  EXPECT_FALSE(latinWords.match(r.message()).hasMatch()) << r.body;
}

inline qint64 nowSeconds() {
  return QDateTime::currentSecsSinceEpoch();
}

inline QJsonObject credentials(const QString& username, const QString& password, const QString& slug = {}) {
  QJsonObject o{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
  if (!slug.isEmpty()) o.insert(QStringLiteral("workshop_slug"), slug);
  return o;
}

}  // namespace kivo::test::api
