/*
 * Drives the main form, TForm1, in process with Qt's test tools. Each test builds a form over a
 * temporary folder of pages, through the Window fixture or a TProgramRun, and then checks its
 * status label, the placement, fonts and colours of its controls, the tab order, the icon, where
 * the focus goes after a press, and the error box. The fixture sets the system code page to UTF-8
 * before each test. Pages are written before the form is constructed, because the count is read as
 * soon as it exists. Tests that send keys first make the window active and wait for it.
 */
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/FormAccess.h"
#include "support/ProgramRun.h"
#include "support/StderrCapture.h"
#include "support/TestFiles.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The font faces the tests expect: the status label alone uses Mincho, while the boxes, arrows and
// button use Gothic.
const char* const Gothic = "ＭＳ Ｐゴシック";
const char* const Mincho = "ＭＳ 明朝";

class Window : public ::testing::Test {
protected:
    // Runs before every test, so the form starts under UTF-8 as the system code page whatever the
    // host's locale is.
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }

    // Writes a one-byte file for each name into Dir, then constructs the form while `here` is
    // alive. `here` is destroyed on return, after the constructor has run, so only the
    // constructor's work happens with it in force.
    std::unique_ptr<TForm1> MakeForm(const std::vector<std::string>& pages)
    {
        for (const auto& page : pages)
            WriteBytes(Dir / page, "x");
        TChdir here(Dir.Path());
        return std::make_unique<TForm1>();
    }

    // A fresh temporary folder for each test, filled by MakeForm.
    TTempDir Dir;
};

