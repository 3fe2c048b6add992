/*
 * Holds a flat JSON object of string and boolean preferences in memory and persists the whole
 * object to one owner-only file. Loading, which creates the folder, removes old temporaries and
 * sets aside an unparsable file, runs on a pool thread in open() or inline in openBlocking(). Each
 * change updates the memory copy at once and gets a number. A one-thread writer saves snapshots
 * one after another, and each finished write completes every waiter numbered up to its snapshot.
 */
#include "core/storage/preferences_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kivo {

namespace {

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// After a rename the new name is durable only once the folder itself is flushed.
void syncDirectory(const QString& dir) {
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  Q_UNUSED(dir);
#endif
}

// A process killed while writing leaves its temporary file ("<name>.XXXXXX") behind; old ones are removed.
void removeStaleTemporaries(const QFileInfo& store) {
  // Matches only "<store name>." followed by six letters or digits, e.g.
  // "preferences.json.a1B2c3"; escaping keeps the dots in the store name literal.
  const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(store.fileName()) +
                                   QStringLiteral("\\.[A-Za-z0-9]{6}$"));
  // A temporary younger than a minute may belong to a write still under way, so it is left alone.
  const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
  const QDir dir = store.absoluteDir();
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
    if (pattern.match(f.fileName()).hasMatch() && f.lastModified().toUTC() < cutoff) {
      QFile::remove(f.absoluteFilePath());
    }
  }
}

// Values of any other JSON type are dropped, matching the two types the getters can return.
QJsonObject keepTextsAndBooleans(const QJsonObject& raw) {
  QJsonObject out;
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    if (it.value().isString() || it.value().isBool()) out.insert(it.key(), it.value());
  }
  return out;
}

}  // namespace

QString PreferencesStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/kivo-auto/preferences.json");
}

QJsonObject PreferencesStore::load(const QString& path) {
  const QFileInfo info(path);
  const QString dir = info.absolutePath();
  if (!QDir(dir).exists()) {
    if (!QDir().mkpath(dir))
      throw PreferencesError("cannot create the preferences folder " + dir.toStdString());
    QFile::setPermissions(dir, kOwnerOnlyDir);
  }
  removeStaleTemporaries(info);

  QFile file(path);
  // A missing file is not an error: the store starts empty.
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw PreferencesError("cannot read the preferences file " + path.toStdString() + ": " +
                           file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  file.close();
  // A store written by an older build may be readable by others; it holds the session token.
  if (file.permissions() != kOwnerOnlyFile) QFile::setPermissions(path, kOwnerOnlyFile);

  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    // Only a hand-edited or foreign file gets here; keep it for inspection and start afresh.
    const QString aside = path + QStringLiteral(".damaged");
    // An earlier damaged copy is replaced by the newer one.
    QFile::remove(aside);
    QFile::rename(path, aside);
    return {};
  }
  return keepTextsAndBooleans(doc.object());
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString path) {
  struct Loaded {
    QJsonObject values;
    std::optional<std::string> error;
  };
  auto done = Completion<std::shared_ptr<Loaded>>::create();
  // The exception is carried back as text; the queued call to the application object makes the
  // coroutine resume on the main thread.
  QThreadPool::globalInstance()->start([path, done] {
    auto loaded = std::make_shared<Loaded>();
    try {
      loaded->values = load(path);
    } catch (const PreferencesError& e) {
      loaded->error = e.what();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, loaded] { done->complete(loaded); }, Qt::QueuedConnection);
  });
  const std::shared_ptr<Loaded> loaded = co_await *done;
  if (loaded->error) throw PreferencesError(*loaded->error);
  co_return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, loaded->values));
}

std::shared_ptr<PreferencesStore> PreferencesStore::openBlocking(const QString& path) {
  return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, load(path)));
}

