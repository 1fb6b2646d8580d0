#include "ReportPreview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DataError.h"
#include "PageView.h"
#include "Messages.h"
#include "WaitService.h"
#include "WrapLayout.h"

namespace {
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

// Export and printing run on a thread of their own while the window thread
// shows the program's progress box.
bool runBesideWindow(const QString& label, const std::function<bool(const PageProgress&)>& work) {
    // The work gets the progress callback from the wait service and passes it on to the export or
    // print loop, which stops when it answers false.
    return installedWaitService()->runBeside(label.toStdString(), work);
}
}  // namespace

// Works out the full list of sheets first and then prints it in one loop, so that progress counts
// sheets and not pages: 3 pages in 2 copies made here give a total of 6. An empty report returns
// before the printer is opened.
void printReport(const PreparedReport& report, QPrinter& printer, const PageProgress& progress) {
    if (report.pages.empty()) return;
    const int last = int(report.pages.size());
    // A printer without a chosen range reports 0 for both ends, which means all pages. The end is
    // cut to the last page; a start behind it, such as 5 in a report of 3 pages, prints nothing.
    int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    int to = printer.toPage() > 0 ? std::min(printer.toPage(), last) : last;
    if (from > to) return;
    // Copies the driver does not make itself are printed here.
    const int copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    const bool collate = printer.collateCopies();
    // Puts the origin at the corner of the paper and not of the printable area, so positions on
    // the prepared page are measured from the sheet's edge.
    printer.setFullPage(true);
    std::vector<int> order;
    // Collated copies repeat the whole range, the others repeat each page. Pages 1 to 2 in 2
    // copies give 0, 1, 0, 1 when collated and 0, 0, 1, 1 when not.
    for (int c = 0; c < (collate ? copies : 1); ++c)
        for (int p = from; p <= to; ++p)
            for (int k = 0; k < (collate ? 1 : copies); ++k) order.push_back(p - 1);
    // Each page carries its own size, so one job can mix paper sizes. The match is fuzzy so that a
    // size a little off a standard one is still taken as that paper.
    auto setSize = [&](int p) {
        const PreparedPage& pg = report.pages[size_t(p)];
        printer.setPageSize(
            QPageSize(QSizeF(pg.widthMm, pg.heightMm), QPageSize::Millimeter, {}, QPageSize::FuzzyMatch));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    };
    // The first sheet's size must be set before the painter begins, because begin already opens
    // that sheet. The list is not empty here, as from <= to was checked above.
    setSize(order.front());
    QPainter painter;
    if (!painter.begin(&printer)) throw EDatabaseError("The printer cannot be opened");
    const int total = int(order.size());
    for (int i = 0; i < total; ++i) {
        if (i > 0) {
            // The size has to be set before newPage: a change made while printing applies from the
            // next sheet on.
            setSize(order[size_t(i)]);
            printer.newPage();
        }
        // Same drawing as on screen, only at the printer's scale: 600 dpi gives 600 / 25.4 = 23.6
        // dots per millimetre. No highlights are passed, so search hits are not printed.
        renderPage(painter, report, order[size_t(i)], printer.resolution() / 25.4);
        if (progress && !progress(i + 1, total)) {
            // Drivers that can drop the job do; the others get no more pages.
            printer.abort();
            break;
        }
    }
    painter.end();
}

