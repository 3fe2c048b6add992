/*
 * Builds the employee dialog. Every field starts from employeeDraftOf(employee_, active currency)
 * and sits in a scrolling column under a fixed title and a fixed button row; draft() reads the
 * fields back into an EmployeeDraft. Name and salary errors come from employeeDraftErrors and
 * appear only once their field has been left or a save has been tried, while the start date checks
 * itself. The save button follows the workshop-manager role through AuthWatch. save() runs the
 * checks and calls saveEmployee, then either accepts the dialog or shows the service error;
 * showEmployeeEditor shows a dialog, deletes it afterwards and reports whether it was accepted.
 */
#include "features/employees/ui/employee_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/dialog_parts.h"
#include "core/components/page_kit.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/employees/employee_providers.h"
#include "features/employees/ui/staff_kit.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

// Notes cap in characters, enforced by the textChanged handler below: pasting 4010 characters
// keeps the first 4000.
constexpr int kNotesLimit = 4000;

// A caption over its control and, when given, where its error line goes.
QWidget* labelled(QWidget* owner, const QString& caption, QWidget* input, QLabel** error = nullptr) {
  // Callers that pass no error pointer never receive the error label's address and so cannot show
  // an error for that field.
  const CaptionedInput field = captionedInput(owner, caption, input);
  if (error) *error = field.error;
  return field.box;
}

// Clearing the text as well as hiding it keeps an old message from coming back; shownError treats
// a hidden label as no error.
void showError(QLabel* label, const std::optional<QString>& error) {
  label->setText(error.value_or(QString()));
  label->setVisible(error.has_value());
}

// Dialog width is the window's width less 32, kept between 260 and kWidth. A 500-wide window gives
// 468, a 1000-wide one gives 700, and a 250-wide one still gives 260; with no window the full 700
// is used.
int editorWidth(const QWidget* anchor) {
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return EmployeeEditor::kWidth;
  return std::min(EmployeeEditor::kWidth, std::max(260, window->width() - 32));
}

}  // namespace

