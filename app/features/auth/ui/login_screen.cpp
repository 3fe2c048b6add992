/*
 * Builds the sign-in pages and registers them with the screen registry. These are a splash that
 * restores the session and routes onward, a staff sign-in page used in workshop, platform and
 * first-run setup modes, and a car-owner portal sign-in. Each page reaches AuthController through
 * the ProviderContainer in its ScreenContext and moves on with navigate(). Asynchronous work runs
 * in QCoro coroutines that take a QPointer to the page and check it again after each co_await,
 * because the page can be destroyed while a request is pending. LoginScreen builds each mode's
 * form lazily and only the layout (wide or narrow) that the window width needs, moving one card
 * between them, while AuthWatch pushes auth changes into syncAuth.
 */
#include "features/auth/ui/login_screen.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/auth/auth_controller.h"
#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/brand_decor.h"
#include "core/components/circular_progress.h"
#include "core/components/flow_layout.h"
#include "core/components/obscured_field.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/route_page.h"
#include "core/components/snack_message.h"
#include "core/network/api_client.h"
#include "core/theme/app_theme.h"
#include "features/auth/ui/sign_in_dialogs.h"
#include "features/auth/ui/sign_in_parts.h"

// Category for the raw sign-in failure text; the card itself shows the reworded text from
// friendlyLoginError.
Q_LOGGING_CATEGORY(kivoSignIn, "kivo.signin")

namespace kivo {
namespace {

const QString kPlatformHome = QStringLiteral("/platform");
const QString kWorkshopHome = QStringLiteral("/dashboard");
const QString kBrandLine = QStringLiteral(u"نظام إدارة مراكز صيانة السيارات");
const QString kHeadlineFirst = QStringLiteral(u"إدارة ورشتك.");
const QString kHeadlineSecond = QStringLiteral(u"بكل تفاصيلها. من مكان واحد.");

// Landing route after a sign-in: platform administrators go to the platform page, everyone else
// goes to the workshop dashboard.
QString homeOf(const AuthState& state) {
  return state.isPlatformAdmin() ? kPlatformHome : kWorkshopHome;
}

// A scroll area that shows the backdrop through it.
QScrollArea* clearScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport, the content widget and the stylesheet are all made transparent, so the page's
  // painted backdrop shows behind the scrolled content.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // The object name lets the stylesheet below address this content widget by id.
  content->setObjectName(QStringLiteral("kivoClearContent"));
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget, #kivoClearContent { background: transparent; }"));
  scroll->setWidget(content);
  return scroll;
}

// The two-line headline: the first line in the text colour, the second in the primary colour.
QWidget* headline(TextStyle style, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(textLabel(kHeadlineFirst, style, box, true));
  layout->addWidget(textLabel(kHeadlineSecond, style, box, true, TextTone::Primary));
  return box;
}

QWidget* featureChip(const QString& text, QWidget* parent) {
  // Colours come from the parent's theme, so the chip's surface and outline follow lookOf(parent).
  const AppTheme& t = lookOf(parent);
  auto* chip = new QFrame(parent);
  chip->setObjectName(QStringLiteral("kivoFeatureChip"));
  chip->setStyleSheet(QStringLiteral("#kivoFeatureChip { background: %1; border: 1px solid %2; "
                                     "border-radius: 16px; }")
                          .arg(cssColor(t.colors.surface), cssColor(t.colors.outlineVariant)));
  auto* layout = new QHBoxLayout(chip);
  layout->setContentsMargins(12, 7, 14, 7);
  layout->setSpacing(6);
  layout->addWidget(new AppGlyph(AppGlyphKind::check, 16, t.colors.primary, chip));
  QLabel* name = textLabel(text, TextStyle::LabelLarge, chip);
  // Wrapping is off, so each chip keeps its label on one line and the flow layout moves the whole
  // chip to the next row.
  name->setWordWrap(false);
  layout->addWidget(name);
  return chip;
}

// The card that leads to the car owner's sign-in.
class LinkCard : public QPushButton {
 public:
  LinkCard(const QString& title, const QString& text, QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("kivoLinkCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAutoDefault(false);
    const AppTheme& t = lookOf(parent);
    setStyleSheet(QStringLiteral("#kivoLinkCard { background: %1; border: 1px solid %2; border-radius: 14px; "
                                 "padding: 0px; text-align: right; }"
                                 "#kivoLinkCard:hover { background: %3; }")
                      .arg(cssColor(t.colors.surfaceContainerLow), cssColor(t.colors.outlineVariant),
                           cssColor(t.colors.primaryContainer)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    auto* tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("kivoLinkTile"));
    tile->setFixedSize(40, 40);
    tile->setStyleSheet(QStringLiteral("#kivoLinkTile { background: %1; border-radius: 12px; }")
                            .arg(cssColor(SaasTokens::withOpacity(t.colors.primary, 0.10))));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(9, 9, 9, 9);
    tileLayout->addWidget(new AppGlyph(AppGlyphKind::car, 22, t.colors.primary, tile));
    layout->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = textLabel(title, TextStyle::TitleSmall, this, true);
    auto* line = textLabel(text, TextStyle::BodySmall, this, false, TextTone::Muted);
    texts->addWidget(heading);
    texts->addWidget(line);
    layout->addLayout(texts, 1);
    layout->addWidget(new AppGlyph(AppGlyphKind::chevronLeft, 18, t.colors.onSurfaceVariant, this));
    // Children ignore the mouse, so clicks and hover anywhere on the card reach the button itself
    // rather than the tile, labels or glyphs.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(68);
  }
  // The hint follows the inner layout but never drops below 68 in height, matching the minimum
  // height set above.
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 68}); }
};

}  // namespace

