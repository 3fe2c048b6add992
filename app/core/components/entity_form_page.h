// EntityFormPage: the create/edit screen of a plain record. A feature describes the fields (FieldSpec);
// the page builds the controls, validates them with the shared Arabic messages, fills them from the
// record when editing, and saves through the resource's CrudController or the feature's own onSubmit.
//
// Contract:
//  - Editing: the controls are filled at once from the record in the provider's loaded list (no spinner),
//    then, unless initialValues are given, the record is read again (find, at most 12 s) and replaces
//    them; a failed read shows "تعذر تحميل بيانات السجل: <error>" and leaves the form as it was. When
//    the provider's controller is replaced (another user or branch) the page saves through the new one
//    and, under the same rule, reads the record again.
//  - Saving: all fields are marked touched; an invalid form is not sent. The call gets at most 20 s; a
//    failure or time-out shows "تعذر حفظ البيانات: <error>"; a refused save leaves the page with the
//    controller's error above the button; success shows "تم حفظ البيانات بنجاح" and goes to backRoute.
//  - A user whose job may not change records on the page's route cannot save, by button or by Enter.
//  - After every wait the page checks that it still exists.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "core/components/entity_page_scaffold.h"
#include "core/lists/form_rules.h"
#include "core/network/crud_providers.h"
#include "core/router/ui/screen_registry.h"

class QComboBox;

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

class AppCard;
class FlowLayout;
class PageHeader;

// The searchable drop-down: the caption of the current value (or the hint in the hint colour) on one
// line with a search glyph, inside an input frame; a press opens the picker.
class EntitySearchableField : public QWidget {
  Q_OBJECT

 public:
  EntitySearchableField(const FieldSpec& field, QWidget* parent = nullptr);
  void setItems(const QList<FieldChoice>& items);
  const QList<FieldChoice>& items() const { return items_; }
  void setValue(const FieldValue& value);
  FieldValue value() const { return value_; }
  // The text the frame shows.
  QString shownText() const;
  void setError(bool error);

  // Opens the picker (window-modal) and returns at once; a chosen row then sets the value and emits
  // picked.
  void openPicker();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void picked(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> pick();

  FieldSpec field_;
  QList<FieldChoice> items_;
  FieldValue value_;
  bool error_ = false;
};

// The picker dialog: titled with the field's label, 460 wide; a "بحث" field, the matching items (at most
// 320 high) or "لا توجد نتائج", and "إلغاء".
class EntityPickerDialog : public QDialog {
  Q_OBJECT

 public:
  EntityPickerDialog(const QString& title, const QList<FieldChoice>& items, QWidget* parent = nullptr);
  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  QLabel* noResults() const { return noResults_; }
  // The values of the rows shown now.
  QStringList shownValues() const;
  // The value chosen (after accept).
  QString chosen() const { return chosen_; }
  void choose(int row);

 private:
  void refill();

  QList<FieldChoice> items_;
  QList<FieldChoice> shown_;
  QLineEdit* search_;
  QListWidget* list_;
  QLabel* noResults_;
  QString chosen_;
};

class EntityFormPage : public QWidget {
  Q_OBJECT

 public:
  using Submit = std::function<QCoro::Task<bool>(QJsonObject values)>;

  static constexpr std::chrono::milliseconds kLoadLimit{12000};
  static constexpr std::chrono::milliseconds kSaveLimit{20000};
  static constexpr int kMaxCardWidth = 880;

  struct Options {
    QWidget* extra = nullptr;  // owned by the page
    QString title;
    QString subtitle;
    const CrudProvider* provider = nullptr;
    QList<FieldSpec> fields;
    QString backRoute;
    std::optional<QString> recordId = std::nullopt;
    std::optional<QJsonObject> initialValues = std::nullopt;
    Submit onSubmit = {};
    // Turns a record as the service sends it into the form's values before it fills the controls
    // (a flag sent as true or 1 into the choice "1"); none: the record as it is.
    std::function<QJsonObject(QJsonObject record)> adaptRecord = {};
  };

  EntityFormPage(Options options, ScreenContext context, QWidget* parent = nullptr);
  ~EntityFormPage() override;

  const Options& options() const { return options_; }

  FieldValue value(const QString& name) const;
  // Sets a control's value as if loaded (not touched).
  void setValue(const QString& name, const FieldValue& value);
  FormValues values() const;
  // Replaces a drop-down's choices (the current value stays).
  void setFieldItems(const QString& name, const QList<FieldChoice>& items);
  // The error a field shows now (touched and invalid), or nothing.
  std::optional<QString> shownError(const QString& name) const;
  bool isValid() const;

  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_; }
  bool isFilled() const { return filled_; }
  bool canSave() const;

  // Saves as the button does (nothing when the user may not change records here).
  QCoro::Task<void> submit();

  // Controls, for tests and screenshots.
  QWidget* control(const QString& name) const;
  QPushButton* saveButton() const { return save_; }
  QPushButton* backButton() const { return back_; }
  QLabel* controllerError() const { return controllerError_; }
  PageHeader* header() const { return header_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Field {
    FieldSpec spec;
    FieldValue value;
    bool touched = false;
    QWidget* block = nullptr;
    QWidget* input = nullptr;
    QLabel* error = nullptr;
  };

  void buildField(Field& field);
  void showValue(Field& field);
  void userChanged(const QString& name, const FieldValue& value);
  void markTouched(const QString& name);
  void showError(Field& field);
  void patch(const QJsonObject& record);
  void fillFromCachedList();
  QCoro::Task<void> loadRecord();
  void setLoading(bool loading);
  void setSaving(bool saving);
  void updateSaveButton();
  void updateControllerError();
  void layoutFields();
  Field* find(const QString& name);
  const Field* find(const QString& name) const;

  Options options_;
  ScreenContext context_;
  QPointer<CrudController> controller_;
  ProviderSubscription providerSub_;
  QMetaObject::Connection stateConn_;
  bool canMutate_ = false;

  QList<Field> fields_;
  bool loading_ = false;
  bool saving_ = false;
  bool filled_ = false;

  EntityPageFrame frame_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  PageHeader* header_;
  QPushButton* back_;
  AppCard* card_;
  QWidget* spinner_;
  QWidget* formHost_;
  QWidget* fieldsHost_;
  FlowLayout* flow_;
  QLabel* controllerError_;
  QPushButton* save_;
};

}  // namespace kivo
