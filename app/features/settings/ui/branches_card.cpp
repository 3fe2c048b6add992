/*
 * Builds the branch list card from the signed-in user record and runs its two actions, switching
 * branch and creating one. An AuthWatch calls rebuildList on each change of the user record;
 * rebuildList throws away every row and builds fresh ones, so rows_ mirrors the record last seen.
 * switchBranch and createBranch set a busy flag and start a static coroutine that holds the card
 * and container only through QPointer, so a card or container deleted during the request is
 * noticed before it is touched. After a create, refreshSignedInUser re-reads the user, and the new
 * branch reaches the list through that same watch path.
 */
#include "features/settings/ui/branches_card.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/components/circular_progress.h"
#include "core/components/flow_layout.h"
#include "core/components/obscured_field.h"
#include "core/components/page_parts.h"
#include "core/components/snack_message.h"
#include "core/components/state_views.h"
#include "core/components/status_badges.h"
#include "core/network/api_client.h"
#include "core/state/session_scope.h"
#include "core/storage/storage_provider.h"
#include "core/utils/raw_value.h"
#include "features/auth/auth_controller.h"
#include "features/auth/ui/auth_watch.h"
#include "features/auth/ui/sign_in_parts.h"
#include "features/settings/ui/settings_parts.h"

namespace kivo {
namespace {

// Returns the trimmed text of a JSON value, or the fallback when it trims to empty; a branch whose
// name is missing or only spaces is shown as "-".
QString textOr(const QJsonValue& value, const QString& fallback) {
  const QString text = RawValue(value).text().trimmed();
  return text.isEmpty() ? fallback : text;
}

}  // namespace

// The scope and token are captured before the first await, and sameSession re-reads both after
// each await. It is checked twice because saveSession awaits too, so the identity can change
// during the save as well as during the request.
QCoro::Task<void> refreshSignedInUser(QPointer<ProviderContainer> container) {
  // With no container the task ends at once, without throwing.
  if (!container) co_return;
  const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
  const std::shared_ptr<SessionStorage> session = container->read(sessionStorageProvider);
  // The reply belongs to who asked: after a sign-out or another sign-in meanwhile it is neither stored nor
  // shown (the session scope starts afresh with every identity; the token tells a new sign-in apart).
  const quint64 scope = container->read(sessionScopeProvider);
  const std::optional<QString> token = session->token();
  const auto sameSession = [&] {
    return container && container->read(sessionScopeProvider) == scope && session->token() == token;
  };
  // Request and payload errors are not caught here; they reach the caller, and runCreate catches
  // them.
  const QJsonObject user = AuthController::requireSessionPayload(co_await api->get(QStringLiteral("/me")));
  if (!sameSession()) co_return;
  // An absent token is stored as an empty string.
  co_await session->saveSession(token.value_or(QString()), user);
  if (!sameSession()) co_return;
  container->read(authProvider)->replaceUser(user);
}

BranchesCard::BranchesCard(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  QVBoxLayout* layout = fillWithCard(this);
  // The layout fillWithCard returns lives on the card, so its parent widget is the card and is
  // used as the parent of the labels.
  QWidget* card = layout->parentWidget();
  layout->addWidget(
      textLabel(QStringLiteral(u"فروع المركز (Business)"), TextStyle::SectionHeading, card, true));
  layout->addWidget(
      textLabel(QStringLiteral(u"كل فرع له زبائنه ومخزنه وفواتيره. مدير الورشة يبدّل بين الفروع من هنا."),
                TextStyle::BodyMedium, card, false, TextTone::Muted));
  // list_ holds only the branch rows or the empty view; rebuildList empties and refills it, while
  // the header, divider and form around it stay.
  list_ = new QVBoxLayout;
  list_->setSpacing(8);
  layout->addLayout(list_);

  auto* divider = new QFrame(card);
  divider->setProperty("kivoDivider", true);
  layout->addSpacing(4);
  layout->addWidget(divider);
  layout->addSpacing(4);

  auto* form = new QWidget(card);
  auto* flow = new FlowLayout(form, 12, 10);
  using namespace AppValidators;
  name_ = new TextFormField({.label = QStringLiteral(u"اسم الفرع"), .validators = {required}}, form);
  slug_ = new TextFormField({.label = QStringLiteral(u"رمز الفرع (إنجليزي للدخول)"),
                             .placeholder = QStringLiteral("branch-damascus"),
                             .validators = {required},
                             .leftToRight = true},
                            form);
  phone_ = new TextFormField({.label = QStringLiteral(u"هاتف الفرع (اختياري)"), .leftToRight = true}, form);
  phone_->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  // Each field's submitted signal runs createBranch just like the button; the creating_ flag stops
  // a second request while one is running.
  for (TextFormField* f : {name_, slug_, phone_}) {
    f->setMinimumWidth(200);
    f->setMaximumWidth(240);
    flow->addWidget(f);
    connect(f, &TextFormField::submitted, this, &BranchesCard::createBranch);
  }
  add_ = new BusyButton(QStringLiteral(u"إضافة فرع"), form);
  setButtonKind(add_, ButtonKind::Filled);
  add_->setIdleIcon(AppGlyph::icon(AppGlyphKind::add, AppGlyph::Tone::OnPrimary));
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, &BranchesCard::createBranch);
  // The button sits at the end of the fields' line, level with the fields.
  auto* addHolder = new QWidget(form);
  auto* addLayout = new QVBoxLayout(addHolder);
  addLayout->setContentsMargins(0, 24, 0, 0);
  addLayout->addWidget(add_);
  flow->addWidget(addHolder);
  layout->addWidget(form);