// Maps raw error text to one of three fixed messages, or passes it through. Transport errors are
// tested first, then credential errors (unauthorized, invalid, 401 or an Arabic phrase), and
// otherwise short text is shown as given. Example: "Connection refused" lowers to text containing
// "connection" and yields the connection message.
QString friendlyLoginError(const QString& text) {
  const QString lower = text.toLower();
  static const char* const kTransport[] = {"xmlhttprequest", "qnetwork",    "socket",
                                           "network",        "connection",  "onerror",
                                           "timed out",      "failed host", "exception"};
  // The "http" test is case-sensitive and runs on the original text, while each kTransport word is
  // matched against the lowered copy.
  bool transport = text.contains(QStringLiteral("http")) || text.contains(QStringLiteral(u"تعذر الاتصال"));
  for (const char* word : kTransport) transport = transport || lower.contains(QLatin1String(word));
  if (transport) return QStringLiteral(u"تعذر الاتصال بالخادم. حاول مرة أخرى.");
  if (lower.contains(QStringLiteral("unauthorized")) || lower.contains(QStringLiteral("invalid")) ||
      lower.contains(QStringLiteral("401")) || text.contains(QStringLiteral(u"غير صحيح"))) {
    return QStringLiteral(u"بيانات الدخول غير صحيحة. تأكد من المعلومات وحاول مرة أخرى.");
  }
  const QString trimmed = text.trimmed();
  // Non-empty text of up to 140 characters is shown trimmed. Empty text, or longer text such as a
  // 300-character trace, falls back to the generic failure message.
  if (!trimmed.isEmpty() && trimmed.size() <= 140) return trimmed;
  return QStringLiteral(u"تعذر تسجيل الدخول. حاول مرة أخرى.");
}

// ---------------------------------------------------------------------------------------------------
// SplashScreen

SplashScreen::SplashScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setProperty("kivoSurface", QStringLiteral("page"));
  // A plain QWidget paints its stylesheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  // Equal stretches above and below centre the logo, title, line and spinner vertically.
  layout->addStretch(1);
  layout->addWidget(new BrandFullLogo(220, BrandFullLogo::Background::FollowTheme, this), 0,
                    Qt::AlignHCenter);
  auto* title = textLabel(QStringLiteral("Kivo Auto"), TextStyle::HeadlineSmall, this, true);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* line = textLabel(QStringLiteral(u"تهيئة الجلسة والاتصال..."), TextStyle::BodyMedium, this, false,
                         TextTone::Muted);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(line);
  layout->addWidget(new CircularProgress(32, this), 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void SplashScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // started_ makes the session restore run only on the first show; later shows do nothing.
  if (started_) return;
  started_ = true;
  // The coroutine gets a QPointer so it can tell whether the splash was deleted while it awaited.
  start(QPointer<SplashScreen>(this));
}

QCoro::Task<void> SplashScreen::start(QPointer<SplashScreen> self) {
  // The container is also held through a QPointer and checked again after the await.
  QPointer<ProviderContainer> container = self->context_.container;
  if (!container) co_return;
  co_await container->read(authProvider)->restoreSession();
  // Only the splash still on screen moves on: one replaced while the session was restored must not
  // navigate over the page that replaced it.
  if (!self || !container || !RoutePage::isCurrent(self)) co_return;
  const AuthState state = container->read(authProvider)->state();
  const ScreenContext& ctx = self->context_;
  if (state.status == AuthStatus::authenticated) {
    navigate(ctx, homeOf(state));
    co_return;
  }
  // An unauthenticated user goes to /manage only when the splash location carries next=/manage
  // after decoding, so "?next=%2Fmanage" qualifies. Any other value, or no next at all, goes to
  // /login.
  const QUrlQuery query(QUrl(ctx.location).query());
  navigate(ctx, query.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded) == QStringLiteral("/manage")
                    ? QStringLiteral("/manage")
                    : QStringLiteral("/login"));
}

// ---------------------------------------------------------------------------------------------------
// LoginScreen