// Picks the palette role each kind of widget draws its text with: Text for a QLineEdit, ButtonText
// in the Active group for a QPushButton, and WindowText for anything else, which covers the
// labels.
QColor Foreground(QWidget* w)
{
    if (qobject_cast<QLineEdit*>(w))
        return w->palette().color(QPalette::Text);
    if (qobject_cast<QPushButton*>(w))
        return w->palette().color(QPalette::Active, QPalette::ButtonText);
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// Each case gets its own folder and form, so the count shown is exactly the number of names in
// Pages. With 0 the button is disabled; with 1 or 37 it is enabled. The title, leading space
// included, is the same in every case.
TEST_F(Window, StatusAndButtonFollowTheFileCount)
{
    struct Case {
        std::vector<std::string> Pages;
        const char* Status;
        bool ButtonEnabled;
    };
    std::vector<std::string> many;
    // 37 distinct names, p0.htm to p36.htm, so the count has to run past a single digit.
    for (int i = 0; i < 37; ++i)
        many.push_back("p" + std::to_string(i) + ".htm");
    const Case cases[] = {
        {{}, "HTML File Count : 0", false},
        {{"one.htm"}, "HTML File Count : 1", true},
        {many, "HTML File Count : 37", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        // A local folder rather than the fixture's Dir, so each case counts only its own pages.
        TTempDir dir;
        for (const auto& page : c.Pages)
            WriteBytes(dir / page, "x");
        TChdir here(dir.Path());
        TForm1 form;
        EXPECT_EQ(form.Label6->text().toStdString(), c.Status);
        EXPECT_EQ(form.Button1->isEnabled(), c.ButtonEnabled);
        EXPECT_EQ(form.windowTitle().toStdString(), " Wordmill");
    }
}

// Labels are sized to their own sizeHint, so only their top-left corner is fixed; their Width and
// Height are -1 and are never read.
TEST_F(Window, ControlsFollowTheLayout)
{
    auto form = MakeForm({"a.htm"});
    form->show();
    // Geometry and visibility are read only once the window is exposed, after show has laid it
    // out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    const QColor blue(0, 0, 255), teal(0, 128, 128), black(0, 0, 0);
    struct Case {
        QWidget* Control;
        int Left, Top, Width, Height; // labels: the size their text needs
        const char* Text;
        const char* Face;
        int PixelHeight;
        QColor Colour;
    };
    std::vector<Case> cases = {
        {form->Label6, 100, 20, -1, -1, "HTML File Count : 1", Mincho, 27, blue},
        {form->Button1, 115, 308, 273, 37, "Make  New  File", Gothic, 27, teal},
    };
    // Five rows 40 pixels apart from the top 80, each a search box, an arrow and a replacement
    // box.
    QLabel* const arrows[] = {form->Label1, form->Label2, form->Label3, form->Label4, form->Label5};
    const auto boxes = form->EditBoxes();
    for (int row = 0; row < 5; ++row) {
        // Row 0 sits at 80 and row 4 at 80 + 40 * 4 = 240.
        const int top = 80 + 40 * row;
        // EditBoxes() is read in pairs: index 2 * row is the box at x 15 and index 2 * row + 1 the
        // box at x 286. Row 2, for example, uses indices 4 and 5.
        cases.push_back({boxes[2 * row], 15, top, 200, 24, "", Gothic, 16, black});
        cases.push_back({arrows[row], 234, top, -1, -1, "==>", Gothic, 21, blue});
        cases.push_back({boxes[2 * row + 1], 286, top, 200, 24, "", Gothic, 16, black});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control->objectName().toStdString());
        const QRect g = c.Control->geometry();
        EXPECT_EQ(g.topLeft(), QPoint(c.Left, c.Top));
        // A label is measured against its sizeHint and must not take focus; any other control is
        // measured against the fixed size in the table.
        if (auto* label = qobject_cast<QLabel*>(c.Control)) {
            EXPECT_EQ(g.size(), label->sizeHint());
            EXPECT_EQ(label->text().toStdString(), c.Text);
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        } else {
            EXPECT_EQ(g.size(), QSize(c.Width, c.Height));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(c.Control)) {
            EXPECT_EQ(edit->text().toStdString(), c.Text);
        }
        if (auto* button = qobject_cast<QPushButton*>(c.Control)) {
            EXPECT_EQ(button->text().toStdString(), c.Text);
        }
        const QFont font = c.Control->font();
        EXPECT_EQ(font.family().toStdString(), c.Face);
        EXPECT_EQ(font.pixelSize(), c.PixelHeight);
        EXPECT_FALSE(font.bold());
        EXPECT_FALSE(font.italic());
        EXPECT_FALSE(font.underline());
        // Because Foreground picks the role that fits the widget's kind, one Colour column serves
        // the labels, the boxes and the button.
        EXPECT_EQ(Foreground(c.Control), c.Colour);
        EXPECT_TRUE(c.Control->isVisible());
    }
    // The substitute face draws "==>" wider than the layout's 33 pixels; each arrow must still
    // stand clear of the replacement box beside it.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row + 1);
        // QRect::right() is left + width - 1, so right() < the box's left() means the arrow and
        // the box share no pixel column.
        EXPECT_LT(arrows[row]->geometry().right(), boxes[2 * row + 1]->geometry().left());
        EXPECT_GE(arrows[row]->height(), 21);
    }
}

