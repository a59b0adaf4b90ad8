#pragma once

#include "Brevitor/Record/NotePicture.h"

#include "BrevitorKit/History/MeetingMinutes.h"

#include <QWidget>

#include <vector>

namespace Brevitor {

// Meeting minutes, 20 between their parts, each shown only when it has something: the overview
// in title 3, the attendees, the decisions, action items and open questions as titled lists,
// and the topics as timed rows with the pictures of each topic under it. Pictures are shown only
// under topics.
class MinutesBody : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 20;
    static constexpr int sectionSpacing = 10;
    static constexpr int itemSpacing = 10;
    static constexpr int trailingGap = 8;

    MinutesBody(const BrevitorKit::MeetingMinutes& minutes, const std::vector<NotePicture>& pictures,
        QWidget* parent = nullptr);

    // A titled list of bulleted items in the headline style with `symbol`; null when `items` is
    // empty. With `ownerFirst`, the part of an item before its first " - " is set in semibold and
    // followed by " — ".
    static QWidget* section(const QString& title, const QString& symbol,
        const std::vector<BrevitorKit::MeetingMinutes::Item>& items, bool ownerFirst, QWidget* parent = nullptr);
};

} // namespace Brevitor
