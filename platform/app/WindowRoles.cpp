#include "WindowRoles.h"

#include <QAccessibleWidget>
#include <QMainWindow>

namespace {

// Asked for each class of an object's hierarchy, most derived first, after
// Qt's own factory; a form class of ours comes before the plain QWidget.
QAccessibleInterface* windowRole(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || widget->windowType() != Qt::Window || qobject_cast<QMainWindow*>(widget)) return nullptr;
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void installWindowRoles() {
    static bool installed = false;
    if (!installed) QAccessible::installFactory(windowRole);
    installed = true;
}