TEST_F(Window, FrameAndPlacement)
{
    auto form = MakeForm({});
    EXPECT_EQ(form->windowTitle().toStdString(), " Wordmill");
    EXPECT_EQ(form->font().family().toStdString(), Gothic);
    EXPECT_EQ(form->font().pixelSize(), 12);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // frameGeometry includes the window manager's frame, so 520 by 400 at 200, 107 is the outer
    // rectangle.
    EXPECT_EQ(form->frameGeometry(), QRect(200, 107, 520, 400));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::Window);
    EXPECT_FALSE(flags & Qt::FramelessWindowHint);
    EXPECT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_EQ(form->minimumSize(), QSize(0, 0));
    // Neither the minimum nor the maximum size is fixed, so the window can be resized; the check
    // below shows that no control moves when it is.
    EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_FALSE(form->windowIcon().isNull());
    // No control follows the window's size.
    const QList<QWidget*> controls = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // 17 direct children are expected; the count pins down which widgets the resize check covers.
    ASSERT_EQ(controls.size(), 17);
    std::vector<QRect> placed;
    for (const QWidget* control : controls)
        placed.push_back(control->geometry());
    // Geometries recorded before the resize are compared, index by index, after growing the window
    // to 800 by 600. A control that follows the window's size would differ.
    form->resize(800, 600);
    ASSERT_EQ(form->size(), QSize(800, 600));
    for (qsizetype i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), placed[i]) << controls[i]->objectName().toStdString();
    EXPECT_EQ(form->Memo1.DocumentText(), "Memo1");
    // With no file listed the button is disabled, and it shows it.
    EXPECT_FALSE(form->Button1->isEnabled());
    // The disabled ButtonText must differ from the teal of the enabled button, so the disabled
    // state can be seen.
    EXPECT_NE(form->Button1->palette().color(QPalette::Disabled, QPalette::ButtonText),
              QColor(0, 128, 128));
}

// Key clicks go to the focus widget, so the window is made active and waited for before the first
// Tab. The list ends with Edit1 to show that the order wraps round after the button.
TEST_F(Window, TabVisitsTheBoxesInOrderThenTheButton)
{
    auto form = MakeForm({"a.htm"});
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Edit1->setFocus();
    const QWidget* expected[] = {form->Edit2,  form->Edit3,   form->Edit4, form->Edit5,
                                 form->Edit6,  form->Edit7,   form->Edit8, form->Edit9,
                                 form->Edit10, form->Button1, form->Edit1};
    for (const QWidget* next : expected) {
        // Each Tab is sent to whatever holds the focus at that moment, so a wrong step fails where
        // it happens.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next)
            << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    }
}

// Loads the icon from the Qt resource ":/MAINICON" and counts its distinct pixel values. Between 4
// and 16 keeps it within sixteen colours and rules out a blank or two-tone image.
TEST_F(Window, IconIsThirtyTwoPixelsInSixteenColours)
{
    QImage icon(":/MAINICON");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_LE(colours.size(), 16);
    EXPECT_GE(colours.size(), 4);
}

// The whole press is run twice: once it ends well, and once NewFile is a plain file so that one
// error box is shown. Afterwards, in both runs, no edit box may hold the focus and no typed key
// may reach a box.
TEST_F(Window, AfterThePressNoBoxTakesTheFocusOrTheKeys)
{
    struct Case {
        const char* What;
        bool Fails; // the run ends in an error box
    };
    const Case cases[] = {{"a run that ends well", false}, {"a run that ends in an error", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Page("a.htm", "a");
        if (c.Fails)
            WriteBytes(run.At("NewFile"), "not a folder");
        TWindowRun& window = run.Start();
        QApplication::setActiveWindow(&window.Form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window.Form));
        // Row 1 gets "a" as its search text and "A" as its replacement; these are the only texts
        // the boxes may hold at the end.
        window.Type(1, "a", "A");
        // The focus is put in a box before the press, so the checks below show that the press
        // itself takes it away.
        window.Form.Edit1->setFocus();
        // What Press() returns is sized to match the number of error boxes: one for the failing
        // run, none for the other.
        EXPECT_EQ(run.Press().size(), c.Fails ? 1u : 0u);
        // The error box gone, the window manager makes the window active again, and Qt gives the
        // focus back to where the window last had it.
        QApplication::setActiveWindow(&window.Form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window.Form));
        // Keys typed now go where the focus is, or to the window when nothing has it; Tab too.
        for (const char* keys : {"zz", "\t", "yy", "\t", "\t", "xx"}) {
            QWidget* focus = QApplication::focusWidget();
            for (QLineEdit* box : window.Form.EditBoxes())
                ASSERT_NE(focus, box) << box->objectName().toStdString() << " took the focus";
            // When no widget has the focus, the keys go to the active window, so they are still
            // delivered.
            QTest::keyClicks(focus ? focus : QApplication::activeWindow(), keys);
        }
        const auto boxes = window.Form.EditBoxes();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(boxes[i]->objectName().toStdString());
            // Only the first two boxes keep "a" and "A"; every other box must still be empty.
            EXPECT_EQ(boxes[i]->text().toStdString(), i == 0 ? "a" : i == 1 ? "A" : "");
        }
    }
}

