/*
 * Edits one record through a card of form fields, with a searchable drop-down and its picker
 * dialog. EntityFormPage keeps one Field per spec, holding the value, a touched flag, the input
 * and an error label. showValue copies values into the controls, and user edits come back through
 * userChanged and markTouched; errors show only for touched fields. The page follows a
 * CrudController from the container, fills an existing record from the controller's cached list,
 * then reloads it. submit validates, then sends through onSubmit or create/update under a time
 * limit and returns to the back route. EntitySearchableField paints itself as a field and awaits
 * an EntityPickerDialog that filters items by search text.
 */
#include "core/components/entity_form_page.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/components/circular_progress.h"
#include "core/components/dialog_parts.h"
#include "core/components/entity_deadline.h"
#include "core/components/entity_page_scaffold.h"
#include "core/components/flow_layout.h"
#include "core/components/form_field.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/components/snack_message.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"

namespace kivo {

namespace {

constexpr int kFieldGap = 14;
constexpr int kCardPadding = 20;

QString hintOf(const FieldSpec& field, const QString& fallback) {
  // The field's own hint wins; the fallback is used only when the spec has none.
  return field.hint.value_or(fallback);
}

}  // namespace

// ---- searchable field

EntitySearchableField::EntitySearchableField(const FieldSpec& field, QWidget* parent)
    : QWidget(parent), field_(field), items_(field.items) {
  // Strong focus lets Tab reach the field, so Space and Down can open the picker from the
  // keyboard.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(field.label);
  setToolTip(hintOf(field, QStringLiteral(u"بحث واختيار")));
}

void EntitySearchableField::setItems(const QList<FieldChoice>& items) {
  items_ = items;
  update();
}

void EntitySearchableField::setValue(const FieldValue& value) {
  value_ = value;
  setAccessibleDescription(shownText());
  update();
}

QString EntitySearchableField::shownText() const {
  const QString label = FormRules::labelFor(items_, value_);
  // An empty label means no value, or a value not found among the items; the hint, or the given
  // fallback, shows instead.
  return label.isEmpty() ? hintOf(field_, QStringLiteral(u"اختر من القائمة")) : label;
}

void EntitySearchableField::setError(bool error) {
  error_ = error;
  update();
}

QSize EntitySearchableField::sizeHint() const {
  // The height is the font height plus 22, but at least 44. For example, a font height of 16 gives
  // 44, and 30 gives 52.
  return {240, std::max(44, fontMetrics().height() + 22)};
}

void EntitySearchableField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  // The half-pixel inset keeps a one-pixel border inside the widget and sharp.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor border =
      error_ ? theme.colors.error : (hasFocus() ? theme.colors.primary : theme.colors.outline);
  // The border is thicker when focused or in error, and the error colour takes precedence over the
  // focus colour.
  p.setPen(QPen(border, hasFocus() || error_ ? 1.6 : 1.0));
  p.setBrush(theme.colors.surface);
  p.drawRoundedRect(frame, 12, 12);
  const int glyph = 18;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The search glyph sits at the end of the line (the left in Arabic).
  const QRectF glyphRect(rtl ? 12 : width() - 12 - glyph, (height() - glyph) / 2.0, glyph, glyph);
  AppGlyph::paint(p, glyphRect, AppGlyphKind::search, theme.colors.onSurfaceVariant);
  // On the glyph's side 12 + 18 + 8 = 38 px are kept clear, and 14 px on the other side.
  const QRect textRect = rect().adjusted(rtl ? 12 + glyph + 8 : 14, 0, rtl ? -14 : -(12 + glyph + 8), 0);
  // Without a matched label the placeholder text is drawn in the muted colour.
  const bool hasValue = !FormRules::labelFor(items_, value_).isEmpty();
  p.setPen(hasValue ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
  p.setFont(font());
  // visualAlignment turns AlignLeft into right alignment in right-to-left, so the text starts at
  // the reading start and is elided to fit.
  p.drawText(textRect, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
             fontMetrics().elidedText(shownText(), Qt::ElideRight, textRect.width()));
}

void EntitySearchableField::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (isEnabled()) openPicker();
}

