#pragma once

// moc needs nothing of the source, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistorySource.h"
#endif

#include <QWidget>

#include <string>

class QLabel;

namespace Brevitor {

class LinkButton;

// Where an entry came from, in one line of the callout font: a file's name with "Show in File
// Manager" while the file is there, else "(moved or deleted)"; a web page's host with "Open
// Page" for an http or https address, and the address as plain text for any other; selected or
// pasted text in words. Whether the file is there is checked when the line is built and each
// time its window becomes active again. A recording has no source line.
class SourceLine : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* revealText = "Show in File Manager";
    static constexpr const char* missingText = "(moved or deleted)";
    static constexpr const char* openText = "Open Page";

    explicit SourceLine(BrevitorKit::HistorySource source, QWidget* parent = nullptr);

    const BrevitorKit::HistorySource& source() const { return source_; }

    // Whether something is at the path now: a stat, which never opens it (a pipe or a device
    // counts as there). A path that is empty or holds NUL names nothing.
    static bool fileExists(const std::string& path);
    // The host of the address in encoded ASCII form, or the whole address when it has no host.
    static QString shownAddress(const std::string& address);
    // Whether "Open Page" is offered: a valid http or https address with a host.
    static bool opensPage(const std::string& address);

    // The text beside the symbol, in full.
    QString text() const;
    QString symbol() const { return symbol_; }
    // Present only for their kind of source, and shown only while they apply.
    LinkButton* revealButton() const { return reveal_; }
    QLabel* missingLabel() const { return missing_; }
    LinkButton* openButton() const { return open_; }

    // Checks again whether the file is there.
    void checkFile();

protected:
    bool event(QEvent* event) override;

private:
    void reveal();
    void openPage();

    BrevitorKit::HistorySource source_;
    QString symbol_;
    QLabel* text_ = nullptr;
    LinkButton* reveal_ = nullptr;
    QLabel* missing_ = nullptr;
    LinkButton* open_ = nullptr;
};

} // namespace Brevitor
