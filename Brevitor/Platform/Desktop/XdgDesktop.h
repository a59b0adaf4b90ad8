#pragma once

#include "Brevitor/Platform/Desktop/Desktop.h"

#include <QString>

namespace Brevitor {

// The desktop through xdg-open: the target goes to the opener as its one argument, in its
// encoded form (so it always starts with its scheme, never with a dash), started on its own
// without a shell; nothing waits for it to end.
class XdgDesktop : public Desktop {
public:
    explicit XdgDesktop(QString opener = QStringLiteral("xdg-open"));

protected:
    bool launch(const QUrl& target) override;

private:
    QString opener_;
};

} // namespace Brevitor