void EntitySearchableField::keyPressEvent(QKeyEvent* event) {
  // Space and Down open the picker; other keys get the default handling.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Down) {
    openPicker();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EntitySearchableField::openPicker() {
  // pick is started and not awaited here; it checks its own QPointers once the dialog ends.
  QCoro::Task<void> task = pick();
  Q_UNUSED(task);
}

QCoro::Task<void> EntitySearchableField::pick() {
  const QPointer<EntitySearchableField> self(this);
  // A child of this field: it goes with the field if the page closes while it is open.
  const QPointer<EntityPickerDialog> dialog = new EntityPickerDialog(field_.label, items_, this);
  EntityPickerDialog* shown = dialog.data();
  const int result = co_await showDialog(shown);
  // While the dialog was open the page may have closed and taken the field or the dialog with it;
  // showDialog then ends with Rejected and a pointer here is null.
  if (!self || !dialog) co_return;
  // The choice is read before deleteLater, which deletes the dialog only later from the event
  // loop.
  const QString chosen = dialog->chosen();
  dialog->deleteLater();
  // A cancelled picker leaves the value unchanged and emits nothing.
  if (result != QDialog::Accepted) co_return;
  // setValue refreshes the shown text; picked lets the page record the value and mark the field
  // touched.
  setValue(chosen);
  Q_EMIT picked(chosen);
}

// ---- picker

EntityPickerDialog::EntityPickerDialog(const QString& title, const QList<FieldChoice>& items, QWidget* parent)
    : QDialog(parent), items_(items) {
  setWindowTitle(title);
  setModal(true);
  setFixedWidth(460);
  setObjectName(QStringLiteral("entity-picker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(title, this);
  setTextStyle(heading, TextStyle::TitleMedium, true);
  column->addWidget(heading);
  auto* searchLabel = new QLabel(QStringLiteral(u"بحث"), this);
  setTone(searchLabel, TextTone::Muted);
  column->addWidget(searchLabel);
  search_ = new QLineEdit(this);
  search_->setAccessibleName(QStringLiteral(u"بحث"));
  search_->addAction(AppGlyph::icon(AppGlyphKind::search), QLineEdit::LeadingPosition);
  searchLabel->setBuddy(search_);
  column->addWidget(search_);
  list_ = new QListWidget(this);
  // The list is between 120 and 320 px high, whatever the number of items.
  list_->setMaximumHeight(320);
  list_->setMinimumHeight(120);
  list_->setUniformItemSizes(true);
  column->addWidget(list_);
  // This label takes the list's place when no item matches the search.
  noResults_ = new QLabel(QStringLiteral(u"لا توجد نتائج"), this);
  noResults_->setAlignment(Qt::AlignCenter);
  noResults_->setMinimumHeight(80);
  setTone(noResults_, TextTone::Muted);
  column->addWidget(noResults_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral(u"إلغاء"), this);
  setButtonKind(cancel, ButtonKind::Text);
  // Cancel rejects; the dialog is accepted only through choose.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  // Every edit of the search text rebuilds the list.
  connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
  // Click and activation both choose. The row indexes shown_, because refill adds rows in shown_'s
  // order.
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(list_->row(item)); });
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { choose(list_->row(item)); });
  refill();
  search_->setFocus();
}

void EntityPickerDialog::refill() {
  // shown_ is kept in step with the list's rows, so a row number maps back to its item's value.
  shown_ = FormRules::pickerMatches(items_, search_->text());
  list_->clear();
  for (const FieldChoice& item : shown_) list_->addItem(FormRules::captionOf(item));
  list_->setVisible(!shown_.isEmpty());
  noResults_->setVisible(shown_.isEmpty());
}

QStringList EntityPickerDialog::shownValues() const {
  QStringList out;
  for (const FieldChoice& item : shown_) out.append(item.value);
  return out;
}

void EntityPickerDialog::choose(int row) {
  // A row outside shown_ (such as -1) is ignored, and the dialog stays open.
  if (row < 0 || row >= shown_.size()) return;
  chosen_ = shown_.at(row).value;
  accept();
}

// ---- page

