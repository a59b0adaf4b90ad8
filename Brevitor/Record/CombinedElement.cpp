/*
 * Gives chosen widget classes a childless interface for accessibility tools. install keeps a role
 * per class name in one shared map, and Qt calls make with an object and a class name to look up
 * there. A null answer lets Qt go on to its other factories and to the names of the object's base
 * classes.
 */
#include "Brevitor/Record/CombinedElement.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <map>
#include <string>

namespace Brevitor::CombinedElement {

namespace {

class Element final : public QAccessibleWidget {
public:
    Element(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(kind);
    }
};

std::map<std::string, QAccessible::Role>& roles()
{
    static std::map<std::string, QAccessible::Role> installed;
    return installed;
}

QAccessibleInterface* make(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    const auto found = roles().find(className.toStdString());
    if (found == roles().end()) return nullptr;
    return new Element(static_cast<QWidget*>(object), found->second);
}

} // namespace

void install(const char* className, QAccessible::Role role)
{
    // The map is still empty only before the first emplace, so the factory is registered once.
    // With the two lines swapped it would never be registered.
    if (roles().empty()) QAccessible::installFactory(make);
    roles().emplace(className, role);
}

} // namespace Brevitor::CombinedElement
