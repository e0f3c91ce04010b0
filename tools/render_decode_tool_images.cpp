// Renders the pictures the decode tool's window shows: the title band "decodeToolLabel.png" (680 x 85) and one
// 80 x 200 tile per watermark character, "wmDbWithErr/<c>.png" for 0-9 and A-Z.
//   render_decode_tool_images <output folder> [font file]
// Drawn with Qt's own painter and an installed font (DejaVu Sans Bold by default), so the build needs no artwork.
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>

namespace {

// Both accents feed the title band's horizontal gradient, dark at the left edge and light at the
// right, and they also give the tile's border and glyph colours.
const QColor kAccent(0x00, 0xb5, 0xe2);
const QColor kAccentDark(0x00, 0x6f, 0x8c);

// The size is set in pixels rather than points, so the text size in the image does not depend on a
// point-to-pixel conversion.
QFont boldFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

// The gradient covers every pixel, so the image needs no initial fill. The title sits in y 6–52
// and the subtitle in y 50–78, each inset 24 px on both sides (24 + 632 + 24 = 680).
QImage titleBand(const QString& family) {
    QImage image(680, 85, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0.0, kAccentDark);
    gradient.setColorAt(1.0, kAccent);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(boldFont(family, 34));
    painter.drawText(QRect(24, 6, 632, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TAVO NUMA"));
    QFont subtitle = boldFont(family, 18);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.drawText(QRect(24, 50, 632, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Watermark Decode Tool"));
    return image;
}

QImage characterTile(const QString& family, QChar character) {
    QImage image(80, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared to transparent first; only the
    // rounded tile is painted over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The half-pixel origin aligns the 3 px stroke with pixel edges: centred on x = 4.5, it spans
    // 3 to 6.
    const QRectF tile(4.5, 30.5, 71, 139);
    QPainterPath outline;
    outline.addRoundedRect(tile, 10, 10);
    painter.fillPath(outline, QColor(0xe8, 0xf8, 0xfc));
    painter.setPen(QPen(kAccent, 3));
    painter.drawPath(outline);
    painter.setPen(kAccentDark);
    painter.setFont(boldFont(family, 84));
    painter.drawText(tile, Qt::AlignCenter, QString(character));
    return image;
}

// On failure it reports on stderr and returns false instead of stopping, so main still writes the
// remaining images.
bool save(const QImage& image, const QString& path) {
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Font loading and text painting need a QGuiApplication to exist first.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [font file]\n", argv[0]);
        return 2;
    }
    const QString outputFolder = QString::fromLocal8Bit(argv[1]);
    const QString fontFile = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                      : QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    QString family = QStringLiteral("DejaVu Sans");
    const int fontId = QFontDatabase::addApplicationFont(fontFile);
    // If loading fails, Qt resolves the name "DejaVu Sans" by matching it against installed fonts.
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty()) {
        family = QFontDatabase::applicationFontFamilies(fontId).first();
    } else {
        std::fprintf(stderr, "font %s not loadable, using the system's \"%s\"\n", qPrintable(fontFile),
                     qPrintable(family));
    }

    const QDir output(outputFolder);
    // mkpath also creates the output folder itself, and it succeeds if both folders already exist.
    if (!output.mkpath(QStringLiteral("wmDbWithErr"))) {
        std::fprintf(stderr, "cannot create %s/wmDbWithErr\n", qPrintable(outputFolder));
        return 1;
    }
    bool ok = save(titleBand(family), output.filePath(QStringLiteral("decodeToolLabel.png")));
    const QString characters = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (QChar c : characters) {
        // With `ok` after `&&`, save still runs for every one of the 36 characters after an
        // earlier failure.
        ok = save(characterTile(family, c),
                  output.filePath(QStringLiteral("wmDbWithErr/") + c + QStringLiteral(".png"))) &&
             ok;
    }
    // Returns 0 only when all 37 images were written.
    return ok ? 0 : 1;
}