ReportPreview::ReportPreview(QWidget* owner, PreparedReport& report, PageSetup page,
                             std::function<bool(const PageSetup&)> reprepare, PreviewSettingsKey settings)
    : QDialog(owner),
      report_(report),
      pageSetup_(page),
      reprepare_(std::move(reprepare)),
      settingsKey_(std::move(settings)) {
    setWindowTitle(tr("Preview"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tool bar wraps instead of hiding buttons behind an overflow menu.
    auto* bar = new QWidget(this);
    bar->setObjectName("toolBar");
    bar->setLayout(new WrapLayout);
    bar->layout()->setContentsMargins(4, 2, 4, 2);
    bar->layout()->setSpacing(2);
    layout->addWidget(bar);
    auto* splitter = new QSplitter(this);
    outline_ = new QTreeWidget(splitter);
    outline_->setHeaderHidden(true);
    outline_->setObjectName("outline");
    outline_->hide();
    scroll_ = new QScrollArea(splitter);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView(*this, report_);
    view_->setObjectName("page");
    scroll_->setFocusPolicy(Qt::NoFocus);  // the page takes the focus; its keys still scroll
    scroll_->setWidget(view_);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    status_ = new QStatusBar(this);
    status_->setObjectName("status");
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);
    buildToolBar(bar);
    reportTitle_ = tr("Report");
    view_->setFocus();
    resize(900, 700);
    loadSettings();
    refresh();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setReportTitle(const QString& title) {
    reportTitle_ = title;
    refresh();
}

// Searches all descendants, so it finds toolbar actions and export menu entries alike, and gives
// null for an unknown name. The outline pane has the same object name as its action; the type in
// the search keeps them apart.
QAction* ReportPreview::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void ReportPreview::buildToolBar(QWidget* bar) {
    // Every button takes the focus, in the bar's order, so the keyboard
    // reaches what the mouse does.
    auto addWidget = [bar](QWidget* w) {
        bar->layout()->addWidget(w);
        if (auto* button = qobject_cast<QToolButton*>(w)) button->setAutoRaise(true);
        w->setFocusPolicy(Qt::StrongFocus);
    };
    auto add = [&](const char* name, const QString& text, QStyle::StandardPixmap icon, auto slot) {
        auto* a = new QAction(icon == QStyle::SP_CustomBase ? QIcon() : style()->standardIcon(icon), text, bar);
        a->setObjectName(name);
        a->setToolTip(text);
        connect(a, &QAction::triggered, this, [this, slot] { Guard([&] { (this->*slot)(); }); });
        auto* button = new QToolButton(bar);
        button->setDefaultAction(a);
        addWidget(button);
        return a;
    };
    auto addSeparator = [&] {
        auto* line = new QFrame(bar);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        bar->layout()->addWidget(line);
    };
    constexpr auto none = QStyle::SP_CustomBase;
    add("print", tr("Print"), none, &ReportPreview::printPages)->setShortcut(QKeySequence::Print);
    add("open", tr("Open"), QStyle::SP_DialogOpenButton, &ReportPreview::openPages)->setShortcut(QKeySequence::Open);
    add("save", tr("Save"), QStyle::SP_DialogSaveButton, &ReportPreview::savePages)->setShortcut(QKeySequence::Save);

    auto* exportMenu = exportMenu_ = new QMenu(this);
    auto addExport = [&](const char* name, const QString& text, void (ReportPreview::*slot)()) {
        QAction* a = exportMenu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, slot] { Guard([&] { (this->*slot)(); }); });
    };
    addExport("exportPdf", tr("PDF file..."), &ReportPreview::exportPdfAsk);
    addExport("exportPng", tr("PNG images..."), &ReportPreview::exportPngAsk);
    addExport("exportCsv", tr("CSV file..."), &ReportPreview::exportCsvAsk);
    auto* exportButton = new QToolButton(bar);
    exportButton->setText(tr("Export"));
    exportButton->setMenu(exportMenu);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    addWidget(exportButton);
    QAction* quick = add("quickExport", tr("PDF"), none, &ReportPreview::quickExport);
    quick->setToolTip(tr("Export to PDF"));
    quick->setShortcut(tr("Ctrl+Shift+E"));  // Ctrl+E is end of line in text boxes on X11
    addSeparator();

    zoomBox_ = new QComboBox(bar);
    zoomBox_->setObjectName("zoom");
    for (double z : kZoomSteps) zoomBox_->addItem(QStringLiteral("%1%").arg(qRound(z * 100)), z);
    zoomBox_->addItem(tr("Page width"), -1.0);
    zoomBox_->addItem(tr("Whole page"), -2.0);
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) {
        const double v = zoomBox_->itemData(i).toDouble();
        if (v == -1.0)
            setZoomMode(ZoomMode::PageWidth);
        else if (v == -2.0)
            setZoomMode(ZoomMode::WholePage);
        else
            setZoom(v);
    });
    // On Linux a combo box's own name is its current text; screen readers
    // take what it is from the label it is labelled by.
    zoomBox_->setAccessibleName(tr("Zoom"));
    auto* zoomLabel = new QLabel(tr("&Zoom"), bar);
    zoomLabel->setBuddy(zoomBox_);
    bar->layout()->addWidget(zoomLabel);
    addWidget(zoomBox_);
    add("zoomIn", tr("Zoom in"), none, &ReportPreview::zoomInStep)->setShortcut(QKeySequence::ZoomIn);
    add("zoomOut", tr("Zoom out"), none, &ReportPreview::zoomOutStep)->setShortcut(QKeySequence::ZoomOut);
    addSeparator();
    add("find", tr("Find"), none, &ReportPreview::askFind)->setShortcut(QKeySequence::Find);
    add("findNext", tr("Find next"), none, &ReportPreview::findNextStep)->setShortcut(QKeySequence::FindNext);
    QAction* outline = add("outline", tr("Outline"), none, &ReportPreview::toggleOutline);
    outline->setCheckable(true);
    outline->setShortcut(tr("Ctrl+Shift+O"));
    add("pageSetup", tr("Page setup"), none, &ReportPreview::askPageSetup)->setShortcut(tr("Ctrl+Shift+P"));
    addSeparator();
    add("firstPage", tr("First page"), QStyle::SP_MediaSkipBackward, &ReportPreview::firstPage);
    add("priorPage", tr("Previous page"), QStyle::SP_MediaSeekBackward, &ReportPreview::priorPage);
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName("pageNumber");
    pageBox_->setKeyboardTracking(false);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPage(v - 1); });
    pageBox_->setAccessibleName(tr("Page"));
    addWidget(pageBox_);
    pageCountLabel_ = new QLabel(bar);
    bar->layout()->addWidget(pageCountLabel_);
    add("nextPage", tr("Next page"), QStyle::SP_MediaSeekForward, &ReportPreview::nextPage);
    add("lastPage", tr("Last page"), QStyle::SP_MediaSkipForward, &ReportPreview::lastPage);
    addSeparator();
    QAction* full = add("fullScreen", tr("Full screen"), none, &ReportPreview::fullScreenStep);
    full->setCheckable(true);
    full->setShortcut(tr("F11"));
    add("close", tr("Close"), QStyle::SP_DialogCloseButton, &ReportPreview::closeStep);
}