PreferencesStore::PreferencesStore(QString path, QJsonObject values)
    : path_(std::move(path)), values_(std::move(values)) {
  // One thread means writes reach the file in the order they were started.
  writer_.setMaxThreadCount(1);
}

PreferencesStore::~PreferencesStore() {
  // Waiters still pending are completed with false so none is left suspended.
  writer_.waitForDone();
  // The finished write's notice was addressed to this object and is dropped with it.
  for (auto& [generation, waiter] : std::exchange(waiting_, {})) waiter->complete(false);
}

std::optional<QString> PreferencesStore::string(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<bool> PreferencesStore::boolean(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

QCoro::Task<bool> PreferencesStore::setString(const QString& key, const QString& value) {
  return write({PreferenceWrite{key, value}});
}

QCoro::Task<bool> PreferencesStore::setBool(const QString& key, bool value) {
  return write({PreferenceWrite{key, value}});
}

QCoro::Task<bool> PreferencesStore::remove(const QString& key) {
  return write({PreferenceWrite{key, std::monostate{}}});
}

// All changes of one call enter the memory copy together and share one number, so they land in the
// same snapshot.
QCoro::Task<bool> PreferencesStore::write(std::vector<PreferenceWrite> changes) {
  for (const PreferenceWrite& c : changes) {
    if (const auto* text = std::get_if<QString>(&c.value)) {
      values_.insert(c.key, *text);
    } else if (const auto* flag = std::get_if<bool>(&c.value)) {
      values_.insert(c.key, *flag);
    } else {
      values_.remove(c.key);
    }
  }
  auto waiter = Completion<bool>::create();
  waiting_.emplace(++requested_, waiter);
  // While a write is running, the change is only recorded; writeFinished() starts the next
  // snapshot, which includes it.
  if (!writing_) startWrite();
  // Nothing of `this` is touched after the wait: the store may be gone by then.
  co_return co_await *waiter;
}

void PreferencesStore::startWrite() {
  writing_ = true;
  // The snapshot holds every change numbered up to requested_, so generation names the newest
  // change it covers.
  const quint64 generation = requested_;
  const QByteArray contents = QJsonDocument(values_).toJson(QJsonDocument::Compact);
  writer_.start([this, path = path_, contents, generation] {
    const bool ok = persist(path, contents);
    // The destructor waits for this task, so `this` is valid here; the notice is dropped if it goes.
    QMetaObject::invokeMethod(
        this, [this, generation, ok] { writeFinished(generation, ok); }, Qt::QueuedConnection);
  });
}

void PreferencesStore::writeFinished(quint64 generation, bool ok) {
  writing_ = false;
  std::vector<std::shared_ptr<Completion<bool>>> done;
  // Example: waiters 1 and 2 queue while snapshot 1 is written. When it finishes, only waiter 1
  // completes; requested_ 2 exceeds 1, so snapshot 2 starts and later completes waiter 2.
  while (!waiting_.empty() && waiting_.begin()->first <= generation) {
    done.push_back(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
  // The next write starts before waiters resume, so a waiter that writes again finds writing_ set
  // and only queues.
  if (requested_ > generation) startWrite();
  for (const auto& waiter : done) waiter->complete(ok);
}

bool PreferencesStore::persist(const QString& path, const QByteArray& contents) {
  // QSaveFile writes to a temporary and replaces the store only on commit, so a failed write
  // leaves the old file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Before the first byte: the temporary file becomes the store and holds the token.
  file.setPermissions(kOwnerOnlyFile);
  if (file.write(contents) != contents.size() || !file.flush()) {
    file.cancelWriting();
    return false;
  }
#ifdef Q_OS_UNIX
  // flush() only hands the bytes to the system; fsync puts them on disk before the rename makes
  // them the store.
  if (::fsync(file.handle()) != 0) {
    file.cancelWriting();
    return false;
  }
#endif
  if (!file.commit()) return false;
  syncDirectory(QFileInfo(path).absolutePath());
  return true;
}

}  // namespace kivo