TEST_F(Window, BoxesHoldTextsLongerThanQtsDefaultLimit)
{
    // Qt cuts a box's text at 32,767 characters without a word; a pasted text must stay whole.
    const QString pasted(40000, QLatin1Char('a'));
    TProgramRun run;
    // The page is 40,001 "a", one more than the pasted text.
    run.Page("a.htm", std::string(40001, 'a'));
    TWindowRun& window = run.Start();
    QApplication::setActiveWindow(&window.Form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.Form));
    for (QLineEdit* box : window.Form.EditBoxes()) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Every box is pasted into, checked for all 40,000 characters, then cleared so the next
        // box starts empty.
        QApplication::clipboard()->setText(pasted);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text().size(), pasted.size());
        box->clear();
    }
    window.Form.Edit1->setFocus();
    QTest::keyClick(window.Form.Edit1, Qt::Key_V, Qt::ControlModifier);
    // Edit1 holds the 40,000 "a" as its search text and Edit2 holds "b". The page's first 40,000
    // bytes become "b", and its last "a" stays.
    QTest::keyClicks(window.Form.Edit2, "b");
    EXPECT_TRUE(run.Press().empty());
    // The 40,000 "a" once, and the one left over.
    EXPECT_EQ(run.Outputs(), Files({{"a.htm", "ba\r\n"}}));
}

// Each case prepares one way for the run to fail. The box's text, informative text, title, icon
// and single button, and the stderr line, are checked together.
TEST_F(Window, ErrorBoxKeepsItsTextAndShowsTheCauseBeneathIt)
{
    struct Case {
        const char* What;
        std::function<std::unique_ptr<TLockingChild>(const TProgramRun&)> Prepare;
        std::string Box;
        std::string Cause; // beneath the box's text, and on stderr after the program's name
    };
    const Case cases[] = {
        {"NewFile a plain file",
         [](const TProgramRun& r) {
             WriteBytes(r.At("NewFile"), "not a folder");
             return nullptr;
         },
         "ﾌｧｲﾙ ./NewFile/a.htm を作成できません.", "./NewFile: not a folder"},
        {"an output another program has locked",
         [](const TProgramRun& r) {
             std::filesystem::create_directory(r.At("NewFile"));
             WriteBytes(r.At("NewFile/a.htm"), "old");
             return std::make_unique<TLockingChild>(r.At("NewFile/a.htm"));
         },
         "ﾌｧｲﾙ ./NewFile/a.htm を作成できません.", "./NewFile/a.htm: locked by another program"},
        {"a page another program has locked",
         [](const TProgramRun& r) { return std::make_unique<TLockingChild>(r.At("a.htm")); },
         "ﾌｧｲﾙ a.htm は開けません.", "a.htm: locked by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Page("a.htm", "a");
        // Any TLockingChild returned is held in `holder` until the end of the case, so the lock
        // lasts through the press.
        const auto holder = c.Prepare(run);
        run.Start();
        run.Type(1, "a", "A");
        std::vector<TSeenBox> boxes;
        // OnStderr returns what was written to stderr while the lambda ran, so the note and the
        // box come from the same press.
        const std::string notes = OnStderr([&] { boxes = run.PressSeeing(); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, c.Box);
        EXPECT_EQ(boxes[0].Informative, c.Cause);
        EXPECT_EQ(boxes[0].Title, "window_tests");
        EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].Buttons, 1);
        // One Cause string checks both places: beneath the box's text and on stderr.
        EXPECT_EQ(notes, "wordmill: " + c.Cause + "\n");
    }
}
