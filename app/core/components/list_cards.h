// The narrow layout of a list page: one card per shown record, each a line per compact column (the
// caption in bold in a fixed width, then the value on one line with an ellipsis, or a badge for a status
// column), a divider and the row's action buttons.
//
// The cards are a fixed set: ListCardStack keeps up to ten cards and only refills their texts when the
// page changes, so a keystroke in the search does not rebuild widgets.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/components/list_table.h"
#include "core/components/page_parts.h"

class QToolButton;
class QVBoxLayout;

namespace kivo {

class AppStatusBadge;
class FlowLayout;

// A one-line text cut with an ellipsis at the end when it does not fit.
class ListElidedText : public QWidget {
  Q_OBJECT

 public:
  explicit ListElidedText(QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The 38 × 38 icon buttons of one row, reused when the row shows another record.
class ListActionStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ListActionStrip(QWidget* parent = nullptr);
  void setActions(const QList<RowAction>& actions);
  // The visible buttons, in order.
  QList<QToolButton*> buttons() const;

 private:
  FlowLayout* layout_;
  QList<QToolButton*> buttons_;
  QList<RowAction> actions_;
};

class ListCard : public AppCard {
  Q_OBJECT

 public:
  explicit ListCard(QWidget* parent = nullptr);
  // Rebuilds the lines when the columns differ from the last ones; otherwise only sets texts.
  void setRecord(const QList<TableColumnSpec>& columns, const Record& record, const QList<RowAction>& actions,
                 int captionWidth);
  QStringList lineTexts() const;  // "caption: value" per line
  ListActionStrip* actions() const { return strip_; }

 private:
  struct Line {
    QWidget* row;
    class QLabel* caption;
    ListElidedText* value;
    AppStatusBadge* badge;
  };
  void rebuildLines(const QList<TableColumnSpec>& columns);

  QVBoxLayout* lines_;
  QList<Line> rows_;
  QStringList keys_;
  ListActionStrip* strip_;
  int captionWidth_ = 0;
};

class ListCardStack : public QWidget {
  Q_OBJECT

 public:
  explicit ListCardStack(QWidget* parent = nullptr);
  // Shows one card per record (the first records.size() cards of the pool), hides the rest.
  void setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
               const QList<QList<RowAction>>& actions, int captionWidth);
  int shownCount() const { return shown_; }
  ListCard* card(int i) const { return cards_.value(i); }

 private:
  QVBoxLayout* layout_;
  QList<ListCard*> cards_;
  int shown_ = 0;
};

}  // namespace kivo
