#pragma once

#include "Brevitor/Record/NotePicture.h"

#include <QWidget>

#include <string>
#include <vector>

namespace Brevitor {

// A finished summary with its kept pictures, read again from its text every time it is given
// one: meeting minutes; or the lead line and one timed row per chapter with that chapter's
// pictures under it; or, when the text has no chapter lines, the whole text as written and one
// strip of all pictures. The text is shown as plain text: nothing in it is read as markup.
class SummaryBody : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 18;
    static constexpr qreal leadLineSpacing = 3;

    explicit SummaryBody(QWidget* parent = nullptr);
    SummaryBody(const std::string& summary, const std::vector<NotePicture>& pictures, QWidget* parent = nullptr);

    // Builds the view again for this summary and these pictures.
    void setSummary(const std::string& summary, const std::vector<NotePicture>& pictures);

    // The view shown: a MinutesBody, or the stack of the lead and the chapters or the text.
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

} // namespace Brevitor