EmployeeEditor::EmployeeEditor(ProviderContainer* container, std::optional<StaffRecord> employee,
                               QWidget* parent)
    : AccountDialog(parent), container_(container), employee_(std::move(employee)) {
  setObjectName(u"employee-editor"_s);
  // employee_ is already initialised here, so isEditing() picks the edit title exactly when a
  // record was passed in.
  const QString title = isEditing() ? u"تعديل الموظف"_s : u"إضافة موظف"_s;
  const DialogParts parts = buildDialogFrame(
      this, title, u"سجل موظف لتنظيم الأعمال والدفعات؛ لا ينشئ حساب دخول."_s, editorWidth(parent));
  // Seed values for every field; the active currency is passed so the salary currency has a
  // starting value when the record gives none.
  const EmployeeDraft start = employeeDraftOf(employee_, AppFormatters::activeCurrency());

  // The fields scroll; the title and the buttons stay.
  const ScrollingFields fields = scrollingFields(this, StaffFormLayout::kGap);
  QScrollArea* scroll = fields.scroll;
  QWidget* body = fields.body;
  QVBoxLayout* column = fields.column;
  auto* form = new StaffFormLayout;
  column->addLayout(form);

  name_ = new QLineEdit(start.name, body);
  name_->setObjectName(u"employee-name"_s);
  name_->setMaxLength(160);
  form->addWidget(labelled(body, u"اسم الموظف *"_s, name_, &nameError_));

  phone_ = new QLineEdit(start.phone, body);
  phone_->setObjectName(u"employee-phone"_s);
  phone_->setMaxLength(40);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  form->addWidget(labelled(body, u"الهاتف (اختياري)"_s, phone_));

  auto* specialtyRow = new QWidget(body);
  auto* row = new QHBoxLayout(specialtyRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  specialty_ = new QLineEdit(start.specialty, specialtyRow);
  specialty_->setObjectName(u"employee-specialty"_s);
  specialty_->setMaxLength(120);
  row->addWidget(specialty_, 1);
  suggestions_ = new QToolButton(specialtyRow);
  suggestions_->setObjectName(u"employee-specialty-suggestions"_s);
  suggestions_->setIcon(AppGlyph::icon(AppGlyphKind::chevronDown));
  suggestions_->setToolTip(u"اختصاصات مقترحة"_s);
  suggestions_->setAccessibleName(u"اختصاصات مقترحة"_s);
  suggestions_->setAutoRaise(true);
  row->addWidget(suggestions_);
  menu_ = new QMenu(suggestions_);
  menu_->setObjectName(u"employee-specialty-menu"_s);
  // Each suggestion replaces the specialty text outright; s is captured by value because the loop
  // variable ends with the loop.
  for (const QString& s : suggestedSpecialties()) {
    QAction* action = menu_->addAction(s);
    connect(action, &QAction::triggered, this, [this, s] { specialty_->setText(s); });
  }
  // popup(), not exec(): the menu never runs an event loop of its own.
  connect(suggestions_, &QToolButton::clicked, this,
          [this] { menu_->popup(suggestions_->mapToGlobal(QPoint(0, suggestions_->height()))); });
  // The caption is attached to the row holding both the line edit and the button, so the line edit
  // is given the same caption as its own accessible name.
  auto* specialtyBox = labelled(body, u"الاختصاص (يمكن كتابة اختصاص مخصص)"_s, specialtyRow);
  specialty_->setAccessibleName(u"الاختصاص (يمكن كتابة اختصاص مخصص)"_s);
  form->addWidget(specialtyBox);

  status_ = choiceBox(employeeStatusChoices(), start.status, body);
  status_->setObjectName(u"employee-status"_s);
  form->addWidget(labelled(body, u"الحالة"_s, status_));

  salary_ = new QLineEdit(start.baseSalary, body);
  salary_->setObjectName(u"employee-salary"_s);
  installDecimalFilter(salary_);
  salary_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  form->addWidget(labelled(body, u"الراتب الأساسي (اختياري)"_s, salary_, &salaryError_));

  currency_ = choiceBox(salaryCurrencyChoices(), start.salaryCurrency, body);
  currency_->setObjectName(u"employee-currency"_s);
  form->addWidget(labelled(body, u"عملة الراتب"_s, currency_));

  frequency_ = choiceBox(salaryFrequencyChoices(), start.salaryFrequency, body);
  frequency_->setObjectName(u"employee-frequency"_s);
  form->addWidget(labelled(body, u"دورية الراتب (اختياري)"_s, frequency_));

  start_ = new StaffDateField(u"تاريخ بدء العمل (اختياري)"_s, false, true, body);
  start_->setObjectName(u"employee-start"_s);
  start_->setText(start.startDate);
  form->addWidget(start_);

  notes_ = new QPlainTextEdit(start.notes, body);
  notes_->setObjectName(u"employee-notes"_s);
  notes_->setTabChangesFocus(true);
  // Three text lines plus 24 pixels of padding: with a line spacing of 20 the box is 84 high.
  notes_->setFixedHeight(3 * notes_->fontMetrics().lineSpacing() + 24);
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = notes_->toPlainText();
    // Cutting with setPlainText fires textChanged again, but the new text is within the limit, so
    // the handler stops there.
    if (text.size() > kNotesLimit) notes_->setPlainText(text.left(kNotesLimit));
  });
  // Notes go into the column below the form rather than into the StaffFormLayout.
  column->addWidget(labelled(body, u"ملاحظات"_s, notes_));

  auto* note = new QLabel(u"الراتب الأساسي للمعلومة فقط؛ لا تُنشأ مصاريف أو مستحقات آلية."_s, body);
  note->setWordWrap(true);
  setTone(note, TextTone::Muted);
  setTextStyle(note, TextStyle::BodySmall);
  column->addWidget(note);
  fields.place(0);
  // Scroll height is the body's preferred height, capped by the window height less 260 (520 with
  // no window) and never under 160. A 700-high body in an 800-high window gets 540; in a 350-high
  // window the cap of 90 is raised to 160.
  const int fitting = parent && parent->window() ? parent->window()->height() - 260 : 520;
  scroll->setMinimumHeight(std::max(160, std::min(body->sizeHint().height(), fitting)));
  parts.content->addWidget(scroll);

  // The frame's dialog-wide error line, where save() puts the service's refusal.
  error_ = parts.error;
  error_->setObjectName(u"employee-editor-error"_s);

  cancel_ = addDialogButton(parts, u"إلغاء"_s, false);
  cancel_->setObjectName(u"employee-editor-cancel"_s);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new BusyButton(u"حفظ الموظف"_s, this);
  save_->setObjectName(u"employee-editor-save"_s);
  setButtonKind(save_, ButtonKind::Filled);
  save_->setIdleIcon(AppGlyph::icon(AppGlyphKind::save, AppGlyph::Tone::OnPrimary));
  parts.buttons->addWidget(save_);
  // The click only starts save(); the task handle is dropped and nothing here waits for the
  // outcome.
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  });

  // A field counts as touched once editing finishes in it. From then on, or after a save attempt,
  // textEdited re-checks it on every keystroke; before that, typing shows no error.
  connect(name_, &QLineEdit::editingFinished, this, [this] {
    nameTouched_ = true;
    showFieldErrors();
  });
  connect(name_, &QLineEdit::textEdited, this, [this] { showFieldErrors(); });
  connect(salary_, &QLineEdit::editingFinished, this, [this] {
    salaryTouched_ = true;
    showFieldErrors();
  });
  connect(salary_, &QLineEdit::textEdited, this, [this] { showFieldErrors(); });

  // AuthWatch calls updateSave whenever the sign-in state changes; the direct call below sets the
  // button for the state at construction.
  auth_ = new AuthWatch(
      container, [this] { updateSave(); }, this);
  updateSave();
}

