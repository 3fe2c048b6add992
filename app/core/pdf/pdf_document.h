// The plain data that goes into and comes out of PdfStudio.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kivo {

// A finished PDF document held in memory. Empty bytes mean it could not be written.
struct PdfDocument {
  QByteArray bytes;
  int pageCount = 0;

  bool isEmpty() const { return bytes.isEmpty(); }
};

// One titled table of the report document: column captions and rows of cell texts in caption order.
struct PdfSection {
  QString title;
  QStringList headers;
  QList<QStringList> rows;
};

}  // namespace kivo