// --- pages and zoom -----------------------------------------------------------

void ReportPreview::setPage(int index) {
    page_ = std::clamp(index, 0, std::max(0, pageCount() - 1));
    updateHighlight();
    refresh();
}

// A fixed factor ends a fitting mode, so later window resizes no longer change the zoom. This is
// also what a zoom step does from page width or whole page.
void ReportPreview::setZoom(double factor) {
    zoomMode_ = ZoomMode::Factor;
    zoom_ = std::clamp(factor, 0.1, 8.0);
    refresh();
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    zoomMode_ = mode;
    updateZoomFromMode();
    refresh();
}

void ReportPreview::updateZoomFromMode() {
    if (zoomMode_ == ZoomMode::Factor || report_.pages.empty()) return;
    const PreparedPage& p = report_.pages[size_t(page_)];
    const double pxPerMmAt100 = view_->logicalDpiX() / 25.4;
    const QSize avail = scroll_->viewport()->size() - QSize(2 * PageView::kGap, 2 * PageView::kGap);
    const double byWidth = avail.width() / (p.widthMm * pxPerMmAt100);
    const double byHeight = avail.height() / (p.heightMm * pxPerMmAt100);
    zoom_ = std::max(0.1, zoomMode_ == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight));
}

void ReportPreview::zoomInStep() {
    // The small tolerance keeps a zoom equal to a step from matching that step again. A fitted
    // zoom of 0.60 goes to 0.75, and at 4.0 or more nothing happens.
    for (double z : kZoomSteps)
        if (z > zoom_ + 1e-9) return setZoom(z);
}

void ReportPreview::zoomOutStep() {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom_ - 1e-9) return setZoom(*it);
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (zoomMode_ != ZoomMode::Factor) {
        updateZoomFromMode();
        refresh();
    }
}