struct LoginScreen::Form {
  // The form's container widget; setMode adds it to formStack_, which then holds it.
  QWidget* widget = nullptr;
  // Set only in setup mode; null otherwise.
  TextFormField* name = nullptr;
  // Set only in workshop mode; null otherwise.
  TextFormField* workshop = nullptr;
  TextFormField* username = nullptr;
  ObscuredField* password = nullptr;
  // The non-null fields in layout order; submit validates exactly these.
  QList<TextFormField*> fields;
};

LoginScreen::LoginScreen(ScreenContext context, LoginMode mode, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), mode_(mode) {
  keepLightLook(this);
  setAutoFillBackground(false);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // content_ wraps both layouts, so the entrance fade and offset apply to whichever layout is
  // shown.
  content_ = new QWidget(this);
  root->addWidget(content_);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);

  // The card is built once, and placeCard moves it between the wide and the narrow layout.
  card_ = buildCard();

  // Every auth change calls syncAuth, which refreshes the button's busy state and the error box.
  watch_ = new AuthWatch(
      context_.container, [this] { syncAuth(); }, this);
  setMode(mode_);
  // Only the layout for the page's width is built; the other one waits until the window crosses the
  // width between them. The page fills its parent, so it starts at the parent's size rather than at a
  // default one that would build the narrow layout in vain.
  if (parent != nullptr) resize(parent->size());
  // kWideFrom is the width that separates the two layouts.
  placeCard(width() >= kWideFrom);
  syncAuth();
}

LoginScreen::~LoginScreen() = default;

