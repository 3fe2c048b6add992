/*
 * Builds the three PdfStudio documents from small block builders that all follow one pattern. Each
 * builder measures its TextBoxes against the composer's device when it is called, sums a fixed
 * height, and returns a Block or Card whose paint lambda captures copies of those boxes and draws
 * them only when finish() paints the pages. A document creates its PdfComposer, sets the header
 * (list export and report only) and the footer before any body block, adds blocks and tables in
 * reading order, then calls finish(). Titles go through addTitled, which uses keepSpace so a
 * section title is never left alone at the bottom of a page.
 */
#include "core/pdf/pdf_studio.h"

#include <QJsonArray>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/pdf/pdf_layout.h"
#include "core/pdf/pdf_table.h"
#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"

namespace kivo {

using namespace Qt::StringLiterals;
using namespace pdf;

namespace {

// Widths measured for one line and the ones the layout finds differ in the last fraction of a point.
constexpr qreal kSlack = 1;

// The fallback is chosen on the trimmed text, but a usable name is returned as given, untrimmed.
QString workshopTitle(const QString& workshop) {
  const QString trimmed = workshop.trimmed();
  return trimmed.isEmpty() || trimmed == u"-"_s ? u"مركز صيانة السيارات"_s : workshop;
}

// save/restore keeps this brush and pen from leaking into whatever paints next. A stroked border
// is inset by half its width so the whole stroke stays inside `rect`; with a width of 1, the
// rectangle shrinks by 0.5 on each side. With no border width, no pen is set and `border` is
// ignored.
void paintBox(QPainter& painter, const QRectF& rect, Rgb fill, qreal radius, Rgb border = kPaper,
              qreal borderWidth = 0) {
  painter.save();
  painter.setBrush(color(fill));
  if (borderWidth > 0) {
    painter.setPen(QPen(color(border), borderWidth));
    const qreal inset = borderWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
  } else {
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect, radius, radius);
  }
  painter.restore();
}

// The brand mark beside the workshop's name: an upright bar in the primary colour.
void paintBrandMark(QPainter& painter, const QRectF& rect) {
  paintBox(painter, rect, kPrimary, 4);
}

// Height is the row plus 10 above the rule, the 2.4 rule and 14 below it; those 14 are not painted
// and act as the gap before the body. The row is the taller of the name-and-caption stack and the
// 38-point mark, and whichever is shorter is centred in it. The text width leaves out the mark and
// its gap, so text drawn from the left edge ends 10 points before the mark at the right edge.
Block brandHeader(PdfComposer& doc, const QString& workshop, const QString& title) {
  constexpr qreal kMarkWidth = 8, kMarkHeight = 38, kGap = 10, kRule = 2.4, kAbove = 10, kBelow = 14;
  const qreal width = doc.contentWidth();
  const qreal textWidth = width - kMarkWidth - kGap;
  const TextBox name(workshopTitle(workshop), {16, true, kNavy}, textWidth, doc.device());
  const TextBox caption(title, {11, false, kMuted}, textWidth, doc.device());
  const qreal textHeight = name.height() + caption.height();
  const qreal row = std::max(textHeight, kMarkHeight);
  return {row + kAbove + kRule + kBelow, [=](QPainter& painter, QPointF at) {
            const qreal top = at.y() + (row - textHeight) / 2;
            name.draw(painter, QPointF(at.x(), top));
            caption.draw(painter, QPointF(at.x(), top + name.height()));
            paintBrandMark(painter, QRectF(at.x() + width - kMarkWidth, at.y() + (row - kMarkHeight) / 2,
                                           kMarkWidth, kMarkHeight));
            painter.fillRect(QRectF(at.x(), at.y() + row + kAbove, width, kRule), color(kPrimary));
          }};
}

// Footer height is 1 + 8 + lineHeight(8). The page text is built inside the lambda because the
// page count is only known when finish() paints. The width and device are captured by value so the
// lambda does not depend on `doc` at that point.
void useBrandFooter(PdfComposer& doc) {
  constexpr qreal kRule = 1, kGap = 8, kSize = 8;
  const qreal width = doc.contentWidth();
  QPaintDevice* device = doc.device();
  doc.setFooter(kRule + kGap + lineHeight(kSize),
                [width, device](QPainter& painter, QPointF at, int page, int count) {
                  painter.fillRect(QRectF(at.x(), at.y(), width, kRule), color(kLine));
                  const QString text = u"صفحة "_s + QString::number(page) + u" من "_s +
                                       QString::number(count) + u"  -  نظام إدارة مركز الصيانة"_s;
                  TextBox(text, {kSize, false, kMuted, Qt::AlignHCenter}, width, device)
                      .draw(painter, QPointF(at.x(), at.y() + kRule + kGap));
                });
}

// The label is narrowed by the 3-point border strip at the right edge and by padding on both
// sides. Because it is drawn from the left padding, it ends one padding short of the strip.
Block sectionTitle(PdfComposer& doc, const QString& text) {
  constexpr qreal kBorder = 3, kPadX = 10, kPadY = 8;
  const qreal width = doc.contentWidth();
  const TextBox label(text, {12, true, kNavy}, width - kBorder - 2 * kPadX, doc.device());
  const qreal height = label.height() + 2 * kPadY;
  return {height, [=](QPainter& painter, QPointF at) {
            painter.fillRect(QRectF(at.x(), at.y(), width, height), color(kSoftBlue));
            painter.fillRect(QRectF(at.x() + width - kBorder, at.y(), kBorder, height), color(kPrimary));
            label.draw(painter, QPointF(at.x() + kPadX, at.y() + kPadY));
          }};
}

// Caption/value pairs in equal cells, left to right in the order given.
Block chipRow(PdfComposer& doc, const QList<std::pair<QString, QString>>& pairs) {
  // Dividing by max(size, 1) keeps an empty list from dividing by zero. With two pairs, each cell
  // is (contentWidth - 24) / 2 wide, and cell 0 is the leftmost. Height is the tallest
  // caption-over-value stack plus 10 above and below.
  constexpr qreal kPadX = 12, kPadY = 10, kRadius = 10;
  const qreal width = doc.contentWidth();
  const qreal cellWidth = (width - 2 * kPadX) / std::max<qsizetype>(pairs.size(), 1);
  std::vector<std::pair<TextBox, TextBox>> cells;
  qreal tallest = 0;
  for (const auto& [caption, value] : pairs) {
    cells.emplace_back(TextBox(caption, {8, false, kMuted}, cellWidth, doc.device()),
                       TextBox(value, {11, true, kNavy}, cellWidth, doc.device()));
    tallest = std::max(tallest, cells.back().first.height() + cells.back().second.height());
  }
  const qreal height = tallest + 2 * kPadY;
  return {height, [=](QPainter& painter, QPointF at) {
            paintBox(painter, QRectF(at.x(), at.y(), width, height), kSoftBlue, kRadius, kLine, 1);
            for (size_t i = 0; i < cells.size(); ++i) {
              const QPointF cell(at.x() + kPadX + qreal(i) * cellWidth, at.y() + kPadY);
              cells[i].first.draw(painter, cell);
              cells[i].second.draw(painter, cell + QPointF(0, cells[i].first.height()));
            }
          }};
}

// Same framed box style as the chips, but on white paper. The height is one text plus 12 above and
// below.
Block emptyBox(PdfComposer& doc) {
  constexpr qreal kPad = 12, kRadius = 8;
  const qreal width = doc.contentWidth();
  const TextBox text(u"لا توجد بيانات في هذه الفترة"_s, {10, false, kMuted}, width - 2 * kPad, doc.device());
  const qreal height = text.height() + 2 * kPad;
  return {height, [=](QPainter& painter, QPointF at) {
            paintBox(painter, QRectF(at.x(), at.y(), width, height), kPaper, kRadius, kLine, 1);
            text.draw(painter, QPointF(at.x() + kPad, at.y() + kPad));
          }};
}

// A section title kept on the same page as the start of what follows it.
void addTitled(PdfComposer& doc, const QString& title, qreal gap, qreal firstHeight) {
  // The title, the gap and the first piece of what follows are reserved together. A title that
  // would fit but be followed only by a page break therefore moves to the next page with its
  // content. space() is swallowed if the heading itself opened a new page.
  Block heading = sectionTitle(doc, title);
  doc.keepSpace(heading.height + gap + firstHeight);
  doc.add(std::move(heading));
  doc.space(gap);
}

void addTitledTable(PdfComposer& doc, const QString& title, qreal gap, const QStringList& headers,
                    const QList<QStringList>& rows) {
  // The table is built before the title so that tableOpening can measure its header and first row
  // for the keepSpace. The shared_ptr keeps it alive until finish() paints the slices.
  auto table = std::make_shared<PdfTable>(headers, rows, doc.contentWidth(), doc.device());
  addTitled(doc, title, gap, doc.tableOpening(*table));
  doc.addTable(std::move(table));
}

// Only the exact text "مدفوعة" is green; any status containing "جزئ" is amber. Everything else,
// including "-" or an unknown status, falls through to red.
Rgb statusTone(const QString& status) {
  if (status == u"مدفوعة"_s) return kSuccess;
  if (status.contains(u"جزئ"_s)) return kWarn;
  return kDanger;
}

// A missing or non-array value yields an empty list, and array items that are not objects are
// dropped.
QList<QJsonObject> maps(const QJsonValue& value) {
  QList<QJsonObject> out;
  if (!value.isArray()) return out;
  for (const QJsonValue& item : value.toArray()) {
    if (item.isObject()) out.append(item.toObject());
  }
  return out;
}

// The trimmed text of a value, "-" when that is empty.
QString trimmedOrDash(const QJsonValue& value) {
  const QString text = RawValue(value).text().trimmed();
  return text.isEmpty() ? u"-"_s : text;
}

// A card with a surface that can be stretched to its neighbour's height.
struct Card {
  // paint receives the height to draw the surface at, which may be larger than `height`. The
  // content still starts from the top.
  qreal height = 0;
  std::function<void(QPainter&, QPointF, qreal)> paint;
};

// Height is 24 padding + heading + 8 + the sum of line heights + 6 between lines. With three
// entries that adds 12 of gaps. Captions sit in an 86-wide right-aligned column at the right, and
// values fill the remaining inner - 94 from the left. Each of the two is centred vertically in its
// line.
Card infoCard(PdfComposer& doc, const QString& title, const QList<std::pair<QString, QString>>& entries,
              qreal width) {
  constexpr qreal kPad = 12, kRadius = 10, kCaptionWidth = 86, kGap = 8, kTitleGap = 8, kEntryGap = 6;
  const qreal inner = width - 2 * kPad;
  const TextBox heading(title, {11, true, kNavy}, inner, doc.device());
  struct Line {
    TextBox caption, value;
    qreal height;
  };
  std::vector<Line> lines;
  qreal height = 2 * kPad + heading.height() + kTitleGap;
  for (const auto& [caption, value] : entries) {
    TextBox c(caption + u" :"_s, {9, false, kMuted, Qt::AlignRight}, kCaptionWidth, doc.device());
    TextBox v(value, {10, false, kInk, Qt::AlignLeft}, inner - kCaptionWidth - kGap, doc.device());
    const qreal lineHeight = std::max(c.height(), v.height());
    lines.push_back({c, v, lineHeight});
    height += lineHeight;
  }
  // The guard matters because lines.size() - 1 on an empty vector would wrap around as an unsigned
  // value.
  if (!lines.empty()) height += kEntryGap * qreal(lines.size() - 1);
  return {height, [=](QPainter& painter, QPointF at, qreal stretched) {
            paintBox(painter, QRectF(at.x(), at.y(), width, stretched), kPaper, kRadius, kLine, 1);
            heading.draw(painter, QPointF(at.x() + kPad, at.y() + kPad));
            qreal y = at.y() + kPad + heading.height() + kTitleGap;
            for (const Line& line : lines) {
              line.caption.draw(painter, QPointF(at.x() + width - kPad - kCaptionWidth,
                                                 y + (line.height - line.caption.height()) / 2));
              line.value.draw(painter, QPointF(at.x() + kPad, y + (line.height - line.value.height()) / 2));
              y += line.height + kEntryGap;
            }
          }};
}

// The navy block that opens the invoice: the number box at the left, the workshop at the right.
Block invoiceHeader(PdfComposer& doc, const QJsonObject& invoice, const QString& workshop) {
  // Two columns share the inner width: the white number box at the left, and the workshop texts
  // after it plus a 12-point gap. Both are centred vertically in a row as tall as the taller
  // column, inside 18 points of navy padding.
  constexpr qreal kPad = 18, kRadius = 14, kBoxPadX = 14, kBoxPadY = 10, kBoxRadius = 10, kGap = 12;
  QPaintDevice* device = doc.device();
  const qreal width = doc.contentWidth();
  const qreal inner = width - 2 * kPad;

  const QString number = u"فاتورة رقم"_s;
  const QString id = u"#"_s + AppFormatters::text(invoice.value(u"id"_s));
  const QString date = AppFormatters::pdfDate(invoice.value(u"invoice_date"_s));
  const TextStyle numberStyle{8, false, kMuted, Qt::AlignHCenter};
  const TextStyle idStyle{16, true, kNavy, Qt::AlignHCenter};
  const TextStyle dateStyle{9, false, kMuted, Qt::AlignHCenter};
  // The box is as wide as its widest text on one line plus kSlack. It is capped so the box,
  // padding included, takes at most a third of the inner width; longer texts then wrap instead of
  // crowding the workshop column.
  const qreal boxInner =
      std::min(std::max({naturalWidth(number, numberStyle, device), naturalWidth(id, idStyle, device),
                         naturalWidth(date, dateStyle, device)}) +
                   kSlack,
               inner / 3 - 2 * kBoxPadX);
  const qreal boxWidth = boxInner + 2 * kBoxPadX;
  std::vector<TextBox> box{TextBox(number, numberStyle, boxInner, device),
                           TextBox(id, idStyle, boxInner, device),
                           TextBox(date, dateStyle, boxInner, device)};
  qreal boxHeight = 2 * kBoxPadY;
  for (const TextBox& t : box) boxHeight += t.height();

  const qreal sideWidth = inner - boxWidth - kGap;
  std::vector<std::pair<TextBox, qreal>> side;  // text and the space above it
  side.emplace_back(TextBox(workshopTitle(workshop), {20, true, kPaper}, sideWidth, device), 0);
  // The subtitle has 4 points above it, and the other entries have none.
  side.emplace_back(TextBox(u"فاتورة صيانة سيارة"_s, {12, false, kHeaderText}, sideWidth, device), 4);
  const QJsonValue phone = invoice.value(u"workshop_phone"_s);
  // The phone line appears only when the key is present and not null. An empty string still prints
  // the caption.
  if (!phone.isUndefined() && !phone.isNull()) {
    side.emplace_back(
        TextBox(u"هاتف الورشة: "_s + RawValue(phone).text(), {9, false, kPaper}, sideWidth, device), 0);
  }
  const QJsonValue email = invoice.value(u"workshop_email"_s);
  if (!email.isUndefined() && !email.isNull()) {
    side.emplace_back(TextBox(RawValue(email).text(), {9, false, kPaper}, sideWidth, device), 0);
  }
  qreal sideHeight = 0;
  for (const auto& [text, above] : side) sideHeight += above + text.height();

  const qreal row = std::max(boxHeight, sideHeight);
  const qreal height = row + 2 * kPad;
  return {height, [=](QPainter& painter, QPointF at) {
            paintBox(painter, QRectF(at.x(), at.y(), width, height), kNavy, kRadius);
            const QPointF boxAt(at.x() + kPad, at.y() + kPad + (row - boxHeight) / 2);
            paintBox(painter, QRectF(boxAt, QSizeF(boxWidth, boxHeight)), kPaper, kBoxRadius);
            qreal y = boxAt.y() + kBoxPadY;
            for (const TextBox& t : box) {
              t.draw(painter, QPointF(boxAt.x() + kBoxPadX, y));
              y += t.height();
            }
            y = at.y() + kPad + (row - sideHeight) / 2;
            for (const auto& [text, above] : side) {
              y += above;
              text.draw(painter, QPointF(at.x() + kPad + boxWidth + kGap, y));
              y += text.height();
            }
          }};
}

// The totals box (260 wide, at the left edge) with the payment-status strip.
// An invoice's money is in the currency it was issued in, whatever the workshop's is now.
MoneyOptions invoiceMoney(const QJsonObject& invoice) {
  // A blank or missing currency falls back to default MoneyOptions. Otherwise every amount of the
  // invoice is formatted in the recorded currency.
  const QString currency = RawValue(invoice.value(u"currency"_s)).text().trimmed();
  return currency.isEmpty() ? MoneyOptions{} : MoneyOptions{currency};
}

// The box is 260 wide with an inner width of 232. Lines run from top to bottom: services, parts,
// an optional discount, a divider, total, paid and remaining, then the coloured status strip 8
// points below.
Block totalsBox(PdfComposer& doc, const QJsonObject& invoice, const QString& status) {
  constexpr qreal kWidth = 260, kPad = 14, kRadius = 12, kBorder = 1.5, kLabelGap = 8, kLinePad = 2;
  constexpr qreal kDividerPad = 4, kStripGap = 8, kStripPad = 7, kStripRadius = 8;
  QPaintDevice* device = doc.device();
  const qreal inner = kWidth - 2 * kPad;

  struct Line {
    TextBox label, value;
    qreal height;  // 0 for the divider
  };
  std::vector<Line> lines;
  // The label is as wide as its single-line text plus kSlack, capped at half the inner width
  // (116). The value takes what is left after an 8-point gap. Each line is the taller of the two
  // plus 2 above and 2 below.
  auto moneyLine = [&](const QString& label, const QString& key, bool bold) {
    const TextStyle labelStyle{10, bold, kInk, Qt::AlignRight};
    const qreal labelWidth = std::min(naturalWidth(label, labelStyle, device) + kSlack, inner / 2);
    TextBox l(label, labelStyle, labelWidth, device);
    TextBox v(AppFormatters::pdfMoney(invoice.value(key), invoiceMoney(invoice)),
              {10, bold, kNavy, Qt::AlignLeft}, inner - labelWidth - kLabelGap, device);
    lines.push_back({l, v, std::max(l.height(), v.height()) + 2 * kLinePad});
  };
  moneyLine(u"إجمالي الخدمات"_s, u"services_total"_s, false);
  moneyLine(u"إجمالي القطع"_s, u"products_total"_s, false);
  // The discount line appears only when the amount parses and is above zero. A missing,
  // unparseable or zero discount leaves it out.
  const auto discount = NumberInput::parseDecimal(invoice.value(u"discount_amount"_s));
  if (discount && discount->signum() > 0) moneyLine(u"حسم"_s, u"discount_amount"_s, false);
  // A zero-height line with empty boxes marks the divider. Both the sum below and the painting
  // count it as 2 * 4 + 1 = 9 points, with a 1-point rule in the middle.
  lines.push_back({TextBox(), TextBox(), 0});
  moneyLine(u"الإجمالي"_s, u"total_amount"_s, true);
  moneyLine(u"المدفوع"_s, u"paid_amount"_s, false);
  moneyLine(u"المتبقي"_s, u"remaining_amount"_s, true);

  const TextBox strip(status, {11, true, kPaper, Qt::AlignHCenter}, inner, device);
  const Rgb tone = statusTone(status);
  const qreal stripHeight = strip.height() + 2 * kStripPad;
  qreal height = 2 * kPad + kStripGap + stripHeight;
  for (const Line& line : lines) height += line.height > 0 ? line.height : 2 * kDividerPad + 1;

  return {height, [=](QPainter& painter, QPointF at) {
            paintBox(painter, QRectF(at.x(), at.y(), kWidth, height), kPaper, kRadius, kPrimary, kBorder);
            const qreal x = at.x() + kPad;
            qreal y = at.y() + kPad;
            for (const Line& line : lines) {
              if (line.height == 0) {
                painter.fillRect(QRectF(x, y + kDividerPad, inner, 1), color(kLine));
                y += 2 * kDividerPad + 1;
                continue;
              }
              // The label is right-aligned by placing its box against the inner right edge, using
              // the box's own width.
              line.label.draw(painter, QPointF(x + inner - line.label.width(), y + kLinePad));
              line.value.draw(painter, QPointF(x, y + kLinePad));
              y += line.height;
            }
            y += kStripGap;
            paintBox(painter, QRectF(x, y, inner, stripHeight), tone, kStripRadius);
            strip.draw(painter, QPointF(x, y + kStripPad));
          }};
}

}  // namespace