void ReportPreview::refresh() {
    page_ = std::clamp(page_, 0, std::max(0, pageCount() - 1));
    const QSignalBlocker blockPage(pageBox_);
    pageBox_->setRange(pageCount() > 0 ? 1 : 0, std::max(1, pageCount()));
    pageBox_->setValue(page_ + 1);
    pageCountLabel_->setText(tr(" of %1 ").arg(pageCount()));
    view_->setAccessibleName(tr("%1, page %2 of %3").arg(reportTitle_).arg(page_ + 1).arg(pageCount()));
    const QSignalBlocker blockZoom(zoomBox_);
    int zoomIndex = -1;
    if (zoomMode_ == ZoomMode::PageWidth)
        zoomIndex = zoomBox_->findData(-1.0);
    else if (zoomMode_ == ZoomMode::WholePage)
        zoomIndex = zoomBox_->findData(-2.0);
    else
        zoomIndex = zoomBox_->findData(zoom_);
    if (zoomIndex < 0) {
        zoomBox_->setEditable(true);
        zoomBox_->setEditText(QStringLiteral("%1%").arg(qRound(zoom_ * 100)));
    } else {
        zoomBox_->setEditable(false);
        zoomBox_->setCurrentIndex(zoomIndex);
    }
    view_->relayout();
}

// --- find ---------------------------------------------------------------------

int ReportPreview::find(const QString& text, Qt::CaseSensitivity cs) {
    // The index starts at -1 so that findNext below lands on hit 0 and shows its page.
    hits_ = findText(report_, text, cs);
    hitIndex_ = -1;
    if (hits_.empty()) {
        highlight_.clear();
        // The window stays on its page when nothing is found, so no refresh runs and the old
        // highlights must be repainted away here.
        view_->update();
        return 0;
    }
    findNext();
    return int(hits_.size());
}

bool ReportPreview::findNext() {
    if (hits_.empty()) return false;
    // Wraps around after the last hit: with 3 hits the index runs 0, 1, 2, 0. A step goes from hit
    // to hit, so the page stays the same when the next one is on it.
    hitIndex_ = (hitIndex_ + 1) % int(hits_.size());
    setPage(hits_[size_t(hitIndex_)].page);
    return true;
}

// Picks the items of all hits on the current page, not just the one findNext stands on. Must run
// after each change of page_ or hits_, as the page widget draws from this list.
void ReportPreview::updateHighlight() {
    highlight_.clear();
    for (const TextHit& h : hits_)
        if (h.page == page_) highlight_.push_back(h.item);
}

void ReportPreview::askFind() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Find text"));
    auto* form = new QFormLayout(&dialog);
    auto* text = new QLineEdit(&dialog);
    auto* matchCase = new QCheckBox(tr("Case sensitive"), &dialog);
    form->addRow(tr("Text to find:"), text);
    form->addRow(matchCase);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // An empty text counts as cancel and leaves the earlier hits as they are.
    if (dialog.exec() != QDialog::Accepted || text->text().isEmpty()) return;
    if (find(text->text(), matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
        ShowMessage(tr("Text not found"));
}

void ReportPreview::findNextStep() {
    // Without hits from an earlier search, find next asks for a text.
    if (!findNext()) askFind();
}

// A checkable action changes its state before it emits triggered, so isChecked already tells the
// wanted state.
void ReportPreview::toggleOutline() { outline_->setVisible(action("outline")->isChecked()); }

void ReportPreview::fullScreenStep() {
    // Leaving full screen always maximises the window; its earlier size is not brought back.
    if (action("fullScreen")->isChecked())
        showFullScreen();
    else
        showMaximized();
}

// --- files ----------------------------------------------------------------------

QString ReportPreview::askSave(const QString& caption, const QString& filter, const QString& suffix,
                               const QString& folderKey) {
    Q_UNUSED(folderKey);
    QFileDialog dialog(this, caption, lastFolder_, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without an extension: "list" becomes "list.pdf" for a PDF
    // export.
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().front();
    // The folder is shared by open, save and all exports, and it is written to the settings when
    // the window closes. A cancelled dialog returns an empty path, which the callers take as "do
    // nothing".
    lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

void ReportPreview::printPages() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, std::max(1, pageCount()));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintCurrentPage);
    if (dialog.exec() != QDialog::Accepted) return;
    // printReport reads only the from and to numbers, so the choice of the current page has to be
    // turned into a range. The printer counts from 1, page_ from 0.
    if (printer.printRange() == QPrinter::CurrentPage) printer.setFromTo(page_ + 1, page_ + 1);
    // Qt's print engines may be painted from another thread; the printer is
    // left alone here until the pages are sent.
    runBesideWindow(tr("Printing..."), [&printer, pages = report_](const PageProgress& progress) {
        printReport(pages, printer, progress);
        return true;
    });
}

