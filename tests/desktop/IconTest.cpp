// The icons installed for menus and launchers: each PNG of its hicolor size; the 32x32 one is the
// program's own icon, pixel for pixel, and the 16x16 one its drawing at that size.

#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace {

QImage Load(const std::string& path)
{
    QImage image(QString::fromStdString(path));
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::string Icon(int size)
{
    return WORDMILL_ICONS_DIR "/wordmill-" + std::to_string(size) + ".png";
}

} // namespace

TEST(Icons, EachSizeIsTheWindmill)
{
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(Icon(size));
        const QImage icon = Load(Icon(size));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.width(), size);
        EXPECT_EQ(icon.height(), size);
        // A round picture: the corners clear, the sky opaque cyan between the upper sails.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        EXPECT_EQ(icon.pixel(size * 200 / 256, size * 60 / 256), qRgba(0, 255, 255, 255));
    }
}

TEST(Icons, SmallSizesAreTheirDrawings)
{
    struct Case {
        int Size;
        const char* Drawing;
    };
    const Case cases[] = {
        {32, WORDMILL_PROGRAM_ICON},
        {16, WORDMILL_ICONS_DIR "/wordmill-16.xpm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Drawing);
        const QImage png = Load(Icon(c.Size));
        const QImage drawing = Load(c.Drawing);
        ASSERT_FALSE(drawing.isNull());
        ASSERT_EQ(png.size(), drawing.size());
        int differing = 0;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x) {
                const QRgb a = png.pixel(x, y), b = drawing.pixel(x, y);
                // A clear pixel has no colour worth comparing.
                differing += qAlpha(a) != qAlpha(b) || (qAlpha(a) != 0 && a != b);
            }
        EXPECT_EQ(differing, 0);
    }
}