// The header and footer must be set before the first add so that every page, the first included,
// reserves room for them. The export date passes through its ISO text so that pdfDate formats it
// the same way as the date values of other documents.
PdfDocument PdfStudio::tableDocument(const QStringList& headers, const QList<QStringList>& rows,
                                     const QString& title, const QString& workshop, const QDate& exportDate) {
  PdfComposer doc(title);
  doc.setHeader(brandHeader(doc, workshop, title));
  useBrandFooter(doc);
  doc.add(chipRow(doc, {{u"عدد السجلات"_s, QString::number(rows.size())},
                        {u"تاريخ التصدير"_s, AppFormatters::pdfDate(exportDate.toString(Qt::ISODate))}}));
  doc.space(14);
  doc.addTable(std::make_shared<PdfTable>(headers, rows, doc.contentWidth(), doc.device()));
  return doc.finish();
}

// Each section gets its title kept with either its table opening or the empty box. 16 points
// follow every section, the last one included.
PdfDocument PdfStudio::reportDocument(const RawValue& from, const QList<PdfSection>& sections,
                                      const RawValue& to, const QString& workshop) {
  const QString title = u"التقرير المالي والتشغيلي"_s;
  PdfComposer doc(title);
  doc.setHeader(brandHeader(doc, workshop, title));
  useBrandFooter(doc);
  doc.add(chipRow(doc, {{u"من"_s, AppFormatters::pdfDate(from)}, {u"إلى"_s, AppFormatters::pdfDate(to)}}));
  doc.space(16);
  for (const PdfSection& section : sections) {
    if (section.rows.isEmpty()) {
      Block empty = emptyBox(doc);
      addTitled(doc, section.title, 8, empty.height);
      doc.add(std::move(empty));
    } else {
      addTitledTable(doc, section.title, 8, section.headers, section.rows);
    }
    doc.space(16);
  }
  return doc.finish();
}

