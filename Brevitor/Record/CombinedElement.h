#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace Brevitor::CombinedElement {

// Makes every widget of the class named `className` (its meta-object's name, so the class needs
// Q_OBJECT) one element to accessibility tools: its children are not told apart, its name is
// the widget's accessible name and its value the text of its property "accessibleValue" (none
// when it has no such property). Installing a class twice changes nothing.
void install(const char* className, QAccessible::Role role);

// The value such a widget tells: the name of its property.
inline constexpr const char* valueProperty = "accessibleValue";

} // namespace Brevitor::CombinedElement
