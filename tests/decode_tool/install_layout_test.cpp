// The tool's run-time look-ups in an installed tree: a fake prefix laid out as `cmake --install` lays it out, with
// the program's folder somewhere else than the working directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "decoder_library.h"
#include "picture_locator.h"
#include "qstring_printer.h"

namespace {

// Lays out an installed tree under a temporary prefix per test; the working directory is a separate empty folder.
// The prefixes live until the last test of the suite has run: a library copy loaded from one stays mapped, and its
// file must not be deleted while another copy may still be loaded (the loader would take a new file that reuses
// the deleted one's inode for the module already in memory).
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prefixes = std::make_unique<QTemporaryDir>(); }
    static void TearDownTestSuite() { prefixes.reset(); }

    void SetUp() override {
        ASSERT_TRUE(prefixes->isValid());
        ASSERT_TRUE(elsewhere.isValid());
        prefix =
            prefixes->filePath(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(QDir().mkpath(bin()));
        previousWorkingDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    }
    void TearDown() override { QDir::setCurrent(previousWorkingDirectory); }

    QString bin() const { return underPrefix(QStringLiteral(INSTALL_BINDIR)); }
    QString underPrefix(const QString& relative) const { return QDir(prefix).filePath(relative); }

    static void putFile(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static void copyFile(const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> prefixes;
    QString prefix;
    QTemporaryDir elsewhere;
    QString previousWorkingDirectory;
};

TEST_F(InstalledTree, PicturesComeFromTheWorkingDirectoryFirstThenBesideTheProgramThenTheInstalledFolder) {
    const QString installed = underPrefix(QStringLiteral(INSTALL_PICTURE_DIR));
    struct Case {
        const char* name;
        bool inWorkingDirectory;
        bool besideProgram;
        bool inInstalledFolder;
        QString expected;
    };
    const Case cases[] = {
        {"decodeToolLabel.png", true, true, true, QStringLiteral("file:./decodeToolLabel.png")},
        {"wmDbWithErr/A.png", true, false, false, QStringLiteral("file:./wmDbWithErr/A.png")},
        {"wmDbWithErr/B.png", false, true, true, QUrl::fromLocalFile(bin() + "/wmDbWithErr/B.png").toString()},
        {"wmDbWithErr/C.png", false, false, true, QUrl::fromLocalFile(installed + "/wmDbWithErr/C.png").toString()},
        // Found nowhere: the relative address stays, and the window shows nothing.
        {"wmDbWithErr/D.png", false, false, false, QStringLiteral("file:./wmDbWithErr/D.png")},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (c.inWorkingDirectory) putFile(elsewhere.filePath(name));
        if (c.besideProgram) putFile(bin() + QLatin1Char('/') + name);
        if (c.inInstalledFolder) putFile(installed + QLatin1Char('/') + name);
    }
    const PictureLocator locator(bin());
    for (const Case& c : cases) {
        EXPECT_EQ(locator.url(QString::fromLatin1(c.name)).toString(), c.expected) << c.name;
    }
}

// The file a bound function was loaded from.
QString moduleOf(StartDecodeFunction function) {
    Dl_info info{};
    if (function == nullptr || dladdr(reinterpret_cast<void*>(function), &info) == 0) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

TEST_F(InstalledTree, TheDecoderLibraryIsBoundFromTheInstalledLibraryFolderUnderItsVersionedName) {
    // A runtime install holds the library under its SONAME only, without the plain development link.
    const QString stub = QStringLiteral(DECODE_STUB_PATH);
    const QString installed = underPrefix(QStringLiteral(INSTALL_LIBDIR)) + QLatin1Char('/') +
                              QFileInfo(stub).fileName() + QStringLiteral("." KESTRUM_LIBRARY_VERSION);
    copyFile(stub, installed);

    const StartDecodeFunction startDecode = bindStartDecode(decoderLibraryCandidates(bin()));
    ASSERT_NE(startDecode, nullptr);
    EXPECT_EQ(moduleOf(startDecode), QFileInfo(installed).canonicalFilePath());
    float seconds = 0.0f;
    EXPECT_EQ(startDecode("", "/recordings/a.wav", &seconds), KESTRUM_WATERMARK_EMPTY);
}

TEST_F(InstalledTree, ALibraryBesideTheProgramIsPreferredToTheInstalledOne) {
    const QString stub = QStringLiteral(DECODE_STUB_PATH);
    const QString fileName = QFileInfo(stub).fileName();
    copyFile(stub, bin() + QLatin1Char('/') + fileName);
    copyFile(stub, underPrefix(QStringLiteral(INSTALL_LIBDIR)) + QLatin1Char('/') + fileName);

    const StartDecodeFunction startDecode = bindStartDecode(decoderLibraryCandidates(bin()));
    EXPECT_EQ(moduleOf(startDecode), QFileInfo(bin() + QLatin1Char('/') + fileName).canonicalFilePath());
}

}  // namespace