// No header is set, so pages after the first open directly with the body. The car text joins
// brand, model and plate with " - ", skipping blank parts, and is "-" when all are blank.
PdfDocument PdfStudio::invoiceDocument(const QJsonObject& invoice) {
  const QString workshop = AppFormatters::text(invoice.value(u"workshop_name"_s));
  const QString status = AppFormatters::cleanStatus(invoice.value(u"payment_status"_s));
  const QList<QJsonObject> services = maps(invoice.value(u"services"_s));
  const QList<QJsonObject> products = maps(invoice.value(u"products"_s));
  QStringList carParts;
  for (const QString& key : {u"brand"_s, u"model"_s, u"plate_number"_s}) {
    const QString part = RawValue(invoice.value(key)).text().trimmed();
    if (!part.isEmpty()) carParts.append(part);
  }
  const QString car = carParts.isEmpty() ? u"-"_s : carParts.join(u" - "_s);
  auto text = [&](const QString& key) { return AppFormatters::text(invoice.value(key)); };
  const MoneyOptions money = invoiceMoney(invoice);

  PdfComposer doc(u"فاتورة"_s);
  useBrandFooter(doc);
  doc.add(invoiceHeader(doc, invoice, workshop));
  doc.space(14);

  constexpr qreal kCardGap = 10;
  // Two cards share the content width with a 10-point gap, so each is (contentWidth - 10) / 2
  // wide.
  const qreal cardWidth = (doc.contentWidth() - kCardGap) / 2;
  const Card order = infoCard(doc, u"بيانات الطلب"_s,
                              {{u"كود الصيانة"_s, text(u"maintenance_code"_s)},
                               {u"طريقة الدفع"_s, text(u"payment_method"_s)},
                               {u"حالة الدفع"_s, status}},
                              cardWidth);
  const Card customer = infoCard(doc, u"بيانات العميل"_s,
                                 {{u"الاسم"_s, text(u"customer_name"_s)},
                                  {u"الهاتف"_s, text(u"customer_phone"_s)},
                                  {u"السيارة"_s, AppFormatters::text(car)}},
                                 cardWidth);
  // Both cards are painted at the taller card's height so their surfaces line up.
  const qreal cardsHeight = std::max(order.height, customer.height);
  doc.add({cardsHeight, [=](QPainter& painter, QPointF at) {
             order.paint(painter, at, cardsHeight);
             customer.paint(painter, at + QPointF(cardWidth + kCardGap, 0), cardsHeight);
           }});

  QList<QStringList> serviceRows;
  for (const QJsonObject& s : services) {
    serviceRows.append({trimmedOrDash(s.value(u"service_name"_s)),
                        AppFormatters::pdfMoney(s.value(u"service_price"_s), money)});
  }
  // The placeholder row keeps the table with its title and header even when the invoice has no
  // services.
  if (serviceRows.isEmpty()) serviceRows.append({u"لا توجد خدمات"_s, u"-"_s});
  doc.space(16);
  addTitledTable(doc, u"الخدمات"_s, 6, {u"الخدمة"_s, u"السعر"_s}, serviceRows);

  QList<QStringList> productRows;
  for (const QJsonObject& p : products) {
    productRows.append({trimmedOrDash(p.value(u"product_name"_s)), trimmedOrDash(p.value(u"quantity_used"_s)),
                        AppFormatters::pdfMoney(p.value(u"unit_price"_s), money),
                        AppFormatters::pdfMoney(p.value(u"total_price"_s), money)});
  }
  if (productRows.isEmpty()) productRows.append({u"لا توجد قطع"_s, u"-"_s, u"-"_s, u"-"_s});
  doc.space(14);
  addTitledTable(doc, u"القطع المستخدمة"_s, 6, {u"القطعة"_s, u"الكمية"_s, u"سعر الوحدة"_s, u"الإجمالي"_s},
                 productRows);

  doc.space(16);
  // Added at x = 0, so the 260-wide box sits at the left margin.
  doc.add(totalsBox(doc, invoice, status));
  doc.space(18);
  const TextBox thanks(u"شكرا لثقتكم. هذه الفاتورة صادرة إلكترونيا من نظام إدارة مركز الصيانة."_s,
                       {9, false, kMuted, Qt::AlignHCenter}, doc.contentWidth(), doc.device());
  // The closing line is wrapped as a plain Block of its measured height, so it moves whole to a
  // new page when it does not fit.
  doc.add({thanks.height(), [thanks](QPainter& painter, QPointF at) { thanks.draw(painter, at); }});
  return doc.finish();
}

}  // namespace kivo