// Creates the form for one mode and stores it in forms_ at that mode's index; the returned raw
// pointer stays valid while forms_ owns the Form. Setup adds a name field and workshop adds the
// workshop code, while every mode gets username and password.
LoginScreen::Form* LoginScreen::buildForm(LoginMode mode) {
  auto form = std::make_unique<Form>();
  // Created without a parent; it gains one when setMode adds it to formStack_.
  form->widget = new QWidget;
  auto* layout = new QVBoxLayout(form->widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  using namespace AppValidators;
  if (mode == LoginMode::setup) {
    form->name = new TextFormField({.label = QStringLiteral(u"اسم مدير المنصة"), .validators = {required}},
                                   form->widget);
  }
  if (mode == LoginMode::workshop) {
    form->workshop = new TextFormField({.label = QStringLiteral(u"رمز الورشة"),
                                        .placeholder = QStringLiteral(u"مثال: alsham"),
                                        .validators = {required, minLength(2)},
                                        .leftToRight = true},
                                       form->widget);
  }
  form->username = new TextFormField({.label = QStringLiteral(u"اسم المستخدم"),
                                      .placeholder = QStringLiteral(u"اسم الدخول"),
                                      .validators = {required, minLength(3)},
                                      .leftToRight = true},
                                     form->widget);
  form->password = new ObscuredField({.label = QStringLiteral(u"كلمة المرور"),
                                      .validators = {required, minLength(mode == LoginMode::setup ? 10 : 6)}},
                                     form->widget);
  // Null entries for fields the mode lacks are skipped, so fields and the layout hold only real
  // fields. Enter in any of them calls submit.
  for (TextFormField* field :
       {form->name, form->workshop, form->username, static_cast<TextFormField*>(form->password)}) {
    if (!field) continue;
    form->fields.append(field);
    layout->addWidget(field);
    connect(field, &TextFormField::submitted, this, &LoginScreen::submit);
  }
  Form* raw = form.get();
  forms_[int(mode)] = std::move(form);
  return raw;
}

QWidget* LoginScreen::buildCard() {
  auto* card = new AppCard(this);
  // Fixed at the full column width here; fitNarrowColumn narrows it later on small windows.
  card->setFixedWidth(kCardColumnWidth);
  card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(28, 28, 28, 24);
  layout->setSpacing(14);

  layout->addWidget(brandRow(48, kBrandLine, card));
  layout->addSpacing(4);
  // Title and subtitle start empty; setMode fills them for the mode.
  title_ = textLabel(QString(), TextStyle::HeadlineSmall, card, true);
  subtitle_ = textLabel(QString(), TextStyle::BodyMedium, card, false, TextTone::Muted);
  layout->addWidget(title_);
  layout->addWidget(subtitle_);

  auto* modeSwitch = new SignInSwitch(SignInSwitch::Side::workshop, card);
  // The switch's other side leads to the car-owner portal.
  connect(modeSwitch, &SignInSwitch::otherChosen, this,
          [this] { navigate(context_, QStringLiteral("/track")); });
  modeSwitch_ = modeSwitch;
  layout->addWidget(modeSwitch_);

  // Holds one form for each mode shown so far; setMode picks the current one.
  formStack_ = new QStackedWidget(card);
  layout->addWidget(formStack_);

  // The error box: a light red block with an error glyph and the friendly text.
  const AppTheme& t = lookOf(card);
  errorBox_ = new QFrame(card);
  errorBox_->setObjectName(QStringLiteral("kivoLoginError"));
  // Background and border are the error colour blended over the surface at 8% and 30%.
  errorBox_->setStyleSheet(QStringLiteral("#kivoLoginError { background: %1; border: 1px solid %2; "
                                          "border-radius: 12px; }")
                               .arg(cssColor(SaasTokens::over(t.colors.error, 0.08, t.colors.surface)),
                                    cssColor(SaasTokens::over(t.colors.error, 0.30, t.colors.surface))));
  auto* errorLayout = new QHBoxLayout(errorBox_);
  errorLayout->setContentsMargins(12, 10, 12, 10);
  errorLayout->setSpacing(10);
  errorLayout->addWidget(new AppGlyph(AppGlyphKind::warning, 20, t.colors.error, errorBox_), 0, Qt::AlignTop);
  errorText_ = textLabel(QString(), TextStyle::BodyMedium, errorBox_, false, TextTone::Error);
  // Selectable so the user can copy the message.
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLayout->addWidget(errorText_, 1);
  // Hidden until syncAuth sees an error.
  errorBox_->hide();
  layout->addWidget(errorBox_);

  // Starts without a label; setMode sets the idle text, which depends on the mode.
  auto* submit = new BusyButton(QString(), card);
  setButtonKind(submit, ButtonKind::Filled);
  submit->setAutoDefault(false);
  submit->setMinimumHeight(48);
  connect(submit, &QPushButton::clicked, this, &LoginScreen::submit);
  submit_ = submit;
  layout->addWidget(submit_);

  // Shown only in workshop mode, as platformLinks_ is shown only in platform mode; setup mode
  // shows neither.
  workshopLinks_ = new QWidget(card);
  auto* links = new QVBoxLayout(workshopLinks_);
  links->setContentsMargins(0, 4, 0, 0);
  links->setSpacing(6);
  auto* track = new LinkCard(QStringLiteral(u"متابعة سيارتي"),
                             QStringLiteral(u"تابع حالة الصيانة والخدمات وقطع الغيار"), workshopLinks_);
  connect(track, &QPushButton::clicked, this, [this] { navigate(context_, QStringLiteral("/track")); });
  links->addWidget(track);
  auto* toManage = new QPushButton(QStringLiteral(u"دخول مدير المنصة"), workshopLinks_);
  setButtonKind(toManage, ButtonKind::Text);
  toManage->setAutoDefault(false);
  connect(toManage, &QPushButton::clicked, this, [this] { navigate(context_, QStringLiteral("/manage")); });
  links->addWidget(toManage, 0, Qt::AlignHCenter);
  layout->addWidget(workshopLinks_);

  platformLinks_ = new QWidget(card);
  auto* platformLayout = new QVBoxLayout(platformLinks_);
  platformLayout->setContentsMargins(0, 0, 0, 0);
  auto* toLogin = new QPushButton(QStringLiteral(u"دخول الورشة"), platformLinks_);
  setButtonKind(toLogin, ButtonKind::Text);
  toLogin->setAutoDefault(false);
  connect(toLogin, &QPushButton::clicked, this, [this] { navigate(context_, QStringLiteral("/login")); });
  platformLayout->addWidget(toLogin, 0, Qt::AlignHCenter);
  layout->addWidget(platformLinks_);
  return card;
}

QWidget* LoginScreen::buildHero() {
  auto* hero = new QWidget(this);
  auto* outer = new QVBoxLayout(hero);
  outer->setContentsMargins(40, 40, 56, 40);
  outer->addStretch(1);
  auto* column = new QWidget(hero);
  column->setMaximumWidth(600);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addWidget(new BrandFullLogo(170, BrandFullLogo::Background::Light, column), 0, Qt::AlignLeading);
  layout->addWidget(headline(TextStyle::HeadlineLarge, column));
  layout->addWidget(
      textLabel(QStringLiteral(
                    u"من استقبال السيارة إلى الصيانة والفاتورة والتقارير — Kivo Auto ينظم دورة العمل كاملة."),
                TextStyle::BodyLarge, column, false, TextTone::Muted));
  auto* chips = new QWidget(column);
  auto* flow = new FlowLayout(chips, 8, 8);
  for (const QString& text :
       {QStringLiteral(u"أوامر صيانة منظمة"), QStringLiteral(u"إدارة قطع الغيار"),
        QStringLiteral(u"فواتير وتقارير مالية"), QStringLiteral(u"بوابة خاصة للعملاء")}) {
    flow->addWidget(featureChip(text, chips));
  }
  layout->addWidget(chips);
  auto* card = new AppCard(column);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(20, 18, 20, 18);
  cardLayout->setSpacing(6);
  cardLayout->addWidget(
      textLabel(QStringLiteral(u"ورشتك، في مكان واحد"), TextStyle::TitleMedium, card, true));
  cardLayout->addWidget(
      textLabel(QStringLiteral(u"تابع العملاء والسيارات وأوامر الصيانة والفواتير من مساحة عمل منظمة وواضحة."),
                TextStyle::BodyMedium, card, false, TextTone::Muted));
  layout->addWidget(card);
  outer->addWidget(column);
  outer->addStretch(1);
  return hero;
}

void LoginScreen::buildWideLayout() {
  // The card column at the start side, the hero panel over the rest.
  wideHost_ = new QWidget(content_);
  auto* wide = new QHBoxLayout(wideHost_);
  wide->setContentsMargins(0, 0, 0, 0);
  wide->setSpacing(0);
  auto* cardColumn = new QWidget;
  wideCardColumn_ = new QVBoxLayout(cardColumn);
  // Two stretches with nothing between them; placeCard inserts the card at index 1, between them,
  // which centres it vertically.
  wideCardColumn_->setContentsMargins(28, 32, 28, 32);
  wideCardColumn_->addStretch(1);
  wideCardColumn_->addStretch(1);
  QScrollArea* columnScroll = clearScrollArea(cardColumn, wideHost_);
  // The extra 56 is the column's two 28-pixel side margins, so the scroll area fits the card
  // exactly.
  columnScroll->setFixedWidth(kCardColumnWidth + 56);
  wide->addWidget(columnScroll);
  // The hero takes all the remaining width.
  wide->addWidget(buildHero(), 1);
  contentLayout_->addWidget(wideHost_);
}

void LoginScreen::buildNarrowLayout() {
  // One scrolling column: the compact brand block, then the card.
  auto* column = new QWidget;
  narrowColumn_ = new QVBoxLayout(column);
  narrowColumn_->setContentsMargins(16, 24, 16, 24);
  narrowColumn_->setSpacing(20);
  compactBrand_ = buildCompactBrand();
  narrowColumn_->addWidget(compactBrand_, 0, Qt::AlignHCenter);
  // Before insertion, index 1 is this stretch; placeCard inserts the card at index 1, right after
  // the brand block and above the stretch.
  narrowColumn_->addStretch(1);
  // narrowScroll_ also marks that the narrow layout has been built.
  narrowScroll_ = clearScrollArea(column, content_);
  contentLayout_->addWidget(narrowScroll_);
}

QWidget* LoginScreen::buildCompactBrand() {
  auto* block = new QWidget(this);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(10);
  layout->addWidget(new BrandFullLogo(120, BrandFullLogo::Background::Light, block), 0, Qt::AlignLeading);
  layout->addWidget(headline(TextStyle::HeadlineSmall, block));
  layout->addWidget(textLabel(QStringLiteral(u"من استقبال السيارة إلى الصيانة والفاتورة والتقارير."),
                              TextStyle::BodyMedium, block, false, TextTone::Muted));
  return block;
}

const LoginScreen::Form& LoginScreen::form() const {
  // Requires setMode to have built the entry for mode_ already; forms_ is indexed by int(mode).
  return *forms_[int(mode_)];
}

// Null when the current mode has no name field, as with the workshop field below.
TextFormField* LoginScreen::nameField() const {
  return form().name;
}
TextFormField* LoginScreen::workshopField() const {
  return form().workshop;
}
TextFormField* LoginScreen::usernameField() const {
  return form().username;
}
ObscuredField* LoginScreen::passwordField() const {
  return form().password;
}

void LoginScreen::setMode(LoginMode mode) {
  mode_ = mode;
  // A mode's form is built the first time the page shows that mode.
  if (!forms_[int(mode)]) formStack_->addWidget(buildForm(mode)->widget);
  formStack_->setCurrentWidget(form().widget);
  switch (mode) {
    case LoginMode::setup:
      title_->setText(QStringLiteral(u"إنشاء حساب مدير المنصة"));
      subtitle_->setText(QStringLiteral(u"أول مرة: أنشئ حسابك أنت كمدير للمنصة. بعد ذلك تنشئ ورش للبيع."));
      break;
    case LoginMode::platform:
      title_->setText(QStringLiteral(u"مرحبًا بعودتك 👋"));
      subtitle_->setText(QStringLiteral(u"دخول مدير المنصة لإدارة الورش والاشتراكات."));
      break;
    case LoginMode::workshop:
      title_->setText(QStringLiteral(u"مرحبًا بعودتك 👋"));
      subtitle_->setText(QStringLiteral(u"سجّل الدخول إلى لوحة إدارة ورشتك"));
      break;
  }
  setShown(modeSwitch_, mode == LoginMode::workshop);
  setShown(workshopLinks_, mode == LoginMode::workshop);
  setShown(platformLinks_, mode == LoginMode::platform);
  // The stack is as high as its current form only.
  for (int i = 0; i < formStack_->count(); ++i) {
    QWidget* page = formStack_->widget(i);
    // Ignored lets a hidden page report no size, so the stack shrinks when switching from setup's
    // three fields to platform's two.
    page->setSizePolicy(QSizePolicy::Preferred,
                        page == formStack_->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  if (isVisible()) formStack_->adjustSize();  // before the first show the page's layout sizes it anyway
  auto* submit = static_cast<BusyButton*>(submit_);
  submit->setIdleText(mode == LoginMode::setup ? QStringLiteral(u"إنشاء الحساب والدخول")
                                               : QStringLiteral(u"تسجيل الدخول"));
  // Refreshes the busy text, which also depends on the mode.
  syncAuth();
}

void LoginScreen::syncAuth() {
  // Returns until the card's button exists.
  if (!submit_) return;
  // Without a watch, a default-constructed AuthState is used.
  const AuthState state = watch_ ? watch_->state() : AuthState{};
  auto* submit = static_cast<BusyButton*>(submit_);
  submit->setBusy(state.isLoading, mode_ == LoginMode::setup ? QStringLiteral(u"جارٍ إنشاء الحساب...")
                                                             : QStringLiteral(u"جارٍ تسجيل الدخول..."));
  if (state.error) {
    const QString raw = *state.error;
    // Logs only when the box opens or the raw error changes, so repeated syncs with the same error
    // write one log line.
    if (errorBox_->isHidden() || raw != loggedError_) {
      // For whoever reads the developer log: the card shows a friendlier wording.
      qCInfo(kivoSignIn).noquote() << "sign-in failed:" << raw;
      loggedError_ = raw;
    }
    errorText_->setText(friendlyLoginError(raw));
    if (errorBox_->isHidden()) {
      errorBox_->show();
      // On a narrow window the box may open below the fold; bring it into view once it is laid out.
      QTimer::singleShot(0, this, [this] {
        if (!wide_ && narrowScroll_ && !errorBox_->isHidden())
          narrowScroll_->ensureWidgetVisible(errorBox_, 0, 80);
      });
    }
  } else {
    errorBox_->hide();
    // Cleared so that the next error logs even if its text matches the last one.
    loggedError_.clear();
  }
}

QString LoginScreen::errorBoxText() const {
  // Empty when no error is showing; otherwise the friendly text, not the raw one.
  return errorBox_->isHidden() ? QString() : errorText_->text();
}

void LoginScreen::placeCard(bool wide) {
  // Does nothing when the layout for this width class is already in place. layoutPlaced_ forces
  // the first call through even when wide matches the initial wide_.
  if (layoutPlaced_ && wide == wide_) return;
  layoutPlaced_ = true;
  wide_ = wide;
  if (wide) {
    if (!wideHost_) buildWideLayout();
    // insertWidget moves card_ into this layout's widget and out of the other layout.
    wideCardColumn_->insertWidget(1, card_, 0, Qt::AlignHCenter);
  } else {
    if (!narrowScroll_) buildNarrowLayout();
    narrowColumn_->insertWidget(1, card_, 0, Qt::AlignHCenter);
  }
  // Both layouts may exist after a crossing; only the matching one is shown.
  if (wideHost_) setShown(wideHost_, wide);
  if (narrowScroll_) setShown(narrowScroll_, !wide);
  fitNarrowColumn();
}

void LoginScreen::fitNarrowColumn() {
  // A narrow window may be narrower than the card; the brand block lines up with the card.
  const int w = wide_ ? kCardColumnWidth : std::min(kCardColumnWidth, std::max(280, width() - 32));
  card_->setFixedWidth(w);
  if (compactBrand_) compactBrand_->setFixedWidth(w);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Crossing kWideFrom swaps the layouts, and every resize refits the narrow card width.
  placeCard(width() >= kWideFrom);
  fitNarrowColumn();
}

void LoginScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Always painted with the light theme, matching keepLightLook in the constructor.
  SignInBackdrop::paint(p, QRectF(rect()), AppTheme::light());
}

void LoginScreen::setEntrance(double progress) {
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect()))
    fade->setOpacity(progress);
  // Pushes the content down by up to 4% of the height. At progress 0 on an 800-high page the top
  // margin is 32, and it shrinks to 0 at progress 1.
  const int offset = int((1.0 - progress) * 0.04 * height());
  layout()->setContentsMargins(0, offset, 0, 0);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The entrance plays only on the first show.
  if (shown_) return;
  shown_ = true;
  auto* fade = new QGraphicsOpacityEffect(content_);
  content_->setGraphicsEffect(fade);
  entrance_ = new QVariantAnimation(this);
  entrance_->setStartValue(0.0);
  entrance_->setEndValue(1.0);
  entrance_->setDuration(kEntranceMs);
  entrance_->setEasingCurve(QEasingCurve::OutCubic);
  connect(entrance_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setEntrance(v.toDouble()); });
  connect(entrance_, &QVariantAnimation::finished, this, [this] {
    setEntrance(1.0);
    content_->setGraphicsEffect(nullptr);  // nothing left to fade; plain painting is cheaper
  });
  // Starts transparent and offset before the first frame, so the content does not appear at full
  // opacity before the animation begins.
  setEntrance(0.0);
  entrance_->start();
  firstShow(QPointer<LoginScreen>(this));
}

