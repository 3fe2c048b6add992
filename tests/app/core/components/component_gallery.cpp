// The component gallery: every page component, in both themes, at a phone, a tablet and a desktop width,
// saved as PNG files for people to look at (build/shots/components, or $KIVO_SHOTS_DIR). While it is at
// it, it checks that no label on the sheet is cut: wrapped labels get their full height, one-line labels
// their full width.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/components/brand_decor.h"
#include "core/components/flow_layout.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/stat_cards.h"
#include "core/components/state_views.h"
#include "core/components/status_badges.h"
#include "core/state/completion.h"
#include "core/utils/app_formatters.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

QString shotsDir() {
  // The environment variable wins when set and non-empty. Otherwise the KIVO_SHOTS_DIR macro fixed
  // at build time gives the directory.
  const QByteArray env = qgetenv("KIVO_SHOTS_DIR");
  return env.isEmpty() ? QStringLiteral(KIVO_SHOTS_DIR) : QString::fromLocal8Bit(env);
}

// An action that finishes at once, for buttons whose action never matters to the picture.
QCoro::Task<void> noop() {
  co_return;
}

// Puts the items in a FlowLayout on a new holder widget owned by parent, so a row breaks onto
// further lines at narrow widths. spacing is used both between items and between lines.
QWidget* row(QWidget* parent, const QList<QWidget*>& items, int spacing = 12) {
  auto* holder = new QWidget(parent);
  auto* flow = new FlowLayout(holder, spacing, spacing);
  for (QWidget* item : items) flow->addWidget(item);
  return holder;
}