void ReportPreview::openPages() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open prepared report"), lastFolder_,
                                                      tr("Prepared report (*.rpp);;All files (*)"));
    if (path.isEmpty()) return;
    lastFolder_ = QFileInfo(path).absolutePath();
    openFile(path);
}

// If load throws, the assignment does not happen and the old report stays with its page and hits.
// The hits are dropped after it because they point to pages and items of the old report. page_ is
// reset before the zoom is fitted, since the fit reads the size of that page.
void ReportPreview::openFile(const QString& path) {
    report_ = PreparedReport::load(path);
    hits_.clear();
    highlight_.clear();
    page_ = 0;
    updateZoomFromMode();
    refresh();
}

void ReportPreview::savePages() {
    const QString path = askSave(tr("Save prepared report"), tr("Prepared report (*.rpp)"), "rpp", "save");
    if (!path.isEmpty()) report_.save(path);
}

void ReportPreview::exportPdfAsk() {
    const QString path = askSave(tr("Export to PDF"), tr("PDF file (*.pdf)"), "pdf", "export");
    if (path.isEmpty()) return;
    if (runBesideWindow(tr("Exporting to PDF..."), [path, pages = report_](const PageProgress& progress) {
            return exportPdf(pages, path, 0, -1, progress);
        }))
        announceSaved(path, pageCount());
}

// The toolbar button goes the same way as the menu entry, file dialog included.
void ReportPreview::quickExport() { exportPdfAsk(); }

void ReportPreview::exportPngAsk() {
    const QString path = askSave(tr("Export to PNG"), tr("PNG image (*.png)"), "png", "export");
    if (path.isEmpty()) return;
    if (runBesideWindow(tr("Exporting to PNG..."), [path, pages = report_](const PageProgress& progress) {
            return exportPng(pages, path, 150, progress);
        }))
        announceSaved(path, pageCount());
}

void ReportPreview::exportCsvAsk() {
    const QString path = askSave(tr("Export to CSV"), tr("CSV file (*.csv)"), "csv", "export");
    if (path.isEmpty()) return;
    if (runBesideWindow(tr("Exporting to CSV..."), [path, pages = report_](const PageProgress& progress) {
            return exportCsv(pages, path, progress);
        }))
        announceSaved(path, pageCount());
}

void ReportPreview::addExport(const ReportExportChoice& choice) {
    QAction* a = exportMenu_->addAction(choice.menuText);
    a->setObjectName(choice.objectName);
    connect(a, &QAction::triggered, this, [this, choice] {
        Guard([&] {
            const QString path = askSave(choice.caption, choice.filter, choice.suffix, "export");
            if (path.isEmpty()) return;
            if (runBesideWindow(choice.caption + QStringLiteral("..."),
                                [path, pages = report_, write = choice.write](const PageProgress& progress) {
                                    return write(pages, path, progress);
                                }))
                announceSaved(path, pageCount());
        });
    });
}

QString savedMessage(int pages, const QString& path) {
    // Always grouped: "38,462" is read as one number, "38462" digit by digit.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString count = locale.toString(pages);
    const QString name = QFileInfo(path).fileName();
    return pages == 1 ? ReportPreview::tr("Saved 1 page to %1").arg(name)
                      : ReportPreview::tr("Saved %1 pages to %2").arg(count, name);
}