QCoro::Task<void> LoginScreen::firstShow(QPointer<LoginScreen> self) {
  QPointer<ProviderContainer> container = self->context_.container;
  if (!container) co_return;
  // The session is restored here only while its status is still unknown; a page reached after the
  // splash finds a known status and skips this step.
  if (AuthController* auth = container->read(authProvider); auth->state().status == AuthStatus::unknown) {
    co_await auth->restoreSession();
    if (!self || !container) co_return;
  }
  if (self->mode_ == LoginMode::platform) {
    // The probe is a courtesy: without an answer the page stays the operator's sign-in.
    const bool setupNeeded = co_await container->read(authProvider)->platformSetupNeeded();
    // When the service reports that setup is needed, the manage page switches itself to setup
    // mode.
    if (self && setupNeeded) self->setMode(LoginMode::setup);
  }
  // ready_ is set once these checks finish, whether or not the mode changed.
  if (self) self->ready_ = true;
}

void LoginScreen::submit() {
  // Ignores the call while a sign-in is in flight, while the controller is loading, or when there
  // is no watch or controller.
  if (submitting_ || !watch_ || !watch_->auth() || watch_->state().isLoading) return;
  const Form& f = form();
  bool valid = true;
  for (TextFormField* field : f.fields) {
    // markTouched runs on every field so each one shows its error. Once a field is invalid, the
    // short-circuit skips isValid for the fields after it.
    field->markTouched();
    valid = valid && field->isValid();
  }
  if (!valid) {
    showSnackMessage(this, incompleteFormMessage(), std::chrono::seconds(4));
    return;
  }
  // A desktop has no autofill session to close; the password is not offered to any store.
  submitting_ = true;
  // The username is trimmed and the password is passed exactly as typed. Name and workshop are
  // empty strings when the mode lacks those fields.
  signIn(QPointer<LoginScreen>(this), mode_, f.name ? f.name->text() : QString(),
         f.username->text().trimmed(), f.password->text(), f.workshop ? f.workshop->text() : QString());
}

