#include "Unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include "Artwork.h"
#include "Messages.h"
#include "Placement.h"
#include "Publisher.h"
#include "ReadableColour.h"
#include "ShellOpen.h"
#include "TLinkLabel.h"
#include "WindowPlacement.h"

TForm2* Form2 = nullptr;

namespace {
constexpr int EscapeChar = 27;
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    Artwork::registerResources();
    setupUi(this);
    // The panel is white whatever the theme, so its texts and link take the
    // colours of a light theme with it.
    QPalette light = style()->standardPalette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Link, QColor(0x00, 0x00, 0xee));
    Panel1->setPalette(light);
    Panel1->setAutoFillBackground(true);
    applyGrayText(this);
    centreOnFirstShow(this);
    setWindowTitle(QStringLiteral("Collection of Delphi examples and applications - ") + Publisher::WebDomain);
    setFixedSize(382, 289);
    Image1->setPixmap(Artwork::render(Artwork::Banner));
    Image1->adjustSize();
    Image1->setAccessibleName(Artwork::BannerText);
    Image2->setPixmap(Artwork::render(Artwork::LinkIcon));
    // Named for a screen reader, which otherwise says "image" and "panel".
    Image2->setAccessibleName(QStringLiteral("Order link"));
    Panel1->setAccessibleName(QStringLiteral("About the collection"));
    LinkLabel3->setCaption(QStringLiteral("<a href=\"%1\">Order Now</a>").arg(Publisher::OrderPage));
    Label1->setText(Publisher::Notice);
    useNoticeFont(Label1);

    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(LinkLabel3, &TLinkLabel::LinkClick, this,
            guarded([this](const QString& link) { LinkLabel3LinkClick(link); }));
}

TForm2::~TForm2() = default;

void TForm2::FormActivate() { Button1->setFocus(); }

void TForm2::FormKeyPress(int key) {
    if (key == EscapeChar) close();
}

void TForm2::Button1Click() { close(); }

void TForm2::LinkLabel3LinkClick(const QString& link) { ShellOpen(this, link); }

bool TForm2::event(QEvent* event) {
    // Runs on every activation, so Button1 regains the focus whenever the user comes back to the
    // dialog.
    if (event->type() == QEvent::WindowActivate) Guard([this] { FormActivate(); });
    return QDialog::event(event);
}

// Key preview: the dialog sees each key press before the focused control,
// and lets it through.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    QWidget* focus = QApplication::focusWidget();
    // An ignored key press travels on from the focused control to its parents, and the filter sees
    // each stop. Only the first counts: the focused control, or the dialog itself when nothing has
    // focus.
    if (widget != focus && !(widget == this && !focus)) return false;  // already seen
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Shift, arrows and the like carry no text and are skipped; Esc arrives as character 27.
    if (!text.isEmpty()) Guard([&] { FormKeyPress(text.at(0).unicode()); });
    return false;
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc is the key preview's business; QDialog would reject a second time.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) return;
    QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Paired with hideEvent, so a hidden dialog sees none of the application's keys.
    qApp->installEventFilter(this);
}

void TForm2::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}
