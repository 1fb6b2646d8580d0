// The preview as a screen reader and a keyboard meet it: names, the page's
// text, the focus order and a tool bar that keeps every button on screen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <set>

#include "ContactDb.h"
#include "ReportPreview.h"

namespace {

QString accessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// What a screen reader calls a control: the label it is labelled by, else its name.
QString spokenName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface) return {};
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? iface->text(QAccessible::Name) : labels.front().first->text(QAccessible::Name);
}

QString pageText(QWidget* page) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(page);
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

// What a Tab stop is called in the checks below.
QString stopName(QWidget* w) {
    if (auto* button = qobject_cast<QToolButton*>(w))
        return button->defaultAction() ? button->defaultAction()->objectName() : button->text();
    return w->objectName();
}

// The listing of 60 contacts: three pages, shown as the main window shows it.
template <typename Check>
void withShownListing(Check check) {
    ContactDb db{numberedContacts(60)};
    ContactReports reports{db};
    int shown = 0;
    TfrxReport::setPreviewObserver([&](QDialog* dialog) {
        ++shown;
        check(*static_cast<ReportPreview*>(dialog));
        dialog->reject();
    });
    reports.listing.ShowReport(true);
    TfrxReport::setPreviewObserver({});
    EXPECT_EQ(shown, 1);
}

TEST(PreviewAccess, PageAreaIsNamedAndReadsThePageLineByLine) {
    withShownListing([](ReportPreview& preview) {
        QWidget* page = preview.focusWidget();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), "page");  // the focus starts on the page
        EXPECT_EQ(QAccessible::queryAccessibleInterface(page)->role(), QAccessible::Document);
        struct Case {
            const char* action;
            QString name, firstRow, lastRow;
        };
        for (const Case& c :
             {Case{"firstPage", "All records, page 1 of 3", "1 First1 Last1 1 Main Street 555-1", "Page No. 1"},
              Case{"lastPage", "All records, page 3 of 3", "53 First53 Last53 53 Main Street 555-53", "Page No. 3"}}) {
            SCOPED_TRACE(c.action);
            preview.action(c.action)->trigger();
            EXPECT_EQ(accessibleName(page).toStdString(), c.name.toStdString());
            const QStringList lines = pageText(page).split('\n');
            ASSERT_GE(lines.size(), 4);
            EXPECT_EQ(lines[0].toStdString(), "All records");
            EXPECT_EQ(lines[1].toStdString(), "ID First Name Last Name Address Phone");
            EXPECT_EQ(lines[2].toStdString(), c.firstRow.toStdString());
            EXPECT_EQ(lines.back().toStdString(), c.lastRow.toStdString());
        }
    });
}

TEST(PreviewAccess, BoxesAreNamedByWhatTheyHold) {
    withShownListing([](ReportPreview& preview) {
        for (const auto& [object, name] :
             {std::pair<QObject*, QString>{preview.findChild<QSpinBox*>("pageNumber"), "Page"},
              {preview.findChild<QComboBox*>("zoom"), "Zoom"}}) {
            ASSERT_NE(object, nullptr) << name.toStdString();
            EXPECT_EQ(spokenName(object).toStdString(), name.toStdString());
        }
    });
}

TEST(PreviewAccess, TabReachesEveryToolInTheBarsOrderAndEveryToolHasItsOwnKey) {
    withShownListing([](ReportPreview& preview) {
        QStringList stops;
        for (QWidget* w = preview.nextInFocusChain(); w != &preview; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&preview) && w->isEnabled() &&
                !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))  // the page box's own line edit
                stops << stopName(w);
        const QStringList expected = {"page",        "print",    "open",      "save",       "Export",
                                      "quickExport", "zoom",     "zoomIn",    "zoomOut",    "find",
                                      "findNext",    "outline",  "pageSetup", "firstPage",  "priorPage",
                                      "pageNumber",  "nextPage", "lastPage",  "fullScreen", "close"};
        EXPECT_EQ(stops.join(' ').toStdString(), expected.join(' ').toStdString());

        std::set<QString> keys;
        for (QAction* a : preview.findChildren<QAction*>()) {
            const QString key = a->shortcut().toString();
            if (key.isEmpty()) continue;
            EXPECT_TRUE(keys.insert(key).second) << "bound twice: " << key.toStdString();
        }
        // The new keys are not ones the page box's text takes for itself.
        QLineEdit* pageText = preview.findChild<QSpinBox*>("pageNumber")->findChild<QLineEdit*>();
        ASSERT_NE(pageText, nullptr);
        for (const char* name : {"outline", "pageSetup", "fullScreen", "quickExport"}) {
            const QKeySequence key = preview.action(name)->shortcut();
            ASSERT_FALSE(key.isEmpty()) << name;
            QKeyEvent override(QEvent::ShortcutOverride, key[0].key(), key[0].keyboardModifiers());
            QApplication::sendEvent(pageText, &override);
            EXPECT_FALSE(override.isAccepted()) << name << " " << key.toString().toStdString();
        }
    });
}

TEST(PreviewAccess, TabOnAndOffThePageKeepsWhereItIsScrolled) {
    withShownListing([](ReportPreview& preview) {
        preview.resize(500, 400);
        preview.action("zoomIn")->trigger();
        auto* scroll = preview.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget* page = scroll->widget();
        for (QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
            ASSERT_GT(bar->maximum(), 100);
            bar->setValue(0);  // the page's top left corner
        }
        auto scrolled = [scroll] {
            return std::pair(scroll->horizontalScrollBar()->value(), scroll->verticalScrollBar()->value());
        };
        const auto before = scrolled();
        for (auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(key == Qt::Key_Tab ? page : preview.focusWidget(), &press);
            EXPECT_EQ(scrolled(), before) << (key == Qt::Key_Tab ? "off" : "back on");
        }
    });
}

TEST(PreviewAccess, ToolBarWrapsSoNoToolLeavesTheWindow) {
    ContactDb db{numberedContacts(60)};
    ContactReports reports{db};
    ASSERT_TRUE(reports.listing.PrepareReport());
    PreparedReport pages = reports.listing.Prepared();
    struct Case {
        int width, pointSize;  // 0: the default font
    };
    for (const Case& c : {Case{1000, 0}, Case{640, 16}, Case{420, 26}}) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.pointSize << " pt");
        ReportPreview preview(nullptr, pages, reports.listing.Template().page, {},
                              PreviewSettingsKey::fromRegistryKey("\\Software\\Report Tests"));
        if (c.pointSize > 0) {
            QFont font = preview.font();
            font.setPointSize(c.pointSize);
            preview.setFont(font);
        }
        preview.resize(c.width, 700);
        preview.show();
        const QRect window(QPoint(0, 0), preview.size());
        std::vector<QWidget*> tools = {preview.findChild<QSpinBox*>("pageNumber"),
                                       preview.findChild<QComboBox*>("zoom")};
        for (auto* button : preview.findChildren<QToolButton*>()) tools.push_back(button);
        for (QWidget* tool : tools) {
            ASSERT_NE(tool, nullptr);
            const QRect place(tool->mapTo(&preview, QPoint(0, 0)), tool->size());
            EXPECT_TRUE(tool->isVisible() && window.contains(place)) << stopName(tool).toStdString();
        }
    }
}

}  // namespace