// Qt 6.4 has no announcement event: the status bar is the polite live
// region screen readers watch, and it tells its new text as a name change.
void ReportPreview::announceSaved(const QString& path, int pages) { status_->showMessage(savedMessage(pages, path)); }

// --- page setup -----------------------------------------------------------------

void ReportPreview::askPageSetup() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Page setup"));
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox(&dialog);
    // The entries are added in the order of paperSizes(), so the chosen index can be used on that
    // list again when the dialog is accepted.
    for (const PaperSize& p : paperSizes()) paper->addItem(QString::fromLatin1(p.caption), p.code);
    // A paper code that is not in the list gives -1; the dialog then starts with the first entry,
    // Letter.
    paper->setCurrentIndex(std::max(0, paper->findData(pageSetup_.paperSize)));
    auto* orientation = new QComboBox(&dialog);
    orientation->addItems({tr("Portrait"), tr("Landscape")});
    orientation->setCurrentIndex(pageSetup_.landscape ? 1 : 0);
    form->addRow(tr("Paper:"), paper);
    form->addRow(tr("Orientation:"), orientation);
    auto margin = [&](const QString& label, double value) {
        auto* box = new QDoubleSpinBox(&dialog);
        box->setRange(0, 100);
        box->setDecimals(1);
        box->setSuffix(tr(" mm"));
        box->setValue(value);
        form->addRow(label, box);
        return box;
    };
    QDoubleSpinBox* left = margin(tr("Left margin:"), pageSetup_.leftMm);
    QDoubleSpinBox* top = margin(tr("Top margin:"), pageSetup_.topMm);
    QDoubleSpinBox* right = margin(tr("Right margin:"), pageSetup_.rightMm);
    QDoubleSpinBox* bottom = margin(tr("Bottom margin:"), pageSetup_.bottomMm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return;
    // Starts from a copy, so the setup in use is untouched until applyPageSetup has checked the
    // new one.
    PageSetup page = pageSetup_;
    const PaperSize& size = paperSizes()[size_t(paper->currentIndex())];
    page.paperSize = size.code;
    // Width and height are those of the upright sheet in both orientations; landscape is told by
    // its flag alone.
    page.widthMm = size.widthMm;
    page.heightMm = size.heightMm;
    page.landscape = orientation->currentIndex() == 1;
    page.leftMm = left->value();
    page.topMm = top->value();
    page.rightMm = right->value();
    page.bottomMm = bottom->value();
    applyPageSetup(page);
}

void ReportPreview::applyPageSetup(const PageSetup& page) {
    // Checked before anything is changed, so refused margins leave the setup and pages as they
    // were. Margins of 80 and 70 mm on an upright A5 sheet, 148 mm wide, are refused.
    if (page.printableWidthMm() <= 0 || page.printableHeightMm() <= 0)
        throw EDatabaseError("The margins leave no printable area");
    pageSetup_ = page;
    if (reprepare_) reprepare_(page);
    // The hits name pages and items of the earlier layout and would mark the wrong text in the new
    // one.
    hits_.clear();
    highlight_.clear();
    updateZoomFromMode();
    refresh();
}

// --- settings -------------------------------------------------------------------

void ReportPreview::loadSettings() {
    const auto settings = settingsKey_.open();
    // First run: fill the screen even where no window manager maximises.
    if (!restoreGeometry(settings->value("geometry").toByteArray()))
        if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    // The zoom is not restored: every preview opens at the report's own 100 %.
    lastFolder_ = settings->value("lastFolder").toString();
    const bool outline = settings->value("outline", false).toBool();
    // setChecked does not emit triggered, so toggleOutline does not run and the pane has to be
    // shown or hidden separately.
    action("outline")->setChecked(outline);
    outline_->setVisible(outline);
}

void ReportPreview::saveSettings() {
    const auto settings = settingsKey_.open();
    settings->setValue("geometry", saveGeometry());
    settings->setValue("lastFolder", lastFolder_);
    settings->setValue("outline", outline_->isVisible());
}

// The settings must be saved before the base class hides the window: a child of a hidden window
// reports isVisible() as false, and the outline would be stored as closed.
void ReportPreview::done(int result) {
    saveSettings();
    QDialog::done(result);
}
