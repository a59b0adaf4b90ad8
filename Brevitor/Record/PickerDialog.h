#pragma once

#include "Brevitor/Controller/ContentSharingPicker.h"
#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>

class QLineEdit;
class QListView;
class QPushButton;
class QStandardItem;
class QStandardItemModel;

namespace Brevitor {

// The dialog that picks what to record: the screens with their sizes and the windows of other
// programs with their class and a thumbnail, under a filter field that takes the typing. The
// arrows move, Return or a double-click chooses, Escape or closing cancels. It is not modal;
// presenting it again while it shows only raises it.
//
// The listing is made on a worker each time it is presented. Titles, classes and monitor names
// are other programs' text: shown as plain text on one line, elided. Thumbnails are taken on
// workers, a few at a time and only for the rows in view; a row keeps its placeholder until its
// picture comes (or for good, when the window has gone). Closing the dialog drops the pictures
// still on their way.
//
// Each presentation ends in exactly one answer: picked, cancelled, or failed when no listing
// could be made (a PickerError with the code listingFailed).
class PickerDialog : public QDialog {
    Q_OBJECT

public:
    using Configuration = ContentSharingPicker::Configuration;
    using Offer = ContentSharingPicker::Offer;
    // Lists what may be offered; throws when it can't. Runs on a worker.
    using Lister = std::function<Offer(const Configuration& configuration)>;
    // Takes one picture of a window, at most maxDimension on its longer side. Runs on a worker.
    using Snapshot = std::function<std::optional<BrevitorKit::Image>(
        const BrevitorKit::CaptureContent& content, std::int64_t maxDimension, double timeout, std::stop_token token)>;

    static inline const QString titleText = QStringLiteral("Choose What to Record");
    static inline const QString screensText = QStringLiteral("Screens");
    static inline const QString windowsText = QStringLiteral("Windows");
    static inline const QString filterPlaceholder = QStringLiteral("Type to filter");
    static inline const QString chooseText = QStringLiteral("Choose");
    static inline const QString cancelText = QStringLiteral("Cancel");

    static constexpr std::int64_t thumbnailDimension = 240;
    // A window that gives no picture in this time keeps its placeholder.
    static constexpr double thumbnailTimeout = 1.5;
    static constexpr int thumbnailsAtOnce = 3;

    // The row kinds, as the model's KindRole holds them.
    enum class Kind { section, screen, window };
    static constexpr int kindRole = Qt::UserRole + 1;
    static constexpr int detailRole = Qt::UserRole + 2;
    static constexpr int thumbnailRole = Qt::UserRole + 3;

    explicit PickerDialog(QWidget* parent = nullptr);
    ~PickerDialog() override;

    // The listing of $DISPLAY and CaptureSession::snapshot unless replaced; each presentation
    // uses the ones in place when it begins.
    Lister lister;
    Snapshot snapshot;

    // Shows the dialog over a fresh listing under `configuration`; raises it when it shows.
    void present(const Configuration& configuration);

    // The window's row text: its title, else its class, else its instance, else "A window".
    static QString titleOf(const BrevitorKit::X11ShareableContent::Window& window);
    // A monitor's size as "1920 × 1080".
    static QString sizeOf(const BrevitorKit::CaptureContent& display);
    // Other programs' text for one line: control characters become spaces.
    static QString oneLine(const std::string& text);

    // The parts, for tests.
    QLineEdit* filterField() const { return filter_; }
    QListView* list() const { return list_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* cancelButton() const { return cancel_; }
    QStandardItemModel* rows() const { return rows_; }
    // The accessible names of the rows the filter lets through, screens then windows.
    QStringList shownRows() const;
    // The accessible name of the selected row; empty when none is.
    QString selectedRow() const;
    // A listing is on its way.
    bool isListing() const { return listing_; }
    // Thumbnails asked for and not yet answered.
    int thumbnailsRunning() const { return running_; }
    // The windows whose thumbnails were asked for in this presentation, in that order.
    const std::vector<std::uint32_t>& thumbnailsAsked() const { return asked_; }

signals:
    void picked(std::shared_ptr<const BrevitorKit::ContentFilter> filter);
    void cancelled();
    void failed(std::exception_ptr error);

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class RowDelegate;

    void fill(Offer offer);
    void fail(std::exception_ptr error);
    void applyFilter();
    void moveSelection(int step);
    void chooseSelected();
    void updateButtons();
    // Asks for the thumbnails of the window rows in view, soon after the view changes.
    void scheduleThumbnails();
    void askThumbnails();
    void startThumbnails();
    void showThumbnail(std::uint64_t generation, std::uint32_t window, std::optional<BrevitorKit::Image> picture);
    void endPresentation();
    std::vector<QStandardItem*> selectableShownRows() const;

    QLineEdit* filter_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QStandardItem* screensHeader_ = nullptr;
    QStandardItem* windowsHeader_ = nullptr;

    Offer offer_;
    std::unordered_map<std::uint32_t, QStandardItem*> windowRows_;
    // Bumped at every presentation and every end, so answers of an earlier one are dropped.
    std::uint64_t generation_ = 0;
    bool presenting_ = false;
    bool listing_ = false;
    bool thumbnailsScheduled_ = false;
    int running_ = 0;
    std::deque<std::uint32_t> waiting_;
    std::vector<std::uint32_t> asked_;
    // Last, so that its workers are stopped and joined before anything else goes.
    std::unique_ptr<BrevitorKit::TaskGroup> tasks_;
};

} // namespace Brevitor