// Runs the mode's sign-in, and on failure hands over to completeSecurityLogin. Finally it clears
// submitting_ if the page still exists and navigates home on success.
QCoro::Task<void> LoginScreen::signIn(QPointer<LoginScreen> self, LoginMode mode, QString name,
                                      QString username, QString password, QString workshop) {
  QPointer<ProviderContainer> container = self->context_.container;
  PlatformServices* platform = self->context_.platform;
  bool ok = false;
  {
    AuthController* auth = container->read(authProvider);
    // Arguments are named locals: a conditional inside a co_await expression has been miscompiled.
    if (mode == LoginMode::setup) {
      // An empty or blank display name falls back to the username.
      const QString shownName = name.trimmed().isEmpty() ? username : name;
      ok = co_await auth->setupPlatformAdmin(shownName, username, password);
    } else {
      const QString workshopSlug = mode == LoginMode::workshop ? workshop : QString();
      ok = co_await auth->login(username, password, workshopSlug);
    }
  }
  // A failed first attempt goes to completeSecurityLogin with the same username and password, plus
  // the workshop slug in workshop mode only; its result decides whether to navigate.
  if (!ok && self && container) {
    const std::optional<QString> slug =
        mode == LoginMode::workshop ? std::optional<QString>(workshop) : std::nullopt;
    const QPointer<QWidget> anchor(self.data());
    ok = co_await completeSecurityLogin(anchor, container, platform, password, username, slug);
  }
  // If the page was destroyed, nothing is reset and no navigation happens.
  if (!self) co_return;
  self->submitting_ = false;
  if (ok && container) navigate(self->context_, homeOf(container->read(authProvider)->state()));
}

