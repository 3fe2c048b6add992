// What the payroll tests over HTTP share: reading reply fields that may come as numbers or numeric texts,
// building paths, and sending requests from threads released together.
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

// Failure messages show texts as text (found by the printer through QString's namespace).
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace kivo::test::payroll {

inline std::string path(const char* prefix, qint64 id, const char* suffix = "") {
  return std::string(prefix) + std::to_string(id) + suffix;
}

inline QString text(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toVariant().toString();
}

// Ids and versions may come as numbers or numeric texts.
inline qint64 integer(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toVariant().toLongLong();
}

// Runs `work(i)` on `n` threads released together and returns the replies by thread.
inline std::vector<ApiReply> together(int n, const std::function<ApiReply(int)>& work) {
  std::vector<ApiReply> replies(static_cast<std::size_t>(n));
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[static_cast<std::size_t>(i)] = work(i);
    });
  }
  for (auto& t : threads) t.join();
  return replies;
}

}  // namespace kivo::test::payroll
