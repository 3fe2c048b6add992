#include "core/theme/app_fonts.h"

#include <QFontDatabase>
#include <QMutex>
#include <QResource>

namespace kivo {
namespace {

constexpr const char* kFontFiles[] = {":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf",
                                      ":/fonts/NotoSans-Regular.ttf", ":/fonts/NotoSans-Bold.ttf"};

}  // namespace

bool AppFonts::ensureLoaded() {
  static QMutex mutex;
  static int loaded = -1;  // -1 not tried, 0 failed, 1 loaded
  QMutexLocker lock(&mutex);
  if (loaded < 0) {
    loaded = 1;
    for (const char* file : kFontFiles) {
      // The fonts are stored uncompressed in the module, which stays loaded for the whole run: the font
      // database reads them where they lie instead of from a copy, and only the tables it needs.
      const QResource resource(QString::fromLatin1(file));
      const QByteArray data =
          resource.compressionAlgorithm() == QResource::NoCompression
              ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
              : resource.uncompressedData();
      if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) loaded = 0;
    }
  }
  return loaded == 1;
}

QStringList AppFonts::families() {
  return {QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans"),
          QStringLiteral("Noto Color Emoji")};
}

QFont AppFonts::font(int pixelSize, bool bold) {
  ensureLoaded();
  QFont f;
  f.setFamilies(families());
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QString AppFonts::arabicRegularPath() {
  return QStringLiteral(":/fonts/NotoSansArabic-Regular.ttf");
}
QString AppFonts::arabicBoldPath() {
  return QStringLiteral(":/fonts/NotoSansArabic-Bold.ttf");
}

}  // namespace kivo