// ---------------------------------------------------------------------------------------------------
// PortalLoginScreen

PortalLoginScreen::PortalLoginScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  keepLightLook(this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(16, 24, 16, 24);
  // This stretch and the one after the card centre the card vertically.
  columnLayout->addStretch(1);

  auto* card = new AppCard(column);
  card_ = card;
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(26, 26, 26, 24);
  layout->setSpacing(14);
  layout->addWidget(brandRow(52, QStringLiteral(u"تابع حالة الصيانة والخدمات وقطع الغيار"), card));
  layout->addWidget(textLabel(QStringLiteral(u"متابعة سيارتي"), TextStyle::HeadlineSmall, card, true));
  layout->addWidget(textLabel(QStringLiteral(u"أدخل رمز الورشة ورقم اللوحة ورقم الهاتف المسجل."),
                              TextStyle::BodyMedium, card, false, TextTone::Muted));
  auto* sides = new SignInSwitch(SignInSwitch::Side::car, card);
  connect(sides, &SignInSwitch::otherChosen, this, [this] { navigate(context_, QStringLiteral("/login")); });
  layout->addWidget(sides);

  const AppTheme& t = lookOf(card);
  // Each field gets a leading icon, submits on Enter, and is added to the card in call order:
  // workshop, plate, phone.
  const auto field = [&](const QString& text, QIcon icon, bool ltr) {
    auto* f = new TextFormField({.label = text, .leftToRight = ltr}, card);
    f->setLeadingIcon(icon);
    connect(f, &TextFormField::submitted, this, &PortalLoginScreen::submit);
    layout->addWidget(f);
    return f;
  };
  workshop_ = field(QStringLiteral(u"رمز الورشة"),
                    AppGlyph::icon(AppGlyphKind::workshop, t.colors.onSurfaceVariant), true);
  plate_ = field(QStringLiteral(u"رقم اللوحة"),
                 AppGlyph::icon(AppGlyphKind::plate, t.colors.onSurfaceVariant), false);
  phone_ = field(QStringLiteral(u"رقم الهاتف"),
                 AppGlyph::icon(AppGlyphKind::phone, t.colors.onSurfaceVariant), true);
  // Asks input methods for dialable characters and no prediction on the phone field.
  phone_->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);

  failure_ = textLabel(QString(), TextStyle::BodyMedium, card, false, TextTone::Error);
  failure_->hide();
  layout->addWidget(failure_);

  auto* submit = new BusyButton(QStringLiteral(u"متابعة"), card);
  setButtonKind(submit, ButtonKind::Filled);
  submit->setAutoDefault(false);
  submit->setMinimumHeight(48);
  connect(submit, &QPushButton::clicked, this, &PortalLoginScreen::submit);
  submit_ = submit;
  layout->addWidget(submit_);

  columnLayout->addWidget(card, 0, Qt::AlignHCenter);
  columnLayout->addStretch(1);
  root->addWidget(clearScrollArea(column, this));
}

void PortalLoginScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At most 460 wide, and never wider than the window allows.
  card_->setFixedWidth(std::min(kCardMaxWidth, std::max(280, width() - 32)));
}

QString PortalLoginScreen::failureText() const {
  return failure_->isHidden() ? QString() : failure_->text();
}

void PortalLoginScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SignInBackdrop::paint(p, QRectF(rect()), AppTheme::light());
}

void PortalLoginScreen::setSubmitting(bool submitting) {
  submitting_ = submitting;
  // The button shows busy text while the request runs.
  static_cast<BusyButton*>(submit_)->setBusy(submitting, QStringLiteral(u"جارٍ التحقق..."));
}

void PortalLoginScreen::submit() {
  // Repeat presses during a request, or a missing container, do nothing.
  if (submitting_ || !context_.container) return;
  setSubmitting(true);
  // An earlier failure is hidden as soon as a new attempt starts.
  failure_->hide();
  // No checks here: the service decides which of the three facts are wrong.
  signIn(QPointer<PortalLoginScreen>(this), phone_->text(), plate_->text(), workshop_->text());
}

QCoro::Task<void> PortalLoginScreen::signIn(QPointer<PortalLoginScreen> self, QString phone, QString plate,
                                            QString workshop) {
  QPointer<ProviderContainer> container = self->context_.container;
  const bool ok = co_await container->read(authProvider)->portalLogin(phone, plate, workshop);
  if (!self) co_return;
  self->setSubmitting(false);
  if (ok) {
    navigate(self->context_, QStringLiteral("/my-car"));
    co_return;
  }
  // The failure label stays visible until the next submit hides it.
  self->failure_->setText(failureMessage());
  self->failure_->show();
}

// ---------------------------------------------------------------------------------------------------

void registerSignInScreens() {
  // Maps each route to a factory. Login and manage share LoginScreen in workshop and platform
  // modes; setup mode is reached only from manage, through firstShow.
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::splash, [](const ScreenContext& c, QWidget* parent) -> QWidget* {
    return new SplashScreen(c, parent);
  });
  registry.add(RouteName::login, [](const ScreenContext& c, QWidget* parent) -> QWidget* {
    return new LoginScreen(c, LoginMode::workshop, parent);
  });
  registry.add(RouteName::manage, [](const ScreenContext& c, QWidget* parent) -> QWidget* {
    return new LoginScreen(c, LoginMode::platform, parent);
  });
  registry.add(RouteName::track, [](const ScreenContext& c, QWidget* parent) -> QWidget* {
    return new PortalLoginScreen(c, parent);
  });
}

}  // namespace kivo