  // The watch rebuilds the list on each change of the user record; the call after it builds the
  // list for the state at construction.
  watch_ = new AuthWatch(
      container_, [this] { rebuildList(); }, this);
  rebuildList();
}

QPushButton* BranchesCard::addButton() const {
  return add_;
}

// Rows that are current, or were built while a switch ran, keep open null, so those ids return
// null just like an unknown id.
QPushButton* BranchesCard::openButton(const QString& id) const {
  for (const Row& row : rows_) {
    if (row.id == id) return row.open;
  }
  return nullptr;
}

QString BranchesCard::currentBranchId() const {
  for (const Row& row : rows_) {
    if (row.current) return row.id;
  }
  return QString();
}

// With no signed-in user the record is an empty object, so there are no branches and the empty
// view is shown.
void BranchesCard::rebuildList() {
  const AuthState state = watch_->state();
  const QJsonObject user = state.user.value_or(QJsonObject());
  // Later, not now: this may run inside the click of a button of the old list.
  const auto drop = [this](QWidget* w) {
    if (!w) return;
    list_->removeWidget(w);
    w->hide();
    w->deleteLater();
  };
  // Every old row widget and the old empty view are dropped, and rows_ is cleared, before any new
  // row is built.
  for (Row& row : rows_) drop(row.widget);
  rows_.clear();
  drop(empty_);
  empty_ = nullptr;

  const QString current = RawValue(user.value(QStringLiteral("workshop_id"))).text();
  const QJsonArray branches = user.value(QStringLiteral("branches")).toArray();
  for (const QJsonValue& value : branches) {
    if (!value.isObject()) continue;
    const QJsonObject branch = value.toObject();
    Row row;
    row.id = RawValue(branch.value(QStringLiteral("id"))).text();
    // The non-empty check stops a branch without an id from counting as current when the user has
    // no workshop_id, since two empty strings would compare equal.
    row.current = !row.id.isEmpty() && row.id == current;
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    // Only a JSON true counts as head office; a missing key, "true" or 1 gets the branch glyph.
    const bool hq = branch.value(QStringLiteral("is_hq")) == QJsonValue(true);
    h->addWidget(new AppGlyph(hq ? AppGlyphKind::workshop : AppGlyphKind::branch, 24, {}, line));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(textLabel(textOr(branch.value(QStringLiteral("name")), QStringLiteral("-")),
                               TextStyle::TitleSmall, line, true));
    texts->addWidget(textLabel(
        QStringLiteral(u"رمز الدخول: ") + textOr(branch.value(QStringLiteral("slug")), QStringLiteral("-")),
        TextStyle::BodySmall, line, false, TextTone::Muted));
    h->addLayout(texts, 1);
    // Three cases: the current branch gets the chip; while a switch runs, other branches get a
    // spinner with no button, so no second switch can start; otherwise they get "فتح".
    if (row.current) {
      h->addWidget(new StatusChip(QStringLiteral(u"الفرع الحالي"), AppTheme::current().colors.primary, line));
    } else if (switching_) {
      h->addWidget(new CircularProgress(18, line));
    } else {
      row.open = new QPushButton(QStringLiteral(u"فتح"), line);
      setButtonKind(row.open, ButtonKind::Text);
      row.open->setAutoDefault(false);
      bool ok = false;
      // The id must parse as an integer; a non-numeric id such as "abc" gives a disabled button.
      // The parsed number is captured by value for the click.
      const qint64 id = row.id.toLongLong(&ok);
      row.open->setEnabled(ok);
      connect(row.open, &QPushButton::clicked, this, [this, id] { switchBranch(id); });
      h->addWidget(row.open);
    }
    row.widget = line;
    list_->addWidget(line);
    line->show();  // at once, not after the layout's queued show: the list is current as soon as it is built
    rows_.append(row);
  }
  // The empty view also appears when branches holds entries but none of them is an object.
  if (rows_.isEmpty()) {
    empty_ = new EmptyView(QStringLiteral(u"لا توجد فروع بعد"),
                           QStringLiteral(u"أضف فرعاً جديداً من الإجراء المتاح في هذه الصفحة."));
    list_->addWidget(empty_);
    empty_->show();
  }
}

