#include "core/components/obscured_field.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/theme/app_theme.h"

namespace kivo {

TextFormField::TextFormField(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  label_ = new QLabel(options_.label, this);
  setTextStyle(label_, TextStyle::LabelLarge);
  label_->setWordWrap(true);
  layout->addWidget(label_);

  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(options_.placeholder);
  edit_->setAccessibleName(options_.label);
  edit_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  if (options_.leftToRight) {
    edit_->setLayoutDirection(Qt::LeftToRight);
    edit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  edit_->installEventFilter(this);
  label_->setBuddy(edit_);
  layout->addWidget(edit_);

  message_ = new QLabel(this);
  setTextStyle(message_, TextStyle::BodySmall);
  message_->setWordWrap(true);
  layout->addWidget(message_);

  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    edited_ = true;
    refreshMessage();
    Q_EMIT textChanged(text);
  });
  connect(edit_, &QLineEdit::returnPressed, this, &TextFormField::submitted);
  refreshMessage();
}

QString TextFormField::text() const {
  return edit_->text();
}

void TextFormField::setText(const QString& text) {
  edit_->setText(text);
}

void TextFormField::setLeadingIcon(const QIcon& icon) {
  // A left-to-right field is laid out left to right, so its start is the page's end.
  const bool flipped = edit_->layoutDirection() != layoutDirection();
  edit_->addAction(icon, flipped ? QLineEdit::TrailingPosition : QLineEdit::LeadingPosition);
}

void TextFormField::clear() {
  edit_->clear();
}

ValidationResult TextFormField::error() const {
  return AppValidators::validate(edit_->text(), options_.validators);
}

void TextFormField::markTouched() {
  touched_ = true;
  refreshMessage();
}

void TextFormField::resetTouched() {
  touched_ = false;
  edited_ = false;
  refreshMessage();
}

QString TextFormField::messageText() const {
  if (touched_) {
    if (const ValidationResult e = error()) return AppValidators::message(*e);
  }
  return options_.hint;
}

bool TextFormField::eventFilter(QObject* watched, QEvent* event) {
  // Leaving a field that was edited makes it touched, so mistakes show once the user moves on.
  if (watched == edit_ && event->type() == QEvent::FocusOut && edited_ && !touched_) markTouched();
  return QWidget::eventFilter(watched, event);
}

void TextFormField::refreshMessage() {
  const bool invalid = touched_ && error().has_value();
  message_->setText(messageText());
  message_->setVisible(!message_->text().isEmpty());
  setTone(message_, invalid ? TextTone::Error : TextTone::Muted);
  setFieldError(edit_, invalid);
}

ObscuredField::ObscuredField(Options options, QWidget* parent) : TextFormField(std::move(options), parent) {
  QLineEdit* edit = lineEdit();
  // The bullet of hidden text is the same on every platform.
  edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
  lock_ = edit->addAction(QIcon(), QLineEdit::LeadingPosition);
  toggle_ = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
  connect(toggle_, &QAction::triggered, this, [this] { setObscured(!isObscured()); });
  setObscured(true);
}

bool ObscuredField::isObscured() const {
  return lineEdit()->echoMode() == QLineEdit::Password;
}

void ObscuredField::setObscured(bool obscured) {
  QLineEdit* edit = lineEdit();
  edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
  // No prediction, capitalisation or learning of a password while it is hidden.
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  if (obscured) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
  edit->setInputMethodHints(hints);
  toggle_->setToolTip(obscured ? showTooltip() : hideTooltip());
  toggle_->setText(obscured ? showTooltip() : hideTooltip());
  refreshGlyphs();
}

void ObscuredField::changeEvent(QEvent* event) {
  TextFormField::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshGlyphs();
}

void ObscuredField::refreshGlyphs() {
  // The glyphs take the field's own secondary text colour, so they follow whatever palette the page
  // gives the field (the sign-in pages keep the light look in both themes).
  const QColor color = palette().color(QPalette::PlaceholderText);
  lock_->setIcon(AppGlyph::icon(AppGlyphKind::lock, color));
  toggle_->setIcon(AppGlyph::icon(isObscured() ? AppGlyphKind::eye : AppGlyphKind::eyeOff, color));
}

}  // namespace kivo
