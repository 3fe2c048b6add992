// Export of a 1,000-row list to PDF, as the list page's "طباعة PDF" button does it: every row of the
// filtered list goes into one table document (measuring, paging, painting, font embedding and the
// ToUnicode rewrite included). Runs on the offscreen platform unless another one is chosen.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QGuiApplication>

#include "core/pdf/pdf_studio.h"
#include "core/pdf/pdf_text_map.h"

namespace {

using namespace Qt::StringLiterals;

const QStringList kHeaders{u"الاسم"_s, u"الهاتف"_s, u"العنوان"_s, u"الرصيد"_s, u"السيارات"_s, u"#"_s};

QList<QStringList> rows(int count) {
  QList<QStringList> out;
  out.reserve(count);
  for (int i = 1; i <= count; ++i) {
    out.append({u"محمد عبد الله الأحمد "_s + QString::number(i), u"09441"_s + QString::number(10000 + i),
                i % 7 == 0 ? u"دمشق - المزة - شارع الجلاء بجانب الصيدلية المركزية، البناء الثالث"_s
                           : u"دمشق - المزة"_s,
                QString::number(i * 125) + u".50 $"_s, QString::number(i % 4), QString::number(i)});
  }
  return out;
}

void BM_ListExport(benchmark::State& state) {
  const QList<QStringList> data = rows(int(state.range(0)));
  int pages = 0;
  qsizetype bytes = 0;
  for (auto _ : state) {
    const kivo::PdfDocument doc = kivo::PdfStudio::tableDocument(kHeaders, data, u"العملاء"_s,
                                                                 u"ورشة النور للصيانة"_s, QDate(2024, 5, 1));
    pages = doc.pageCount;
    bytes = doc.bytes.size();
    benchmark::DoNotOptimize(doc.bytes.data());
  }
  state.counters["pages"] = pages;
  state.counters["kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_ListExport)->Arg(1000)->Unit(benchmark::kMillisecond);

// The rewrite of the text maps alone, on the bytes of the 1,000-row document.
void BM_RepairToUnicode(benchmark::State& state) {
  const QByteArray pdf =
      kivo::PdfStudio::tableDocument(kHeaders, rows(1000), u"العملاء"_s, u"-"_s, QDate(2024, 5, 1)).bytes;
  for (auto _ : state) benchmark::DoNotOptimize(kivo::PdfTextMap::repairToUnicode(pdf).size());
}
BENCHMARK(BM_RepairToUnicode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