// One sheet with every component; `sheet` gets a vertical layout of sections.
QWidget* buildSheet(const std::shared_ptr<Completion<bool>>& hold) {
  // The sheet has no parent, so the caller owns it. hold is the gate the running refresh button
  // waits on.
  auto* sheet = new QWidget;
  // WA_StyledBackground makes a plain QWidget paint a style-sheet background; the kivoSurface
  // property gives a rule something to select it by.
  sheet->setProperty("kivoSurface", QStringLiteral("page"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(14);

  // Captures the layout and sheet by reference, so it is only usable inside buildSheet.
  auto section = [&](AppGlyphKind icon, const QString& title) {
    layout->addWidget(new SectionTitle(icon, title, sheet));
  };

  section(AppGlyphKind::home, QStringLiteral("رؤوس الصفحات"));
  {
    auto* add = new QPushButton(QStringLiteral("إضافة عميل"));
    setButtonKind(add, ButtonKind::Filled);
    add->setIcon(AppGlyph::icon(AppGlyphKind::add, AppGlyph::Tone::OnPrimary));
    RefreshButton::Options refresh;
    refresh.label = QStringLiteral("تحديث");
    // The three headers cover all forms: title, subtitle and two actions; title only; and title,
    // subtitle, actions and a brand image path as the fourth field.
    layout->addWidget(new PageHeader({QStringLiteral("العملاء"),
                                      QStringLiteral("إدارة بيانات العملاء وسياراتهم وأرصدتهم"),
                                      {new RefreshButton(noop, refresh), add},
                                      {}},
                                     sheet));
    layout->addWidget(new PageHeader({QStringLiteral("ديون الموردين"), {}, {}, {}}, sheet));
    auto* print = new QPushButton(QStringLiteral("طباعة التقرير"));
    print->setIcon(AppGlyph::icon(AppGlyphKind::print, AppGlyph::Tone::OutlinedText));
    layout->addWidget(new PageHeader({QStringLiteral("لوحة التحكم"),
                                      QStringLiteral("نظرة عامة على أداء الورشة اليوم"),
                                      {new RefreshButton(noop, refresh), print},
                                      QStringLiteral(":/brand/app-icon.svg")},
                                     sheet));
  }

  section(AppGlyphKind::chart, QStringLiteral("بطاقات الإحصاء"));
  {
    QList<QWidget*> cards;
    // One formatted amount serves every card. The titles vary in length, and the last is long
    // enough to wrap in a narrow card.
    const QString money = AppFormatters::money(RawValue(QStringLiteral("1250000")), {QStringLiteral("syp")});
    const QStringList titles = {
        QStringLiteral("إجمالي المبيعات"),
        QStringLiteral("ديون العملاء"),
        QStringLiteral("ديون الموردين"),
        QStringLiteral("السيارات في الورشة"),
        QStringLiteral("قطع منخفضة المخزون"),
        QStringLiteral("عدد العملاء"),
        QStringLiteral("المصاريف"),
        QStringLiteral("أوامر الصيانة المفتوحة"),
        QStringLiteral("إجمالي المبالغ المتبقية على العملاء خلال الشهر الحالي مع الضرائب")};
    // Only title and value are given; the card takes its tone and icon from the title.
    for (const QString& title : titles) cards << new AppSummaryCard({title, money, {}, {}});
    const StatTone sky = StatTones::sky();
    cards << new SoftStatCard({QStringLiteral("طلبات المساعدة على الطريق"), QStringLiteral("12"),
                               AppGlyphKind::roadside, sky.background, sky.accent});
    layout->addWidget(row(sheet, cards, 8));
  }

  section(AppGlyphKind::taskDone, QStringLiteral("الحالات"));
  {
    QList<QWidget*> badges;
    // The last status is one the badge has no colour for, so the fallback colour appears on the
    // sheet too.
    for (const QString& status :
         {QStringLiteral("قيد الانتظار"), QStringLiteral("قيد الفحص"), QStringLiteral("قيد الصيانة"),
          QStringLiteral("جاهزة للتسليم"), QStringLiteral("ملغاة"), QStringLiteral("مدفوعة جزئياً"),
          QStringLiteral("حالة أخرى")}) {
      badges << new AppStatusBadge(status);
    }
    badges << new StatusChip(QStringLiteral("متصل"), StatTones::green().accent);
    badges << new StatusChip(QStringLiteral("الاشتراك منتهٍ"), StatTones::red().accent);
    layout->addWidget(row(sheet, badges, 8));
  }

  section(AppGlyphKind::refresh, QStringLiteral("أزرار التحديث والإجراءات"));
  {
    RefreshButton::Options outlined;
    outlined.label = QStringLiteral("تحديث البيانات");
    // Each variant copies outlined and changes one flag, so the buttons in the row differ only by
    // that flag.
    RefreshButton::Options filled = outlined;
    filled.filled = true;
    RefreshButton::Options iconOnly = outlined;
    iconOnly.iconOnly = true;
    RefreshButton::Options disabled = outlined;
    disabled.enabled = false;
    // Held running until the shot is taken, to show the spinner.
    auto* running = new RefreshButton([hold]() -> QCoro::Task<void> { co_await *hold; }, outlined);
    // Triggering now starts the action, which stops at co_await on hold. The button keeps its
    // running spinner until the test completes hold after the shot.
    running->trigger();
    layout->addWidget(row(sheet, {new RefreshButton(noop, outlined), new RefreshButton(noop, filled),
                                  new RefreshButton(noop, iconOnly), new RefreshButton(noop, disabled),
                                  running, new IconAction(AppGlyphKind::edit, QStringLiteral("تعديل"), [] {}),
                                  new IconAction(AppGlyphKind::trash, QStringLiteral("حذف"))}));
  }

  section(AppGlyphKind::settings, QStringLiteral("عناصر النماذج"));
  {
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("اسم العميل"));
    auto* bad = new QLineEdit(QStringLiteral("٠٩٩"));
    // Marks the field as invalid so its error look is captured.
    setFieldError(bad, true);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("ليرة سورية"), QStringLiteral("دولار أمريكي")});
    auto* check = new QCheckBox(QStringLiteral("عرض المؤرشف"));
    auto* text = new QPushButton(QStringLiteral("إلغاء"));
    setButtonKind(text, ButtonKind::Text);
    auto* disabledFilled = new QPushButton(QStringLiteral("حفظ"));
    setButtonKind(disabledFilled, ButtonKind::Filled);
    disabledFilled->setEnabled(false);
    layout->addWidget(row(sheet, {field, bad, combo, check, text, disabledFilled}));

    // The model is parented to the sheet, so it is deleted along with the sheet.
    auto* model = new QStandardItemModel(3, 3, sheet);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("العميل"), QStringLiteral("السيارة"), QStringLiteral("الرصيد")});
    const QStringList cells = {
        QStringLiteral("أحمد الخطيب"), QStringLiteral("كيا ريو"),       QStringLiteral("‏15,000 ل.س"),
        QStringLiteral("سامر النجار"), QStringLiteral("هيونداي أكسنت"), QStringLiteral("‏0 ل.س"),
        QStringLiteral("ليلى حداد"),   QStringLiteral("تويوتا كورولا"), QStringLiteral("‏2.50 $")};
    // i / 3 and i % 3 place the nine strings row by row; for example i = 5 lands in row 1, column
    // 2.
    for (int i = 0; i < cells.size(); ++i) model->setItem(i / 3, i % 3, new QStandardItem(cells[i]));
    auto* table = new QTableView(sheet);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(56);
    table->horizontalHeader()->setStretchLastSection(true);
    // Three rows at the 56-pixel section size set above, plus 52 and 4: 52 + 168 + 4 = 224 pixels.
    table->setFixedHeight(52 + 3 * 56 + 4);
    layout->addWidget(table);
  }

  section(AppGlyphKind::inbox, QStringLiteral("حالات المحتوى"));
  {
    auto* action = new QPushButton(QStringLiteral("إضافة أول عميل"));
    setButtonKind(action, ButtonKind::Filled);
    layout->addWidget(new EmptyView(
        QStringLiteral("لا يوجد عملاء بعد"),
        QStringLiteral("أضف أول عميل لتبدأ بتسجيل سياراته وأوامر الصيانة الخاصة به."), action, sheet));
    layout->addWidget(new ErrorStateView(
        QStringLiteral("تعذّر الاتصال بالخادم. تحقّق من الشبكة ثم أعد المحاولة."), noop, sheet));
    layout->addWidget(new LoadingView(QStringLiteral("جارٍ تحميل البيانات..."), sheet));
  }

  section(AppGlyphKind::card, QStringLiteral("الهوية واللوحات"));
  {
    auto* panelText = new QLabel(QStringLiteral("لوحة ملوّنة تضم محتوى إرشادياً أو ملخصاً قصيراً للصفحة."));
    // With word wrap on, expectNothingClipped checks this label's height rather than its width.
    panelText->setWordWrap(true);
    layout->addWidget(new AppTintedPanel(panelText, sheet));
    auto* backdrop = new SignInBackdrop;
    backdrop->setFixedSize(320, 180);
    layout->addWidget(row(sheet, {new BrandMark(64), new BrandFullLogo(174), backdrop}));
  }

  section(AppGlyphKind::dashboard, QStringLiteral("الأيقونات"));
  {
    for (int size : {24, 48}) {
      QList<QWidget*> glyphs;
      // Walks the enum by integer from home to dollar, so every value in that range must be a
      // valid kind.
      for (int k = int(AppGlyphKind::home); k <= int(AppGlyphKind::dollar); ++k) {
        glyphs << new AppGlyph(AppGlyphKind(k), size);
      }
      // The gap grows with the glyph: 24 / 2 + 2 = 14 pixels at 24, and 26 at 48.
      layout->addWidget(row(sheet, glyphs, size / 2 + 2));
    }
  }
  return sheet;
}

