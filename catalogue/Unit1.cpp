#include "Unit1.h"

#include "Artwork.h"
#include "Messages.h"
#include "Placement.h"
#include "Publisher.h"
#include "ReadableColour.h"
#include "ShellOpen.h"
#include "TApplication.h"
#include "TIconButton.h"
#include "TLinkLabel.h"
#include "TStatusBar.h"
#include "Unit2.h"
#include "WindowPlacement.h"

TForm1* Form1 = nullptr;

namespace {
constexpr QPoint LaunchIconMargins{5, 1};
constexpr QPoint SourceIconMargins{4, 2};
constexpr QPoint CornerIconMargins{4, 1};
constexpr int AboutIcon = 24;
constexpr int ExitIcon = 27;
constexpr int AboutTab = 109;
constexpr int ExitTab = 110;
constexpr int OrderLinkIndent = 8;
}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    Artwork::registerResources();
    setupUi(this);
    applyGrayText(this);
    setWindowTitle(Publisher::WebDomain + QStringLiteral(" collection - Demo"));
    setWindowIcon(QIcon(Artwork::ProgramIcon));
    setFixedSize(1130, 554);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    ImageList1.loadStrip(Artwork::Icons);
    Image1->setPixmap(Artwork::render(Artwork::Banner));
    Image1->adjustSize();
    Image1->setAccessibleName(Artwork::BannerText);
    Label7->setText(Publisher::Copyright);
    useNoticeFont(Label7);
    StatusBar1->setPanelWidths({75, 90});
    LinkLabel1->setCaption(QStringLiteral("<a href=\"%1\">Order Now</a>").arg(Publisher::OrderPage));

    for (auto [button, icon] : {std::pair{Button70, AboutIcon}, std::pair{Button9, ExitIcon}}) {
        button->setIcon(ImageList1.icon(icon));
        button->setIconSize(QSize(16, 16));
        button->setIconMargins(CornerIconMargins.x(), CornerIconMargins.y());
    }
    createLaunchButtons();
    setTabOrder();
    // As a form without an active control does: focus on tab order 0.
    centreOnFirstShow(this, [this] { firstTabStop_->setFocus(Qt::ActiveWindowFocusReason); });

    connect(Button70, &QPushButton::clicked, this, guarded([this] { Button19Click(); }));
    connect(Button9, &QPushButton::clicked, this, guarded([this] { Button9Click(); }));
    connect(StatusBar1, &TStatusBar::DrawPanel, this,
            guarded([this](int index, const QRect& rect) { StatusBar1DrawPanel(index, rect); }));
    connect(LinkLabel1, &TLinkLabel::LinkClick, this,
            guarded([this](const QString& link) { LinkLabel1LinkClick(link); }));
    FormCreate();
}

TForm1::~TForm1() = default;

TIconButton* TForm1::makeButton(const QString& caption, QRect geometry, int icon, QPoint margins) {
    auto* button = new TIconButton(this);
    button->setText(caption);
    button->setGeometry(geometry);
    button->setIcon(ImageList1.icon(icon));
    button->setIconSize(QSize(16, 16));
    button->setIconMargins(margins.x(), margins.y());
    return button;
}

void TForm1::createLaunchButtons() {
    int serial = 0;
    for (const LaunchEntry& entry : launchTable()) {
        ++serial;
        auto* launch =
            makeButton(QString::fromUtf8(entry.caption), QRect(QPoint(entry.left, entry.top), LaunchButtonSize),
                       entry.icon, LaunchIconMargins);
        launch->setObjectName(QStringLiteral("LaunchButton%1").arg(serial));
        // Captures the row itself by reference, which holds because launchTable spans a static
        // array; the loop variable is only another name for that row.
        connect(launch, &QPushButton::clicked, this, guarded([this, &entry] { LaunchButtonClick(entry); }));
        LaunchButtons.push_back(launch);

        auto* source =
            makeButton(QStringLiteral("Source"), QRect(QPoint(entry.sourceLeft, entry.sourceTop), SmallButtonSize),
                       SourceIcon, SourceIconMargins);
        source->setObjectName(QStringLiteral("SourceButton%1").arg(serial));
        // Read out after "Source", so each of the 55 is told apart.
        source->setAccessibleDescription(QStringLiteral("Source of ") + launch->text().trimmed());
        connect(source, &QPushButton::clicked, this, guarded([this] { Button19Click(); }));
        SourceButtons.push_back(source);
    }
}

void TForm1::setTabOrder() {
    const auto entries = launchTable();
    // Slots are filled by tab number, not by row: the first row goes to 0 and 55, while the Source
    // button of "Binary reader" takes 111 and so comes last, after Exit at 110. at() throws on a
    // number past the end.
    std::vector<QWidget*> order(2 * entries.size() + 2, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
        order.at(entries[i].tab) = LaunchButtons[i];
        order.at(entries[i].sourceTab) = SourceButtons[i];
    }
    order.at(AboutTab) = Button70;
    order.at(ExitTab) = Button9;
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    firstTabStop_ = order.front();
}

void TForm1::FormCreate() {
    // The link lives in the status bar and follows panel 0 on every repaint.
    LinkLabel1->setParent(StatusBar1);
    // Without this the label would not paint its Window colour, which is set below to the
    // palette's button colour.
    LinkLabel1->setAutoFillBackground(true);
    QPalette palette = LinkLabel1->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    LinkLabel1->setPalette(palette);
    // setParent hides a widget, so it has to be shown again.
    LinkLabel1->show();
}

void TForm1::LaunchButtonClick(const LaunchEntry& entry) {
    const QString base = baseFolder(Application->ExeName());
    ShellOpen(this, launchFile(base, entry), launchDirectory(base, entry));
}

// main creates Form2 after this window but before Run, so it is there when a click arrives. exec
// returns once the dialog closes.
void TForm1::Button19Click() { Form2->exec(); }

void TForm1::Button9Click() { close(); }

void TForm1::StatusBar1DrawPanel(int index, const QRect& rect) {
    // With the panel's left edge at 2 the link goes to x = 10; other panels leave it alone.
    if (index == 0) LinkLabel1->move(rect.left() + OrderLinkIndent, rect.top());
}

void TForm1::LinkLabel1LinkClick(const QString& link) { ShellOpen(this, link); }
