#pragma once

#include "Brevitor/Record/NotePicture.h"
#include "Brevitor/Record/StyledText.h"

#include <QWidget>

#include <cstddef>
#include <map>
#include <vector>

class QLabel;

namespace Brevitor {

class PictureStrip;
class SelectableText;

// Timed rows, 14 apart, each built with the view: the time in a column 52 wide, aligned to its
// trailing edge on the first line's baseline, then the row's text (selectable, at its full
// height) and, when the row has pictures, a strip of them under it. The time is plain text.
class TimedRows : public QWidget {
    Q_OBJECT

public:
    struct Row {
        double time = 0; // seconds
        StyledText text;

        bool operator==(const Row&) const = default;
    };
    // The pictures under a row, by the row's position.
    using Pictures = std::map<std::size_t, std::vector<NotePicture>>;

    static constexpr int rowSpacing = 14;
    static constexpr int columnSpacing = 12;
    static constexpr int timeWidth = 52;
    static constexpr int textSpacing = 10;
    static constexpr qreal lineSpacing = 3;

    // What one row is made of; `strip` is null for a row without pictures.
    struct Parts {
        QLabel* time = nullptr;
        SelectableText* text = nullptr;
        PictureStrip* strip = nullptr;
    };

    TimedRows(std::vector<Row> rows, const Pictures& pictures, QWidget* parent = nullptr);
    // The layout goes first, so that thousands of rows are not each looked for in it as they go.
    ~TimedRows() override;

    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<Parts>& parts() const { return parts_; }

private:
    std::vector<Row> rows_;
    std::vector<Parts> parts_;
};

} // namespace Brevitor