EntityFormPage::EntityFormPage(Options options, ScreenContext context, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), context_(std::move(context)) {
  // Without a container or an auth provider, canMutate_ keeps its default; otherwise the auth
  // state decides for this page's location.
  if (context_.container) {
    if (auto* auth = context_.container->read(authProvider)) {
      canMutate_ = auth->state().canMutatePath(context_.location);
    }
  }

  frame_ = buildEntityPageFrame(this);
  scroll_ = frame_.scroll;
  column_ = frame_.column;
  QWidget* content = frame_.content;

  back_ = entityBackButton();
  connect(back_, &QPushButton::clicked, this, [this] {
    // The back button does nothing when the context has no navigator.
    if (!context_.go) return;
    context_.go(options_.backRoute);
  });
  header_ = new PageHeader({options_.title, options_.subtitle, {back_}, {}}, content);
  column_->addWidget(header_);

  card_ = new AppCard(content);
  card_->setMaximumWidth(kMaxCardWidth);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  cardColumn->setSpacing(16);
  spinner_ = new QWidget(card_);
  auto* spinnerLayout = new QHBoxLayout(spinner_);
  spinnerLayout->addWidget(new CircularProgress(36, spinner_), 0, Qt::AlignCenter);
  spinner_->setMinimumHeight(120);
  spinner_->hide();
  cardColumn->addWidget(spinner_);
  formHost_ = new QWidget(card_);
  auto* formColumn = new QVBoxLayout(formHost_);
  formColumn->setContentsMargins(0, 0, 0, 0);
  formColumn->setSpacing(16);
  fieldsHost_ = new QWidget(formHost_);
  flow_ = new FlowLayout(fieldsHost_, kFieldGap, kFieldGap);
  flow_->setContentsMargins(0, 0, 0, 0);
  formColumn->addWidget(fieldsHost_);
  if (options_.extra) formColumn->addWidget(options_.extra);
  controllerError_ = new QLabel(formHost_);
  controllerError_->setWordWrap(true);
  setTone(controllerError_, TextTone::Error);
  controllerError_->hide();
  formColumn->addWidget(controllerError_);
  // The caption depends on whether a record id was given: update for an existing record, save for
  // a new one.
  save_ = new QPushButton(options_.recordId ? QStringLiteral(u"تحديث") : QStringLiteral(u"حفظ"), formHost_);
  setButtonKind(save_, ButtonKind::Filled);
  // Stretched to the card's width: keep the caption beside its icon, in the middle.
  save_->setStyleSheet(QStringLiteral("text-align: center;"));
  save_->setIcon(AppGlyph::icon(AppGlyphKind::check, AppGlyph::Tone::OnPrimary));
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = submit();
    Q_UNUSED(task);
  });
  formColumn->addWidget(save_);
  cardColumn->addWidget(formHost_);
  // The form's resizes reach eventFilter, which re-lays out the fields.
  formHost_->installEventFilter(this);
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  // The stretches of 1, 100 and 1 give the card nearly all the width, and centre it once its
  // maximum width caps it.
  centre->addWidget(card_, 100);
  centre->addStretch(1);
  column_->addLayout(centre);
  column_->addStretch(1);

  // Controls, with their starting values, validated at once.
  const QString today = AppFormatters::syriaToday();
  for (const FieldSpec& spec : options_.fields) {
    Field field;
    field.spec = spec;
    // `!options_.recordId` tells startValue whether the form is for a new record; `today` is
    // passed along with the given values.
    field.value = FormRules::startValue(spec, options_.initialValues, !options_.recordId, today);
    fields_.append(field);
  }
  // All values are set before any control is built, and each control then shows its value as it is
  // made.
  for (Field& field : fields_) buildField(field);

  if (context_.container && options_.provider) {
    providerSub_ = followCrudController(
        *context_.container, *options_.provider,
        [this](CrudController* controller) {
          // Disconnecting first stops the previous controller's changed signal from updating this
          // page.
          disconnect(stateConn_);
          controller_ = controller;
          if (controller) {
            stateConn_ =
                connect(controller, &CrudController::changed, this, [this] { updateControllerError(); });
          }
          updateControllerError();
        },
        [this](CrudController*) {
          // The record is read again as the new user or branch sees it; given values stay as given.
          if (!options_.recordId || options_.initialValues) return;
          QCoro::Task<void> task = loadRecord();
          Q_UNUSED(task);
        });
  }
  updateControllerError();
  // If a controller is already known, a record found in its cached list fills the form before any
  // load.
  fillFromCachedList();
  updateSaveButton();
  if (options_.recordId && !options_.initialValues) {
    // The load is posted to the event loop, after the constructor. If the cached list already
    // filled the form, loadRecord shows no spinner.
    QTimer::singleShot(0, this, [this] {
      QCoro::Task<void> task = loadRecord();
      Q_UNUSED(task);
    });
  }
}

