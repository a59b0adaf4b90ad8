// The desktop entry as the desktop reads it: valid, running Glanceway with the files it is
// given, offered for every media file the application summarises, and installed with its icon.
#include "BrevitorKit/Input/AudioExtractor.h"

#include "support/TemporaryFolder.h"

#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using BrevitorKit::Testing::TemporaryFolder;

namespace {

struct Run {
    int status = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

// The keys of the entry's one group.
std::map<QString, QString> entryKeys(const QString& file)
{
    QFile entry(file);
    EXPECT_TRUE(entry.open(QIODevice::ReadOnly)) << file.toStdString();
    std::map<QString, QString> keys;
    for (const auto& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        const auto equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) keys[line.left(equals)] = line.mid(equals + 1);
    }
    return keys;
}

// desktop-file-validate's verdict: nothing to say.
void expectValid(const QString& file)
{
    const auto verdict = run(QStringLiteral("desktop-file-validate"), {file});
    EXPECT_EQ(verdict.status, 0) << verdict.output.toStdString();
    EXPECT_EQ(verdict.output.toStdString(), "");
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    }
};

} // namespace

TEST_F(DesktopEntry, IsValidAndOffersGlancewayForEveryMediaFile)
{
    const auto file = QStringLiteral(BREVITOR_DESKTOP_FILE);
    EXPECT_TRUE(file.endsWith(QStringLiteral("/" BREVITOR_APP_ID ".desktop")));
    expectValid(file);
    auto keys = entryKeys(file);
    EXPECT_EQ(keys[QStringLiteral("Type")], QStringLiteral("Application"));
    EXPECT_EQ(keys[QStringLiteral("Name")], QStringLiteral("Glanceway"));
    EXPECT_EQ(keys[QStringLiteral("Icon")], QStringLiteral(BREVITOR_APP_ID));
    EXPECT_EQ(keys[QStringLiteral("Exec")], QStringLiteral("\"" BREVITOR_APPLICATION_PATH "\" %F"));

    // Each media extension's type, as the desktop's own MIME database names it, is offered.
    const auto offered = keys[QStringLiteral("MimeType")].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QMimeDatabase types;
    for (const auto& extension : BrevitorKit::AudioExtractor::mediaExtensions) {
        const auto type = types.mimeTypeForFile(
            QStringLiteral("clip.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
        if (type.isDefault()) continue; // a type the database does not know: nothing to match
        auto names = type.aliases();
        names.push_back(type.name());
        bool listed = false;
        for (const auto& name : names)
            listed = listed || offered.contains(name);
        EXPECT_TRUE(listed) << extension << " is " << type.name().toStdString();
    }
}

TEST_F(DesktopEntry, InstallsWithTheInstalledProgramAndTheMarkAsItsIcon)
{
    TemporaryFolder folder;
    // A prefix with a space, as a home folder may have.
    const auto prefix = folder / "my apps";
    const auto installed = run(QStringLiteral("cmake"),
        {QStringLiteral("--install"), QStringLiteral(BREVITOR_BUILD_DIR), QStringLiteral("--prefix"),
            QString::fromStdString(prefix.string())});
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();

    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/Glanceway"));
    const auto entry = QString::fromStdString((prefix / "share/applications" / BREVITOR_APP_ID ".desktop").string());
    expectValid(entry);
    EXPECT_EQ(entryKeys(entry)[QStringLiteral("Exec")],
        QStringLiteral("\"") + QString::fromStdString((prefix / "bin/Glanceway").string()) + QStringLiteral("\" %F"));
    for (const int size : {48, 128, 256}) {
        const auto icon = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps"
            / BREVITOR_APP_ID ".png";
        const QImage picture(QString::fromStdString(icon.string()));
        EXPECT_EQ(picture.size(), QSize(size, size)) << icon;
        // The tile's middle is drawn, its corner left clear.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << icon;
        EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 2)), 255) << icon;
    }
}
