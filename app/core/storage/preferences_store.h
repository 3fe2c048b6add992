// PreferencesStore: the client's small persistent key–value store (texts and booleans), one JSON file in
// the user's configuration folder. It holds the session token, so the file and its folder are readable by
// the user alone (0600 / 0700 on Unix).
//
// Reads come from an in-memory copy and never wait. A write changes that copy at once and returns a task
// that completes (true) once the new contents are on disk, or false when they could not be written; the
// copy keeps the change either way. Writes are persisted in order on a worker thread, several quick writes
// sharing one file write. Each file write goes to a temporary file that is flushed to disk and then
// renamed over the store, so a crash or a kill at any moment leaves either the old or the new contents.
//
// Lives on the thread that opened it (the UI thread); not thread-safe. Destroying the store waits for the
// file write in progress; writes still waiting then complete with false.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/state/completion.h"

namespace kivo {

// The store cannot be opened (its folder cannot be created or its file cannot be read).
class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One key to set to a text or a boolean, or to remove (std::monostate).
struct PreferenceWrite {
  QString key;
  std::variant<std::monostate, QString, bool> value;
};

class PreferencesStore : public QObject {
  Q_OBJECT

 public:
  // <user configuration folder>/kivo-auto/preferences.json
  static QString defaultPath();

  // Opens the store at `path`, creating its folder when missing; the file is read on a worker thread.
  // A missing file gives an empty store; a file that is not a JSON object is kept beside it as
  // "<path>.damaged" and the store starts empty. Throws PreferencesError when it cannot be opened.
  static QCoro::Task<std::shared_ptr<PreferencesStore>> open(QString path);
  // The same, reading on the calling thread.
  static std::shared_ptr<PreferencesStore> openBlocking(const QString& path);

  ~PreferencesStore() override;

  QString path() const { return path_; }

  // The text under `key`, or nothing when it is absent or not a text.
  std::optional<QString> string(const QString& key) const;
  // The boolean under `key`, or nothing when it is absent or not a boolean.
  std::optional<bool> boolean(const QString& key) const;
  bool contains(const QString& key) const { return values_.contains(key); }

  QCoro::Task<bool> setString(const QString& key, const QString& value);
  QCoro::Task<bool> setBool(const QString& key, bool value);
  QCoro::Task<bool> remove(const QString& key);
  // Several changes, applied together to the copy and persisted in one file write.
  QCoro::Task<bool> write(std::vector<PreferenceWrite> changes);

 private:
  PreferencesStore(QString path, QJsonObject values);
  static QJsonObject load(const QString& path);  // throws PreferencesError
  static bool persist(const QString& path, const QByteArray& contents);
  void startWrite();
  void writeFinished(quint64 generation, bool ok);

  QString path_;
  QJsonObject values_;
  QThreadPool writer_;
  quint64 requested_ = 0;  // generation of the newest change
  bool writing_ = false;
  std::multimap<quint64, std::shared_ptr<Completion<bool>>> waiting_;
};

}  // namespace kivo
