// FlowLayout: lays its items out in rows like words in a paragraph, wrapping when a row is full. Rows start
// at the reading start (the right in a right-to-left widget) or, with Qt::AlignTrailing, at the end.
// Items keep their natural width (capped at the row width); heightForWidth gives the wrapped height.
#pragma once

#include <QLayout>
#include <QList>

namespace kivo {

class FlowLayout : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
  ~FlowLayout() override;

  // Qt::AlignLeading (default) or Qt::AlignTrailing; horizontal flags only.
  void setRowAlignment(Qt::Alignment alignment);

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int doLayout(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  Qt::Alignment rowAlignment_ = Qt::AlignLeading;
};

}  // namespace kivo
