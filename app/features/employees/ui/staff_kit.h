// The building blocks every staff screen and editor shares.
//
// StaffTable       a card holding a table that scrolls sideways: one column per header, one row per list of
//                  cell widgets; text cells ("-" when blank) wrap within 230 and show at most four lines.
// StaffStats       a row of summary cards (title and value), four a row from 1000 wide, two from 550, else
//                  one, 14 apart; tone by staffStatStyle, icon by staffStatIcon. The cards keep the kit's
//                  height (StatCard::kHeight).
// StaffPager       "<total> سجل · صفحة <page>", "السابق" (from page 2) and "التالي" (while page × 25 is less
//                  than the total).
// StaffFormLayout  two columns (each half the width less the 16 between them) from 580 wide, else one;
//                  16 between items and rows; hidden items take no room.
// StaffDateField   a date typed left to right (hint "YYYY-MM-DD", checked by staffDateValidation) with a
//                  calendar button "اختيار التاريخ" that opens a date picker (1900-01-01 to 2200-12-31,
//                  starting at the typed date or today in the workshop's zone) without blocking.
#pragma once

#include <qcoro/qcorotask.h>

#include <QIcon>
#include <QLayout>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "core/components/page_parts.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kivo {

class AppSummaryCard;

// Glyphs the staff screens need beyond the shared set, drawn in the same line style and in the theme's
// icon colour at paint time: play (start again), pause (stop), history (audit trail).
enum class StaffGlyph { play, pause, history };
QIcon staffIcon(StaffGlyph glyph);

class StaffTable : public AppCard {
  Q_OBJECT

 public:
  static constexpr int kTextCellWidth = 230;
  static constexpr int kTextCellLines = 4;

  explicit StaffTable(const QStringList& headers, QWidget* parent = nullptr);

  // Replaces the rows; each row has one widget per header, owned by the table from now on.
  void setRows(const QList<QList<QWidget*>>& rows);
  QStringList headers() const { return headers_; }
  int rowCount() const { return int(rows_.size()); }
  QWidget* cell(int row, int column) const;
  QScrollArea* scrollArea() const { return scroll_; }

  // A text cell: "-" for a blank text; wrapped within 230 wide to at most `maxLines` lines, the last one
  // elided when the text needs more (the full text is then its tool tip). Measured with `parent`'s font.
  static QLabel* textCell(const QString& text, QWidget* parent, int maxLines = kTextCellLines);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();

  QStringList headers_;
  QScrollArea* scroll_;
  QWidget* host_ = nullptr;
  QList<QList<QWidget*>> rows_;
};

class StaffStats : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 14;

  explicit StaffStats(QWidget* parent = nullptr);

  // Title and value of each card, in order.
  void setStats(const QList<QPair<QString, QString>>& stats);
  const QList<AppSummaryCard*>& cards() const { return cards_; }
  // Cards in a row at `width`.
  static int columnsFor(int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QGridLayout* grid_;
  QList<AppSummaryCard*> cards_;
  int columns_ = 0;
};

class StaffPager : public QWidget {
  Q_OBJECT

 public:
  explicit StaffPager(QWidget* parent = nullptr);

  void setPage(int page, qint64 total);
  int page() const { return page_; }
  QLabel* summary() const { return summary_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }

 Q_SIGNALS:
  void pageRequested(int page);

 private:
  int page_ = 1;
  qint64 total_ = 0;
  QLabel* summary_;
  QPushButton* previous_;
  QPushButton* next_;
};

class StaffFormLayout : public QLayout {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnsFrom = 580;
  static constexpr int kGap = 16;

  explicit StaffFormLayout(QWidget* parent = nullptr);
  ~StaffFormLayout() override;

  static bool twoColumnsAt(int width) { return width >= kTwoColumnsFrom; }

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return int(items_.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
};

class StaffDateField : public QWidget {
  Q_OBJECT

 public:
  static const QString& pickLabel();

  StaffDateField(const QString& label, bool required, bool enabled = true, QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QToolButton* pickButton() const { return pick_; }
  QString text() const;
  // Writes the text without calling the change callback (a computed value).
  void setText(const QString& text);
  bool isFieldEnabled() const { return enabled_; }
  void setFieldEnabled(bool enabled);
  bool isRequired() const { return required_; }
  void setRequired(bool required);

  // The text's error now, whether shown or not.
  std::optional<QString> error() const;
  // The error shown under the field (after the field was left or validate() was called).
  std::optional<QString> shownError() const;
  // Shows the error; true when there is none.
  bool validate();

  // Opens the date picker; a picked date replaces the text and is announced as a change.
  QCoro::Task<void> pickDate();

 Q_SIGNALS:
  // Typed or picked by the user.
  void changed(const QString& text);

 private:
  void showError();

  QLabel* caption_;
  QLineEdit* edit_;
  QToolButton* pick_;
  QLabel* error_;
  bool required_;
  bool enabled_ = true;
  bool touched_ = false;
};

}  // namespace kivo
