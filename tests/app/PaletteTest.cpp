#include "app/Unit1.h"
#include "platform/CodePage.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The layout gives its controls their text colours; a desktop theme must not give them the
// backgrounds those colours stand on. Under a dark palette (the colours of KDE's Breeze Dark)
// the window has to look exactly as it does under Qt's own light one: white boxes, the window's
// grey, black typed text, the blue status line.

namespace {

QPalette BreezeDark()
{
    const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1), base(0x23, 0x26, 0x29);
    QPalette dark(text, window, window.lighter(150), window.darker(150), window.darker(120), text,
                  Qt::white, base, window);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x32));
    dark.setColor(QPalette::PlaceholderText, QColor(0xbd, 0xc3, 0xc7));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x6e, 0x71, 0x73));
    return dark;
}

class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
        FOriginal = QApplication::palette();
        // A caret that does not blink is drawn alike in every picture.
        QApplication::setCursorFlashTime(0);
        WriteBytes(Dir / "a.htm", "x");
    }
    void TearDown() override { QApplication::setPalette(FOriginal); }

    std::unique_ptr<TForm1> ShownForm()
    {
        TChdir here(Dir.Path());
        auto form = std::make_unique<TForm1>();
        form->Edit1->setText(QStringLiteral("typed text"));
        form->Edit2->setText(QStringLiteral("ＭＳ"));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static QImage Picture(TForm1& form)
    {
        QApplication::processEvents();
        return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    TTempDir Dir;
    QPalette FOriginal;
};

// Pixels of `image` inside `rect` whose colour is `colour`.
int CountOf(const QImage& image, const QRect& rect, QRgb colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

// Pixels that differ between two pictures of the same size.
int Differing(const QImage& got, const QImage& expected)
{
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            differing += got.pixel(x, y) != expected.pixel(x, y);
    return differing;
}

} // namespace

TEST_F(Palette, TheWindowLooksTheSameUnderADarkPalette)
{
    const auto light = ShownForm();
    const QImage expected = Picture(*light);
    // After a press the button stays disabled, in the layout's grey.
    light->Button1->setEnabled(false);
    const QImage expectedDisabled = Picture(*light);

    struct Case {
        const char* What;
        bool MadeUnderDark; // made after the palette changed, or before (a theme switched live)
    };
    const Case cases[] = {{"made under the dark palette", true},
                          {"made before the desktop turned dark", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QApplication::setPalette(FOriginal);
        std::unique_ptr<TForm1> form = c.MadeUnderDark ? nullptr : ShownForm();
        QApplication::setPalette(BreezeDark());
        if (c.MadeUnderDark)
            form = ShownForm();
        const QImage got = Picture(*form);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(Differing(got, expected), 0);

        // What the picture holds, named: the window's grey around the controls, a white box
        // with black text in it, and blue letters of the status line on the grey.
        EXPECT_EQ(got.pixel(5, 5) & 0xFFFFFF, 0xEFEFEFu);
        const QRect box = form->Edit1->geometry().adjusted(3, 3, -3, -3);
        EXPECT_GT(CountOf(got, box, 0xFFFFFF), box.width() * box.height() / 2);
        EXPECT_GT(CountOf(got, box, 0x000000), 20);
        const QRect status = form->Label6->geometry();
        EXPECT_GT(CountOf(got, status, 0x0000FF), 50);
        EXPECT_GT(CountOf(got, status, 0xEFEFEF), status.width() * status.height() / 2);

        form->Button1->setEnabled(false);
        EXPECT_EQ(Differing(Picture(*form), expectedDisabled), 0);
    }
}
