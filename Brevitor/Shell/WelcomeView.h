#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace Brevitor {

// The first-run screen: how recordings are processed, and the Continue button that agrees.
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int viewWidth = 440;

    // `agree` runs on Continue (or Return, unless the link has focus: Return there opens the
    // link). The link hands the privacy address to the application's desktop.
    explicit WelcomeView(std::function<void()> agree, QWidget* parent = nullptr);

    static QUrl privacyPolicy();

    QPushButton* continueButton() const { return continue_; }
    QPushButton* privacyButton() const { return privacy_; }

    // Always `viewWidth` wide, and as tall as its wrapped texts need at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyFonts();
    void applyColours();
    QLabel* secondaryLabel(const QString& text, QWidget* parent);
    QWidget* point(const QString& symbol, const QString& title, const QString& text);

    std::function<void()> agree_;
    QPushButton* continue_ = nullptr;
    QPushButton* privacy_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* caption_ = nullptr;
    std::vector<QLabel*> headings_;
    std::vector<QLabel*> secondary_;
};

} // namespace Brevitor