// A visible, non-empty wrapped label must be as tall as heightForWidth at its current width. A
// one-line label or a visible button must be as wide as its sizeHint. One pixel of slack allows
// for rounding.
void expectNothingClipped(QWidget* sheet, const QString& shot) {
  for (QLabel* label : sheet->findChildren<QLabel*>()) {
    // isVisibleTo asks about the sheet rather than the screen, so labels that a component keeps
    // hidden are skipped.
    if (!label->isVisibleTo(sheet) || label->text().isEmpty()) continue;
    if (label->wordWrap()) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width()) - 1)
          << shot.toStdString() << ": cut label " << label->text().toStdString();
    } else {
      EXPECT_GE(label->width(), label->sizeHint().width() - 1)
          << shot.toStdString() << ": cut label " << label->text().toStdString();
    }
  }
  for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(sheet)) continue;
    EXPECT_GE(button->width(), button->sizeHint().width() - 1)
        << shot.toStdString() << ": cut button " << button->text().toStdString();
  }
}

TEST(ComponentGallery, RendersEveryComponentInBothThemesAtThreeWidths) {
  QDir().mkpath(shotsDir());
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    // The theme is applied before the sheets are built, so every widget on them takes that theme's
    // style.
    test::prepareUi(mode);
    for (int width : {360, 720, 1280}) {
      // A fresh gate per sheet. It is completed at the end of the iteration, before the unique_ptr
      // deletes the sheet, so the running refresh can finish.
      auto hold = Completion<bool>::create();
      std::unique_ptr<QWidget> sheet(buildSheet(hold));
      sheet->setAttribute(Qt::WA_DontShowOnScreen);
      // A first pass at a small height lets the widgets get polished and sized, so
      // totalHeightForWidth then accounts for wrapping at this width.
      sheet->resize(width, 400);
      sheet->show();
      QApplication::processEvents();
      const int height = sheet->layout()->totalHeightForWidth(width);
      // Takes the larger of the height for this width and the layout's minimum height, so nothing
      // is squeezed; a 360-wide sheet wraps more rows and grows taller than a 1280-wide one.
      sheet->resize(width, std::max(height, sheet->layout()->totalMinimumSize().height()));
      QApplication::processEvents();
      const QString name =
          QStringLiteral("components-%1-%2.png")
              .arg(mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
              .arg(width);
      // The clip check runs at the final size, just before the grab, so it judges the same layout
      // the PNG shows.
      expectNothingClipped(sheet.get(), name);
      // grab renders the widget though WA_DontShowOnScreen keeps it off the screen. save picks PNG
      // from the file extension.
      EXPECT_TRUE(sheet->grab().save(QDir(shotsDir()).filePath(name))) << name.toStdString();
      hold->complete(true);
    }
  }
}

}  // namespace
}  // namespace kivo
