#pragma once
// What a screen reader would meet without a name below a window, shown or
// not: each accessible object other than plain text whose name is empty,
// described by its widget's object name and role. A widget hidden on purpose
// is left out with what it holds.
#include <QAccessible>
#include <QStringList>
#include <QWidget>

inline void collectUnnamed(QAccessibleInterface* face, QStringList& out) {
    if (!face) return;
    auto* widget = qobject_cast<QWidget*>(face->object());
    if (widget && widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    if (face->text(QAccessible::Name).isEmpty() && face->role() != QAccessible::StaticText)
        out << QStringLiteral("%1 (role %2)")
                   .arg(widget ? widget->objectName() : QStringLiteral("?"))
                   .arg(int(face->role()));
    for (int i = 0; i < face->childCount(); ++i) collectUnnamed(face->child(i), out);
}

inline QStringList unnamedAccessibles(QWidget* window) {
    QStringList out;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; top && i < top->childCount(); ++i) collectUnnamed(top->child(i), out);
    return out;
}
