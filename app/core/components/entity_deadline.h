// withTimeLimit: awaits a task for at most `limit`. When the limit passes first, the caller gets an
// ApiException with timeLimitMessage() and the task runs on to its end unobserved (it must guard its own
// state, as controllers do with their alive token). A failure of the task reaches the caller unchanged.
#pragma once

#include <qcoro/qcorotask.h>

#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "core/network/api_exception.h"
#include "core/state/completion.h"

namespace kivo {

inline QString timeLimitMessage() {
  return QStringLiteral(u"انتهت مهلة الانتظار");
}

namespace detail {

template <typename T>
struct TimeLimitRace {
  std::shared_ptr<Completion<bool>> done = Completion<bool>::create();  // true: the task finished
  std::optional<T> value;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> runRace(QCoro::Task<T> task, std::shared_ptr<TimeLimitRace<T>> race) {
  try {
    race->value = co_await std::move(task);
  } catch (...) {
    race->error = std::current_exception();
  }
  race->done->complete(true);
}

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto race = std::make_shared<detail::TimeLimitRace<T>>();
  QTimer::singleShot(limit, [race] { race->done->complete(false); });
  QCoro::Task<void> runner = detail::runRace(std::move(task), race);
  const std::shared_ptr<Completion<bool>> done = race->done;
  const bool finished = co_await *done;
  if (!finished) throw ApiException(timeLimitMessage());
  if (race->error) std::rethrow_exception(race->error);
  co_return T(*race->value);
}

}  // namespace kivo