QPushButton* EmployeeEditor::saveButton() const {
  return save_;
}

EmployeeDraft EmployeeEditor::draft() const {
  EmployeeDraft d;
  d.name = name_->text();
  d.phone = phone_->text();
  d.specialty = specialty_->text();
  // Combo boxes yield their item data, the stored value, not the caption on screen.
  d.status = status_->currentData().toString();
  d.baseSalary = salary_->text();
  d.salaryCurrency = currency_->currentData().toString();
  d.salaryFrequency = frequency_->currentData().toString();
  d.startDate = start_->text();
  d.notes = notes_->toPlainText();
  return d;
}

std::optional<QString> EmployeeEditor::shownError(const QString& field) const {
  // The start date keeps its own error; any name other than the three known ones yields no error.
  if (field == u"start") return start_->shownError();
  const QLabel* label = field == u"name" ? nameError_ : field == u"salary" ? salaryError_ : nullptr;
  if (!label || label->isHidden()) return std::nullopt;
  return label->text();
}

void EmployeeEditor::showFieldErrors() {
  // Only name and salary are shown from this map; the start date is validated by its own field in
  // save().
  const QMap<QString, QString> errors = employeeDraftErrors(draft());
  auto errorOf = [&errors](const QString& name, bool shown) -> std::optional<QString> {
    if (!shown || !errors.contains(name)) return std::nullopt;
    return errors.value(name);
  };
  const std::optional<QString> nameError = errorOf(u"name"_s, showErrors_ || nameTouched_);
  const std::optional<QString> salaryError = errorOf(u"salary"_s, showErrors_ || salaryTouched_);
  showError(nameError_, nameError);
  setFieldError(name_, nameError.has_value());
  showError(salaryError_, salaryError);
  setFieldError(salary_, salaryError.has_value());
}

void EmployeeEditor::updateSave() {
  // While saving, the busy state owns the button; setSaving(false) clears saving_ first and then
  // calls back here.
  const bool manager = auth_ && auth_->state().isWorkshopManager();
  if (!saving_) save_->setEnabled(manager);
}

void EmployeeEditor::setSaving(bool saving) {
  // Cancel is off while a request runs, and leaving the saving state re-applies the role check to
  // the save button.
  saving_ = saving;
  setBusyFlag(saving);
  cancel_->setEnabled(!saving);
  save_->setBusy(saving);
  if (!saving) updateSave();
}

QCoro::Task<void> EmployeeEditor::save() {
  // The role is checked again even though the button is disabled, because save() is public and can
  // be called directly.
  if (saving_ || !auth_ || !auth_->state().isWorkshopManager()) co_return;
  // From here every field shows its error, touched or not.
  showErrors_ = true;
  showFieldErrors();
  // validate() runs before the combined test so the date error also appears when the draft errors
  // already stop the save.
  const bool dateOk = start_->validate();
  if (!employeeDraftErrors(draft()).isEmpty() || !dateOk) co_return;
  // The dialog may be destroyed while the request is pending; self tells whether it still exists
  // after the await.
  const QPointer<EmployeeEditor> self(this);
  setSaving(true);
  setDialogError(error_, QString());
  // Container, values and record are copied to locals before suspending, so the request does not
  // read members of a dialog that may be gone.
  ProviderContainer* container = container_.data();
  const EmployeeDraft values = draft();
  const std::optional<StaffRecord> employee = employee_;
  const RequestOutcome outcome = co_await saveEmployee(container, values, employee);
  if (!self) co_return;
  setSaving(false);
  // Success closes the dialog as accepted; a failure re-enables the buttons, shows outcome.error
  // and leaves the dialog open for another try.
  if (outcome.ok) {
    accept();
  } else {
    setDialogError(error_, outcome.error);
  }
}

QCoro::Task<bool> showEmployeeEditor(ProviderContainer* container, QWidget* parent,
                                     std::optional<StaffRecord> employee) {
  // Without a parent no dialog is made and the result is false.
  if (!parent) co_return false;
  auto* editor = new EmployeeEditor(container, std::move(employee), parent);
  co_return co_await showEmployeeEditor(editor);
}

QCoro::Task<bool> showEmployeeEditor(EmployeeEditor* editor) {
  // The guard lets the editor be destroyed while it is shown; in that case it is not deleted again
  // here.
  const QPointer<EmployeeEditor> guard(editor);
  const int result = co_await showDialog(editor);
  if (guard) guard->deleteLater();
  // Only an accepted dialog, that is a successful save, counts as true; cancelling or closing
  // gives false.
  co_return result == QDialog::Accepted;
}

}  // namespace kivo
