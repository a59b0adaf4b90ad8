#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace Brevitor {

// A row of five star buttons. The stars up to the larger of the star under the pointer and
// the rating are lit. Pressing star n asks for rating n through `picked`; the owner writes it
// where the rating lives and hands it back with setRating (the card never does, so only the
// pointer lights its stars).
class StarPicker : public QWidget {
    Q_OBJECT

public:
    StarPicker(int size, QWidget* parent = nullptr);

    int rating() const { return rating_; }
    void setRating(int rating);
    int hovered() const { return hovered_; }
    // How many stars are lit.
    int litCount() const { return std::max(hovered_, rating_); }
    int starSize() const { return size_; }

    // Star n, from 1 to 5.
    QAbstractButton* star(int n) const { return stars_.at(std::size_t(n - 1)); }

signals:
    void picked(int rating);

private:
    class Star;
    friend class Star;

    void setHovered(int hovered);
    void sync();

    int size_;
    int rating_ = 0;
    int hovered_ = 0;
    std::array<QAbstractButton*, 5> stars_ {};
};

} // namespace Brevitor
