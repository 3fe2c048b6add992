// Screens against the real kivo-service: a fresh workshop on the engine of the run, the client container
// wired like the application's with a recording PlatformServices, and sign-in by job.
#pragma once

#include <gtest/gtest.h>

#include "core/auth/job_access.h"
#include "core/components/snack_message.h"
#include "core/utils/app_formatters.h"
#include "entity_test_support.h"
#include "service_fixture.h"

namespace kivo::test {

class ScreenServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepareUi();
    AppFormatters::setActiveCurrency(QStringLiteral("syp"));
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(service_.start()) << service_.error().toStdString();
    workshop_ = service_.createWorkshop(QStringLiteral("lists"));
    pages_.start(QString::fromStdString(service_.process().baseUrl()));
  }
  void TearDown() override { flushDeferredDeletes(); }

  // Signs the client in as the workshop's user of `job`.
  bool signIn(const QString& job) {
    const StaffAccount a = workshop_.staff.at(job);
    return await(pages_.client.container().read(authProvider)->login(a.username, a.password, workshop_.slug));
  }
  // A token of the manager, for arranging data behind the screen's back.
  QString managerToken() { return service_.signIn(workshop_, JobAccess::manager()); }
  ProviderContainer& container() { return pages_.client.container(); }
  QStringList snacksOf(const QWidget* page) const {
    QStringList out;
    for (auto* s : page->findChildren<SnackMessage*>()) out.append(s->text());
    return out;
  }

  ServiceFixture service_;
  SeededWorkshop workshop_;
  PageFixture pages_;
};

}  // namespace kivo::test
