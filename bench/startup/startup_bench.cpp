// startup_bench: how long the program takes from process start to its first useful frame, and how much
// memory it holds then, next to a bare Qt Widgets window started the same way.
//
//   startup_bench [--rounds N]      (off screen: QT_QPA_PLATFORM=offscreen; ./kivo bench sets it)
//
// Each round starts two fresh child processes of this program, alternating which goes first: one loads
// data/app.so beside it as KivoAuto does and waits for the sign-in page ("/login") to be painted — or
// for the splash page when no sign-in screen takes it further — and one shows a plain window with a
// label. A child prints the monotonic time at which its frame was painted — a window not yet exposed
// paints nothing, so then the frame its first expose paints counts — and its resident memory; the
// parent measures from just before it started the child. Each child gets an empty configuration folder,
// so no stored session is restored. Medians over the rounds are printed, with the machine's load.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include "module_loader.h"

namespace {

qint64 monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

struct Frame {
  qint64 ns = 0;
  qint64 rssKb = 0;
};

Frame frameNow() {
  return {monotonicNs(), residentKb()};
}

// Paints the window and hands `done` the moment its frame is on the backing store. A window the platform
// has not exposed yet paints nothing when asked (repaint() returns at once): its first frame is the one
// its first expose paints, so that one is awaited and timed.
class FramePainted : public QObject {
 public:
  FramePainted(QWidget& window, std::function<void(const Frame&)> done)
      : QObject(&window), window_(window), done_(std::move(done)) {
    QWindow* handle = window.windowHandle();
    if (handle != nullptr && handle->isExposed()) {
      window.repaint();
      done_(frameNow());
      return;
    }
    window.winId();  // makes the native window, so that its expose can be watched
    window.windowHandle()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || !window_.windowHandle()->isExposed()) return false;
    watched->removeEventFilter(this);
    watched->event(event);  // the window paints its frame here
    done_(frameNow());
    return true;
  }

 private:
  QWidget& window_;
  std::function<void(const Frame&)> done_;
};

// Prints the frame for the parent and ends the child.
void report(const Frame& frame, const QString& page) {
  std::printf("%lld %lld %s\n", static_cast<long long>(frame.ns), static_cast<long long>(frame.rssKb),
              qPrintable(page));
  std::fflush(stdout);
  QCoreApplication::exit(0);
}

int childModule(QApplication& app) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("Kivo Auto"));
  window.resize(1280, 720);
  kivo::runner::ModuleLoader loader(kivo::runner::moduleFilePath(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"))));
  if (!loader.load()) {
    std::fprintf(stderr, "startup_bench: %s\n", qPrintable(loader.errorString()));
    return 1;
  }
  kivo::ModuleHost host;
  host.window = &window;
  std::optional<Frame> first;  // the first page's frame (the splash)
  QElapsedTimer sinceFirst;
  host.firstFrameReady = [&] {
    window.show();
    new FramePainted(window, [&](const Frame& frame) {
      first = frame;
      sinceFirst.start();
    });
  };
  if (!loader.start(&host)) return 1;
  // The router publishes its location on the window. The sign-in page is the goal; when nothing moves
  // on from the first page (no sign-in screen yet), that page's frame is what is reported.
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!first) return;
    const QString location = window.property("kivoLocation").toString();
    if (location == u"/login") {
      poll.stop();
      new FramePainted(window, [](const Frame& frame) { report(frame, QStringLiteral("sign-in")); });
    } else if (sinceFirst.elapsed() > 3000) {
      poll.stop();
      report(*first, location.mid(1));
    }
  });
  poll.start();
  return app.exec();
}

int childBare(QApplication& app) {
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Kivo Auto"), &window));
  window.show();
  new FramePainted(window, [](const Frame& frame) { report(frame, QStringLiteral("bare")); });
  return app.exec();
}

struct Sample {
  double ms = 0;
  qint64 rssKb = 0;
  QString page;
};

std::optional<Sample> runChild(const QString& mode) {
  QTemporaryDir config;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
  if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.path());  // private (0700), as Qt wants it
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const qint64 started = monotonicNs();
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
  if (!child.waitForFinished(30000) || child.exitCode() != 0) return std::nullopt;
  const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
  if (fields.size() < 3) return std::nullopt;
  return Sample{double(fields[0].toLongLong() - started) / 1e6, fields[1].toLongLong(),
                QString::fromUtf8(fields[2])};
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T{} : v[v.size() / 2];
}

double loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (qstrcmp(argv[i], "--child") == 0) {
      QApplication app(argc, argv);
      return qstrcmp(argv[i + 1], "module") == 0 ? childModule(app) : childBare(app);
    }
  }
  QCoreApplication app(argc, argv);
  int rounds = 10;
  const QStringList args = QCoreApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
  if (at >= 0 && at + 1 < args.size()) rounds = std::max(1, args.at(at + 1).toInt());

  std::vector<double> moduleMs, bareMs;
  std::vector<qint64> moduleKb, bareKb;
  QString page;
  for (int r = 0; r < rounds; ++r) {
    const QStringList order = r % 2 == 0 ? QStringList{QStringLiteral("module"), QStringLiteral("bare")}
                                         : QStringList{QStringLiteral("bare"), QStringLiteral("module")};
    for (const QString& mode : order) {
      const std::optional<Sample> s = runChild(mode);
      if (!s) {
        std::fprintf(stderr, "startup_bench: the %s child failed\n", qPrintable(mode));
        return 1;
      }
      if (mode == u"module") {
        moduleMs.push_back(s->ms);
        moduleKb.push_back(s->rssKb);
        page = s->page;
      } else {
        bareMs.push_back(s->ms);
        bareKb.push_back(s->rssKb);
      }
    }
  }
  std::printf("startup_bench: %d rounds, load average %.2f\n", rounds, loadAverage());
  std::printf("  %-28s %10s %12s\n", "", "first frame", "resident");
  std::printf("  %-28s %8.1f ms %9lld KiB\n", qPrintable(QStringLiteral("Kivo Auto (") + page + u')'),
              median(moduleMs), static_cast<long long>(median(moduleKb)));
  std::printf("  %-28s %8.1f ms %9lld KiB\n", "bare Qt Widgets window", median(bareMs),
              static_cast<long long>(median(bareKb)));
  // The ratio of each round's pair, whose two children ran back to back under the same load.
  std::vector<double> ratios;
  for (size_t i = 0; i < moduleMs.size(); ++i) ratios.push_back(moduleMs[i] / bareMs[i]);
  std::printf("  time ratio (median of the rounds' pairs): %.2f\n", median(ratios));
  return 0;
}