void BranchesCard::switchBranch(qint64 id) {
  // Returns if a switch is already running or the container is gone.
  if (switching_ || !container_) return;
  // switching_ is set before the rebuild so the rebuilt rows show spinners instead of buttons; the
  // coroutine is started and not awaited.
  switching_ = true;
  rebuildList();
  runSwitch(QPointer<BranchesCard>(this), container_, id);
}

QCoro::Task<void> BranchesCard::runSwitch(QPointer<BranchesCard> self, QPointer<ProviderContainer> container,
                                          qint64 id) {
  AuthController* auth = container->read(authProvider);
  const bool ok = co_await auth->switchBranch(id);
  // The card may have been deleted while the switch ran, so nothing on it is touched without this
  // check.
  if (!self) co_return;
  self->switching_ = false;
  if (ok) {
    showSnackMessage(self, QStringLiteral(u"تم التبديل إلى الفرع"));
  } else if (container) {
    // The controller keeps the failure in its state instead of raising it; it is shown all the same.
    showSnackMessage(self,
                     container->read(authProvider)->state().error.value_or(QStringLiteral(u"تعذر الحفظ")));
  }
  // Rebuilding with switching_ cleared brings back the open buttons; switchFinished is emitted
  // last, after the list is current.
  self->rebuildList();
  Q_EMIT self->switchFinished();
}

void BranchesCard::createBranch() {
  if (creating_ || !container_) return;
  bool valid = true;
  // Every field is marked touched so all errors show, but once one field fails, the later fields'
  // isValid is no longer called.
  for (TextFormField* f : {name_, slug_, phone_}) {
    f->markTouched();
    valid = valid && f->isValid();
  }
  if (!valid) return;
  creating_ = true;
  add_->setBusy(true);
  const QString phone = phone_->text().trimmed();
  QJsonObject body{{QStringLiteral("name"), name_->text().trimmed()},
                   {QStringLiteral("slug"), slug_->text().trimmed()}};
  // An empty phone is sent as JSON null rather than as an empty string.
  body.insert(QStringLiteral("phone"), phone.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(phone));
  runCreate(QPointer<BranchesCard>(this), container_, body);
}

QCoro::Task<void> BranchesCard::runCreate(QPointer<BranchesCard> self, QPointer<ProviderContainer> container,
                                          QJsonObject body) {
  std::optional<QString> failure;
  // created separates a POST that succeeded from a later failure: if the POST works but the
  // refresh throws, the fields are already cleared, yet the failure text is shown, because failure
  // is tested first.
  bool created = false;
  try {
    // A missing container goes down the same catch path as a failed request, with the unreachable
    // message.
    if (!container) throw ApiException(ApiEnvelope::unreachableMessage());
    const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
    co_await api->post(QStringLiteral("/branches"), body);
    created = true;
    // The fields are cleared only if the card still exists; the refresh still runs either way.
    if (self) {
      for (TextFormField* f : {self->name_, self->slug_, self->phone_}) {
        f->clear();
        f->resetTouched();
      }
    }
    co_await refreshSignedInUser(container);
  } catch (...) {
    // currentFailureText is called inside the handler, where the caught exception is current.
    failure = currentFailureText();
  }
  if (!self) co_return;
  if (failure) {
    showSnackMessage(self, *failure);
  } else if (created) {
    showSnackMessage(self, QStringLiteral(u"تم إنشاء الفرع"));
  }
  // The busy state is cleared on every path where the card still exists, and createFinished
  // follows.
  self->creating_ = false;
  self->add_->setBusy(false);
  Q_EMIT self->createFinished();
}

}  // namespace kivo
