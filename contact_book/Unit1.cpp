#include "Unit1.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QStatusBar>
#include <limits>

#include "About.h"
#include "ConnectionSetting.h"
#include "ContactCards.h"
#include "FileDrop.h"
#include "Publisher.h"
#include "ReportVCard.h"
#include "SearchFilter.h"
#include "ServerLink.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowPlacement.h"
#include "Messages.h"
#include "ShellOpen.h"

TForm1* Form1 = nullptr;

namespace {
constexpr int ClientWidth = 827;
constexpr int ClientHeight = 368;
// The link's centre at the designed width; it keeps this fraction of the width.
constexpr int LinkCentre = 364 + 86 / 2;

const QKeySequence kUndoKey(Qt::CTRL | Qt::Key_Z);
const QList<QKeySequence> kRedoKeys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)};

enum class HistoryKey { None, Undo, Redo };

HistoryKey historyKey(const QKeyEvent& key) {
    const QKeySequence pressed(key.keyCombination());
    if (pressed == kUndoKey) return HistoryKey::Undo;
    return kRedoKeys.contains(pressed) ? HistoryKey::Redo : HistoryKey::None;
}
}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      frxReport1(this, QStringLiteral("frxReport1")),
      frxReport2(this, QStringLiteral("frxReport2")) {
    setupUi(this);
    centreOnFirstShow(this);
    setWindowTitle(QStringLiteral("Delphi database example, all in one -  ") + Publisher::WebAddress);
    // The menu bar sits above the client area.
    resize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
    LinkLabel1->setCaption(
        QStringLiteral("<a href=\"%1\">Buy Source Code</a>").arg(Publisher::OrderPage.toHtmlEscaped()));
    centralWidget()->installEventFilter(this);
    setAcceptDrops(true);

    setUpStatusBar();
    setUpData();
    setUpReports();
    connectHandlers();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::setUpData() {
    ADOConnection1.setConnectionString(contactConnectionString());
    ADOConnection1.setLoginPrompt(false);
    ADOTable1.setConnection(&ADOConnection1);
    ADOTable1.setTableName("Table1");
    ADOTable1.setAttachmentTable(kCardTable);
    // The grid, dialogs and reports need all five; a file without one is refused at open.
    ADOTable1.setRequiredFields({"ID", "firstname", "lastname", "address", "phone"});
    ADOTable1.setFiltered(true);
    ADOTable1.setFilter("");
    DataSource1.setDataSet(&ADOTable1);

    DBGrid1->setColumns({
        {QStringLiteral("firstname"), QStringLiteral("First name"), 200},
        {QStringLiteral("lastname"), QStringLiteral("Last name"), 200},
        {QStringLiteral("address"), QStringLiteral("Address"), 200},
        {QStringLiteral("phone"), QStringLiteral("Phone"), 200},
    });
    DBGrid1->setTitleFont(QFont(QStringLiteral("Tahoma"), 8));
    DBGrid1->setDataSource(&DataSource1);

    // A damaged page may show only when the background read reaches it:
    // the rows read before it stay, and the user hears of it once.
    ADOTable1.setOnLoadFailed([](const std::string& message) { ShowErrorBox(QString::fromStdString(message)); });
    // Each component reports its own failure and start-up goes on, so a
    // missing file gives one box for the connection and one for the table.
    Guard([this] { ADOConnection1.Open(); });
    Guard([this] { ADOTable1.Open(); });
    watchServerLink();
}

void TForm1::setUpStatusBar() {
    // The status bar comes below the designed client area, not over its buttons.
    statusBar()->setSizeGripEnabled(false);
    resize(width(), height() + statusBar()->sizeHint().height());
}

void TForm1::watchServerLink() {
    if (!ADOConnection1.NamesServer()) return;
    new ServerLink(ADOConnection1, ADOTable1, *statusBar(), this);  // the window owns it
}

void TForm1::setUpReports() {
    frxDBDataset1.setDataSource(&DataSource1);
    frxDBDataset1.setCloseDataSource(false);
    frxDBDataset1.setBCDToCurrency(false);

    const QString settingsKey = QStringLiteral("\\Software\\Fast Reports");
    frxReport1.setDataset(&frxDBDataset1);
    frxReport1.AddExport(vCardExportOfListing());
    frxReport1.setSettingsKey(settingsKey);
    frxReport2.setSettingsKey(settingsKey);
    frxReport2.OnGetValue = [this](const QString& name, QVariant& value) { frxReport2GetValue(name, value); };

    const QString folder = QCoreApplication::applicationDirPath();
    Guard([&] { frxReport1.LoadFromFile(folder + QStringLiteral("/frxReport1.json")); });
    Guard([&] { frxReport2.LoadFromFile(folder + QStringLiteral("/frxReport2.json")); });
}

void TForm1::connectHandlers() {
    // Menu entries run the very same handlers as the buttons beside them.
    struct Binding {
        QPushButton* button;
        QAction* entry;
        void (TForm1::*run)();
    };
    const Binding bindings[] = {
        {Button1, Insert1, &TForm1::Button1Click}, {Button2, Edit3, &TForm1::Button2Click},
        {Button3, Delete1, &TForm1::Button3Click}, {Button4, Exit1, &TForm1::Button4Click},
        {Button5, Print1, &TForm1::Button5Click},  {Button6, Printcurrent1, &TForm1::Button6Click},
        {nullptr, About1, &TForm1::About1Click},
    };
    for (const Binding& b : bindings) {
        auto run = guarded([this, f = b.run] { (this->*f)(); });
        if (b.button) connect(b.button, &QPushButton::clicked, this, run);
        connect(b.entry, &QAction::triggered, this, run);
    }
    // The search box takes a text of any length, like the record dialogs:
    // a pasted long address must not be cut to 32767 characters silently.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    connect(Edit1, &QLineEdit::textChanged, this, guarded([this] { Edit1Change(); }));
    connect(LinkLabel1, &TLinkLabel::LinkClick, this,
            guarded([this](const QString& link) { LinkLabel1LinkClick(link); }));
    // F5 reads the contacts again, as in other programs; the menus stay as they are.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, guarded([this] { ADOTable1.Refresh(); }));
    connectHistoryKeys();
}

void TForm1::connectHistoryKeys() {
    auto* undo = new QShortcut(kUndoKey, this);
    connect(undo, &QShortcut::activated, this, guarded([this] { UndoLastChange(); }));
    auto* redo = new QShortcut(this);
    redo->setKeys(kRedoKeys);
    connect(redo, &QShortcut::activated, this, guarded([this] { RedoLastChange(); }));
    Edit1->installEventFilter(this);
}

void TForm1::tell(const QString& text) {
    // As the preview does: the status bar tells screen readers its new text.
    statusBar()->showMessage(text);
}

void TForm1::changeMade(UndoStep step) {
    tell(step.doneText());
    history_.record(std::move(step));
}

void TForm1::UndoLastChange() {
    if (const auto told = history_.undo(ADOTable1)) tell(*told);
}

void TForm1::RedoLastChange() {
    if (const auto told = history_.redo(ADOTable1)) tell(*told);
}

// The search box's own typing comes first, as in every text box; once it
// has none the key reaches the window's shortcut (a key the box takes
// never does).
bool TForm1::searchBoxKey(QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    const HistoryKey which = historyKey(*static_cast<QKeyEvent*>(event));
    if (which == HistoryKey::None) return false;
    const bool boxFirst = which == HistoryKey::Undo
                              ? Edit1->isUndoAvailable()
                              : Edit1->isRedoAvailable() && !(contactsUndoneLast_ && history_.canRedo());
    if (event->type() == QEvent::ShortcutOverride) {
        event->setAccepted(boxFirst);
        if (which == HistoryKey::Undo) contactsUndoneLast_ = !boxFirst;
        return true;
    }
    if (!boxFirst) return false;
    which == HistoryKey::Undo ? Edit1->undo() : Edit1->redo();
    return true;
}

void TForm1::Button1Click() { Form2->exec(); }

void TForm1::Button2Click() {
    if (ADOTable1.RecordCount() <= 0) {
        ShowMessage(QStringLiteral("No records"));
        return;
    }
    awaitCurrentContact();
    Form3->exec();
}

void TForm1::Button3Click() {
    if (ADOTable1.RecordCount() <= 0) {
        ShowMessage(QStringLiteral("No records"));
        return;
    }
    awaitCurrentContact();
    Form4->exec();
}

// A dialog shows the current contact: one still being read is waited for
// before it opens, and one that never comes (a damaged file) is reported
// instead of an empty dialog.
void TForm1::awaitCurrentContact() { ADOTable1.FieldByName("ID").AsString(); }

void TForm1::Button4Click() { close(); }

void TForm1::Button5Click() { frxReport1.ShowReport(true); }

void TForm1::Button6Click() { frxReport2.ShowReport(true); }

void TForm1::Edit1Change() { ADOTable1.setFilter(searchFilterText(Edit1->text()).toStdString()); }

void TForm1::LinkLabel1LinkClick(const QString& link) { ShellOpen(this, link); }

void TForm1::About1Click() { AboutBox->exec(); }

void TForm1::frxReport2GetValue(const QString& varName, QVariant& value) {
    // Every test is made on every call; a name matching none leaves the value alone.
    static const struct {
        const char* name;
        const char* field;
    } textValues[] = {
        {"myfirstname", "firstname"},
        {"mylastname", "lastname"},
        {"myaddress", "address"},
        {"myphone", "phone"},
    };
    if (varName.compare(QLatin1String("myid"), Qt::CaseInsensitive) == 0)
        value = QVariant::fromValue<qlonglong>(ADOTable1.FieldByName("id").AsInteger());
    for (const auto& entry : textValues) {
        if (varName.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            value = QString::fromStdString(ADOTable1.FieldByName(entry.field).AsString());
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && searchBoxKey(event)) return true;
    if (watched == centralWidget() && event->type() == QEvent::Resize) placeLinkLabel();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::placeLinkLabel() {
    const int width = centralWidget()->width();
    const int centre = qRound(double(LinkCentre) * width / ClientWidth);
    LinkLabel1->move(centre - LinkLabel1->width() / 2, LinkLabel1->y());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedContactFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> files = droppedContactFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    Guard([&] {
        const auto outcome = importDroppedFiles(this, ADOTable1, files);
        if (!outcome) return;
        QStringList names;
        for (const QUrl& url : files) names << QFileInfo(url.toLocalFile()).fileName();
        if (auto step = UndoStep::imported(ADOTable1, *outcome, names.join(QStringLiteral(", "))))
            changeMade(std::move(*step));
    });
}