EntityFormPage::~EntityFormPage() = default;

EntityFormPage::Field* EntityFormPage::find(const QString& name) {
  for (Field& f : fields_) {
    // The first field with this name is returned; an unknown name gives null.
    if (f.spec.name == name) return &f;
  }
  return nullptr;
}

const EntityFormPage::Field* EntityFormPage::find(const QString& name) const {
  // The const version reuses the non-const search and only returns a const pointer.
  return const_cast<EntityFormPage*>(this)->find(name);
}

void EntityFormPage::buildField(Field& field) {
  const FieldSpec& spec = field.spec;
  const QString name = spec.name;
  field.block = new QWidget(fieldsHost_);
  field.block->setObjectName(QStringLiteral("field-") + name);
  auto* column = new QVBoxLayout(field.block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // Required fields get " *" after their label.
  auto* label = new QLabel(spec.label + (spec.required ? QStringLiteral(" *") : QString()), field.block);
  setTextStyle(label, TextStyle::LabelLarge, true);
  column->addWidget(label);

  switch (spec.type) {
    case FieldType::dropdown:
      if (spec.searchable) {
        auto* picker = new EntitySearchableField(spec, field.block);
        // A pick is a complete edit, so it both changes and touches the field.
        connect(picker, &EntitySearchableField::picked, this, [this, name](const QString& value) {
          userChanged(name, value);
          markTouched(name);
        });
        field.input = picker;
      } else {
        auto* combo = new QComboBox(field.block);
        combo->setPlaceholderText(spec.hint.value_or(QString()));
        // activated fires only on the user's choice, not on setCurrentIndex from showValue. An
        // item with empty data clears the value.
        connect(combo, &QComboBox::activated, this, [this, name, combo](int index) {
          const QString v = combo->itemData(index).toString();
          userChanged(name, v.isEmpty() ? FieldValue() : FieldValue(v));
          markTouched(name);
        });
        field.input = combo;
      }
      break;
    case FieldType::multiline: {
      auto* edit = new QPlainTextEdit(field.block);
      edit->setPlaceholderText(spec.hint.value_or(QString()));
      // Tab moves focus instead of inserting a tab character.
      edit->setTabChangesFocus(true);
      const int line = edit->fontMetrics().lineSpacing();
      // The height is four lines plus 24 px; for example, a line spacing of 20 gives 104.
      edit->setFixedHeight(4 * line + 24);
      connect(edit, &QPlainTextEdit::textChanged, this, [this, name, edit] {
        const QString t = edit->toPlainText();
        userChanged(name, t.isEmpty() ? FieldValue() : FieldValue(t));
      });
      // QPlainTextEdit has no editingFinished, so its focus-out goes through eventFilter to mark
      // the field touched.
      edit->installEventFilter(this);
      field.input = edit;
      break;
    }
    default: {
      auto* edit = new QLineEdit(field.block);
      edit->setPlaceholderText(spec.hint.value_or(QString()));
      // Numbers, phones and e-mail addresses start at the reading start too, like the Arabic texts.
      edit->setAlignment(
          Qt::AlignAbsolute | Qt::AlignVCenter |
          (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
      if (spec.type == FieldType::number) {
        installDecimalFilter(edit);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      } else if (spec.type == FieldType::email) {
        edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
      } else if (spec.type == FieldType::phone) {
        edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
      } else if (spec.type == FieldType::date) {
        edit->setInputMethodHints(Qt::ImhDate);
        if (!spec.hint) edit->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
      }
      // The field's current text, not the signal's: the decimal filter may have replaced it since.
      connect(edit, &QLineEdit::textChanged, this, [this, name, edit] {
        const QString t = edit->text();
        userChanged(name, t.isEmpty() ? FieldValue() : FieldValue(t));
      });
      // editingFinished (Enter or losing focus) marks the field touched, so its error may now
      // show.
      connect(edit, &QLineEdit::editingFinished, this, [this, name] { markTouched(name); });
      // Enter saves, as the button does, and only where the button may.
      connect(edit, &QLineEdit::returnPressed, this, [this] {
        if (!canSave()) return;
        QCoro::Task<void> task = submit();
        Q_UNUSED(task);
      });
      field.input = edit;
    }
  }
  field.input->setObjectName(name);
  field.input->setAccessibleName(spec.label);
  column->addWidget(field.input);
  field.error = new QLabel(field.block);
  setTone(field.error, TextTone::Error);
  setTextStyle(field.error, TextStyle::BodySmall);
  field.error->hide();
  column->addWidget(field.error);
  flow_->addWidget(field.block);
  // Puts the starting value into the new control and sets its error state.
  showValue(field);
}

void EntityFormPage::showValue(Field& field) {
  const QString text = field.value.value_or(QString());
  if (auto* edit = qobject_cast<QLineEdit*>(field.input)) {
    // The text is set only when it differs, so the cursor is not reset. Signals are blocked so a
    // fill from code does not come back through userChanged.
    if (edit->text() != text) {
      const QSignalBlocker block(edit);
      edit->setText(text);
    }
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field.input)) {
    if (plain->toPlainText() != text) {
      const QSignalBlocker block(plain);
      plain->setPlainText(text);
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(field.input)) {
    const QSignalBlocker block(combo);
    // The combo is rebuilt from spec.items on every call, with signals blocked, which is how
    // setFieldItems takes effect. With no value the index is -1 and the placeholder shows.
    combo->clear();
    for (const FieldChoice& c : FormRules::choicesWithCurrent(field.spec.items, field.value)) {
      combo->addItem(FormRules::captionOf(c), c.value);
    }
    combo->setCurrentIndex(field.value ? combo->findData(*field.value) : -1);
  } else if (auto* picker = qobject_cast<EntitySearchableField*>(field.input)) {
    picker->setItems(FormRules::choicesWithCurrent(field.spec.items, field.value));
    picker->setValue(field.value);
  }
  showError(field);
}

void EntityFormPage::showError(Field& field) {
  const std::optional<QString> error = shownError(field.spec.name);
  field.error->setText(error.value_or(QString()));
  field.error->setVisible(error.has_value());
  // The picker paints its own error border; other inputs get theirs through setFieldError.
  if (auto* picker = qobject_cast<EntitySearchableField*>(field.input)) {
    picker->setError(error.has_value());
  } else {
    setFieldError(field.input, error.has_value());
  }
}

void EntityFormPage::userChanged(const QString& name, const FieldValue& value) {
  Field* f = find(name);
  // Unknown names and unchanged values are ignored. A change does not touch the field, so typing
  // alone shows no error on an untouched field.
  if (!f || f->value == value) return;
  f->value = value;
  showError(*f);
}

void EntityFormPage::markTouched(const QString& name) {
  Field* f = find(name);
  // Once touched, a field stays touched; only the first touch refreshes the error.
  if (!f || f->touched) return;
  f->touched = true;
  showError(*f);
}

bool EntityFormPage::eventFilter(QObject* watched, QEvent* event) {
  // The form's width changes with the page's scroll bar too, not only with the window.
  // After the resize, not inside it: new field widths change the form's height, and a scroll area that
  // shows or hides its bar for that height resizes the form again from within the same resize.
  if (watched == formHost_ && event->type() == QEvent::Resize) {
    QTimer::singleShot(0, this, [this] { layoutFields(); });
  }
  // Only multiline edits and formHost_ install this filter, so in practice this marks multiline
  // fields touched when they lose focus.
  if (event->type() == QEvent::FocusOut) {
    for (const Field& f : fields_) {
      if (f.input == watched) {
        markTouched(f.spec.name);
        break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

FieldValue EntityFormPage::value(const QString& name) const {
  const Field* f = find(name);
  return f ? f->value : FieldValue();
}

void EntityFormPage::setValue(const QString& name, const FieldValue& value) {
  Field* f = find(name);
  if (!f) return;
  // Unlike userChanged there is no equality check, and the field is not touched.
  f->value = value;
  showValue(*f);
}

FormValues EntityFormPage::values() const {
  FormValues out;
  for (const Field& f : fields_) out.insert(f.spec.name, f.value);
  return out;
}

void EntityFormPage::setFieldItems(const QString& name, const QList<FieldChoice>& items) {
  Field* f = find(name);
  if (!f) return;
  // The field's items are replaced in its copy of the spec, then the control is rebuilt around the
  // current value.
  f->spec.items = items;
  showValue(*f);
}

std::optional<QString> EntityFormPage::shownError(const QString& name) const {
  const Field* f = find(name);
  // An untouched field shows no error even when invalid; for example, an empty required field
  // stays quiet until it is left or a save is tried.
  if (!f || !f->touched) return std::nullopt;
  const ValidationResult error = FormRules::validate(f->spec, f->value);
  if (!error) return std::nullopt;
  return AppValidators::message(*error);
}

bool EntityFormPage::isValid() const {
  // Checks every field whether touched or not; with no fields the form counts as valid.
  return std::all_of(fields_.begin(), fields_.end(),
                     [](const Field& f) { return !FormRules::validate(f.spec, f.value).has_value(); });
}

QWidget* EntityFormPage::control(const QString& name) const {
  const Field* f = find(name);
  return f ? f->input : nullptr;
}

bool EntityFormPage::canSave() const {
  // Validity is not part of this check; submit checks it after marking every field touched.
  return !saving_ && canMutate_;
}

void EntityFormPage::updateSaveButton() {
  save_->setEnabled(canSave());
  save_->setIcon(saving_ ? CircularProgress::icon()
                         : AppGlyph::icon(AppGlyphKind::check, AppGlyph::Tone::OnPrimary));
}

void EntityFormPage::updateControllerError() {
  // Without a controller the error line is hidden.
  const std::optional<QString> error = controller_ ? controller_->state().error : std::nullopt;
  controllerError_->setText(error.value_or(QString()));
  controllerError_->setVisible(error.has_value());
}

void EntityFormPage::patch(const QJsonObject& record) {
  // adaptRecord, when given, reshapes the record first. Every field is then overwritten and shown
  // again.
  const FormValues values =
      FormRules::patch(options_.fields, options_.adaptRecord ? options_.adaptRecord(record) : record);
  for (Field& f : fields_) {
    f.value = values.value(f.spec.name);
    showValue(f);
  }
  // filled_ stops later reloads from hiding the form behind the spinner.
  filled_ = true;
}

void EntityFormPage::fillFromCachedList() {
  if (!options_.recordId || !controller_) return;
  for (const Record& r : controller_->state().items) {
    // The record's id is compared as text with recordId, and the first match fills the form.
    if (RawValue(r.value(QStringLiteral("id"))).text() == *options_.recordId) {
      patch(r);
      return;
    }
  }
}

void EntityFormPage::setLoading(bool loading) {
  loading_ = loading;
  spinner_->setVisible(loading);
  formHost_->setVisible(!loading);
}

void EntityFormPage::setSaving(bool saving) {
  saving_ = saving;
  updateSaveButton();
}

QCoro::Task<void> EntityFormPage::loadRecord() {
  const QPointer<EntityFormPage> self(this);
  // The controller is captured before the await, so a later switch of controller does not change
  // which one is used here.
  const QPointer<CrudController> controller = controller_;
  if (!controller || !options_.recordId) co_return;
  // The spinner shows only when no data is on screen yet; a reload of cached data keeps the form
  // visible.
  const bool spinner = !filled_;
  if (spinner) setLoading(true);
  QString failure;
  std::optional<Record> record;
  try {
    QCoro::Task<std::optional<Record>> find = controller->find(*options_.recordId, true);
    // When kLoadLimit passes first, withTimeLimit throws and the message becomes the failure text.
    record = co_await withTimeLimit(std::move(find), kLoadLimit);
  } catch (...) {
    failure = currentFailureText();
  }
  // The page may be gone after the await; nothing of it is touched then.
  if (!self) co_return;
  // A load that finds no record and does not fail changes nothing and shows no message.
  if (record && failure.isEmpty()) patch(*record);
  if (!failure.isEmpty()) showSnackMessage(this, QStringLiteral(u"تعذر تحميل بيانات السجل: ") + failure);
  if (spinner) setLoading(false);
}

QCoro::Task<void> EntityFormPage::submit() {
  // This blocks a second submit while one is saving, and any submit where mutation is not allowed.
  if (!canSave()) co_return;
  // Every field is marked touched so that all of its errors show before validity is checked.
  for (Field& f : fields_) {
    f.touched = true;
    showError(f);
  }
  if (!isValid()) co_return;
  const QPointer<EntityFormPage> self(this);
  setSaving(true);
  const QJsonObject body = FormRules::submitValues(options_.fields, values());
  bool ok = false;
  try {
    // onSubmit takes precedence over the controller. With neither, ok stays false, nothing is sent
    // and saving simply ends.
    if (options_.onSubmit) {
      QCoro::Task<bool> submit = options_.onSubmit(body);
      ok = co_await withTimeLimit(std::move(submit), kSaveLimit);
    } else if (controller_) {
      QCoro::Task<bool> call =
          options_.recordId ? controller_->update(*options_.recordId, body) : controller_->create(body);
      ok = co_await withTimeLimit(std::move(call), kSaveLimit);
    }
  } catch (...) {
    const QString failure = currentFailureText();
    // The page may be gone by the time the failure arrives, so the message is shown only through a
    // live pointer.
    if (self) showSnackMessage(self, QStringLiteral(u"تعذر حفظ البيانات: ") + failure);
    ok = false;
  }
  if (!self) co_return;
  setSaving(false);
  // On failure the form stays as it is, so the user can try again.
  if (!ok) co_return;
  showSnackMessage(this, QStringLiteral(u"تم حفظ البيانات بنجاح"), std::chrono::milliseconds(4000));
  if (context_.go) context_.go(options_.backRoute);
}

void EntityFormPage::layoutFields() {
  // The breakpoints use the window's width, not the page's.
  const double windowWidth = window() ? window()->width() : width();
  // The width the card gives its form (its margins and border taken off). A full-width field holds the
  // form at its last width, so when the window narrows the room the page now leaves the card caps it.
  const int frameSide = card_->width() - card_->contentsRect().width();
  const QMargins page = column_->contentsMargins();
  // For example, with a viewport of 800, page margins of 24 each side, frameSide 2 and
  // kMaxCardWidth above 752, room = 752 − 2 − 40 = 710.
  const int room = std::min(kMaxCardWidth, scroll_->viewport()->width() - page.left() - page.right()) -
                   frameSide - 2 * kCardPadding;
  const int inner = std::max(
      120, std::min(room, formHost_->isVisible() ? formHost_->width() : card_->width() - 2 * kCardPadding));
  for (Field& f : fields_) {
    std::optional<double> w = FormRules::fieldWidth(f.spec, windowWidth);
    // Two a row on a tablet-wide window, even when the card is narrower than the window suggests.
    if (w && Responsive::isTablet(windowWidth)) w = std::min(*w, (inner - kFieldGap) / 2.0);
    // A field with no width of its own takes the full inner width.
    f.block->setFixedWidth(w ? std::min(int(*w), inner) : inner);
  }
  // updateGeometry makes the flow layout recompute its height for the new widths.
  fieldsHost_->updateGeometry();
}

void EntityFormPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyEntityPagePadding(frame_, this);
  // Deferred like the resize in eventFilter, so the new widths are applied after this resize and
  // not inside it.
  QTimer::singleShot(0, this, [this] { layoutFields(); });
}

}  // namespace kivo
