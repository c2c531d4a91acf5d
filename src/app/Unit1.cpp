#include "app/Unit1.h"

#include "platform/CodePage.h"
#include "platform/TApplication.h"
#include "run/RunNotes.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <iostream>
#include <string>
#include <vector>

TForm1* Form1 = nullptr;

// The icon is compiled into this static library, whose resources are registered by hand; once,
// before anything can ask for them, wherever the window is made. The macro must stand outside
// any namespace.
static int RegisterResources()
{
    Q_INIT_RESOURCE(wordmill);
    return 0;
}

namespace {

// The wait cursor for the length of a run. It goes back to the default when the run ends, by
// an error too: a wait cursor left behind would make the window look hung for good.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    void Restore()
    {
        if (FActive)
            QApplication::restoreOverrideCursor();
        FActive = false;
    }

private:
    bool FActive = true;
};

// The layout names the Japanese system faces; the IPA faces have the same metrics.
void RegisterFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"));
}

// The colours the layout's own stand on: the window's grey, white boxes, black text, grey bevels,
// as Qt draws a window where no desktop theme gives a palette. The style sheet of the layout
// gives the text colours only; under a theme's dark palette they would stand on its dark
// backgrounds (black typed text on near-black), so the window keeps this palette whatever the
// desktop's is. Roles: active and inactive alike, then disabled.
QPalette LayoutPalette()
{
    struct TRoleColours {
        QPalette::ColorRole Role;
        QRgb Normal;
        QRgb Disabled;
    };
    static constexpr TRoleColours Colours[] = {
        {QPalette::WindowText, 0xFF000000, 0xFFBEBEBE},
        {QPalette::Button, 0xFFEFEFEF, 0xFFEFEFEF},
        {QPalette::Light, 0xFFFFFFFF, 0xFFFFFFFF},
        {QPalette::Midlight, 0xFFCACACA, 0xFFCACACA},
        {QPalette::Dark, 0xFF9F9F9F, 0xFFBEBEBE},
        {QPalette::Mid, 0xFFB8B8B8, 0xFFB8B8B8},
        {QPalette::Text, 0xFF000000, 0xFFBEBEBE},
        {QPalette::BrightText, 0xFFFFFFFF, 0xFFFFFFFF},
        {QPalette::ButtonText, 0xFF000000, 0xFFBEBEBE},
        {QPalette::Base, 0xFFFFFFFF, 0xFFEFEFEF},
        {QPalette::Window, 0xFFEFEFEF, 0xFFEFEFEF},
        {QPalette::Shadow, 0xFF767676, 0xFFB1B1B1},
        {QPalette::Highlight, 0xFF308CC6, 0xFF919191},
        {QPalette::HighlightedText, 0xFFFFFFFF, 0xFFFFFFFF},
        {QPalette::Link, 0xFF0000FF, 0xFF0000FF},
        {QPalette::LinkVisited, 0xFFFF00FF, 0xFFFF00FF},
        {QPalette::AlternateBase, 0xFFF7F7F7, 0xFFF7F7F7},
        {QPalette::NoRole, 0xFF000000, 0xFF000000},
        {QPalette::ToolTipBase, 0xFFFFFFDC, 0xFFFFFFDC},
        {QPalette::ToolTipText, 0xFF000000, 0xFF000000},
        {QPalette::PlaceholderText, 0x80000000, 0x80000000},
    };
    QPalette palette;
    for (const auto& colours : Colours) {
        const QColor normal = QColor::fromRgba(colours.Normal);
        palette.setColor(QPalette::Active, colours.Role, normal);
        palette.setColor(QPalette::Inactive, colours.Role, normal);
        palette.setColor(QPalette::Disabled, colours.Role, QColor::fromRgba(colours.Disabled));
    }
    return palette;
}

// Return and keypad Enter press the focused button as Space does: a Windows user presses a push
// button so. Qt's button takes them only where it is a dialog's default, whose look this layout's
// button does not have. Pressed on the key going down, as the default button is; Shift, Ctrl or
// Alt with it press nothing.
class TReturnPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

const int ResourcesRegistered = RegisterResources();

} // namespace

TForm1::TForm1(QWidget* owner, std::size_t capacity, const TPageListing& listing)
    : QWidget(owner), FUi(new Ui::TForm1), Memo1(SystemCodePage().LeadByteSet(), capacity),
      Label1(FUi->Label1), Edit1(FUi->Edit1), Edit2(FUi->Edit2), Edit3(FUi->Edit3),
      Edit4(FUi->Edit4), Edit5(FUi->Edit5), Edit6(FUi->Edit6), Edit7(FUi->Edit7), Edit8(FUi->Edit8),
      Edit9(FUi->Edit9), Edit10(FUi->Edit10), Label2(FUi->Label2), Label3(FUi->Label3),
      Label4(FUi->Label4), Label5(FUi->Label5), Button1(FUi->Button1), Label6(FUi->Label6)
{
    RegisterFontSubstitutes();
    FUi->setupUi(this);
    // Each control takes the palette itself: a control under a style sheet does not inherit its
    // parent's. Before the controls are polished, so that the style sheet's colours go on top.
    const QPalette layoutPalette = LayoutPalette();
    setPalette(layoutPalette);
    for (QWidget* control : findChildren<QWidget*>())
        control->setPalette(layoutPalette);
    // The form loader sizes a top-level window but leaves its place to the window system.
    move(200, 107);
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
    // The style sheet carries the faces, pixel heights and colours; apply it now, so that the
    // labels can take the size of their texts before the window is first shown.
    ensurePolished();
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6}) {
        label->ensurePolished();
        label->adjustSize();
    }

    Button1->installEventFilter(new TReturnPresses(Button1));

    qsizetype listed;
    if (listing.SeedsOwn()) {
        ScanSourceFiles();
        listed = FileCount;
    } else {
        std::vector<TUnlistedFolder> unlisted;
        FPages = ListPages(listing, unlisted);
        // Said on stderr at once, as --batch says it; the window shows it with the run's notes.
        FUnlisted = UnlistedTexts(unlisted);
        for (const std::string& line : FUnlisted)
            std::cerr << "wordmill: " << line << '\n';
        listed = static_cast<qsizetype>(FPages->size());
    }
    if (listed == 0)
        Button1->setEnabled(false);
    SetStatus(QStringLiteral("HTML File Count : ") + QString::number(listed));
    setWindowTitle(QStringLiteral(" Wordmill"));
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the first show nothing has framed the window: its place and size are the layout's.
    if (FLayoutFrame.isNull()) {
        FLayoutFrame = QRect(pos(), size());
        // A tree whose top folder could not be listed leaves nothing to press for, so the run's
        // notes would never come: why the list is empty is shown as soon as the window is up.
        if (FPages && FPages->empty() && !FUnlisted.empty()) {
            QTimer::singleShot(0, this, [this] {
                if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance()))
                    application->ShowNotes(FUnlisted);
            });
        }
        // Where no window manager frames it, this is its one chance to come onto the screen.
        PlaceFrame();
        // A window manager that frames the window where it was asked to be moves nothing, so no
        // event tells of the frame; look again a few times while it is drawn.
        for (const int ms : {50, 100, 200, 400, 800, 1600})
            QTimer::singleShot(ms, this, [this] { FitFrame(); });
    }
    FitFrame();
}

bool TForm1::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // A window manager frames the window only after it is shown, and moves or resizes it then;
    // that is when the frame's size becomes known.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        FitFrame();
    return result;
}

bool TForm1::focusNextPrevChild(bool next)
{
    if (hasFocus())
        return true;
    return QWidget::focusNextPrevChild(next);
}

void TForm1::FitFrame()
{
    if (FFrameFitted || !isVisible() || windowState() != Qt::WindowNoState)
        return;
    // Asked of the window system each time: the widget's own frameGeometry() keeps the frame it
    // last saw until the window moves, and a window framed where it was asked to be never does.
    const QWindow* handle = windowHandle();
    if (!handle)
        return;
    const QMargins margins = handle->frameMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (frame.isNull() || frame.width() < 0 || frame.height() < 0)
        return;
    FFrameFitted = true;
    resize(FLayoutFrame.size() - frame);
    // Whatever place the window manager chose, the frame's corner is the layout's, where the
    // frame fits on the screen.
    PlaceFrame();
}

void TForm1::PlaceFrame()
{
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    const QPoint place = FramePlace(shownOn->availableGeometry(), FLayoutFrame);
    // The window system's frame, as in FitFrame: move() would place the frame the widget last saw.
    if (QWindow* handle = windowHandle())
        handle->setFramePosition(place);
    else
        move(place);
}

QPoint FramePlace(const QRect& available, const QRect& frame)
{
    // One axis: the start kept where the length fits from it, else the least shift that brings
    // the end in, but never before the area's start.
    auto along = [](int start, int length, int areaStart, int areaLength) {
        const int areaEnd = areaStart + areaLength;
        if (start + length > areaEnd)
            start = areaEnd - length;
        return start < areaStart ? areaStart : start;
    };
    if (available.isEmpty())
        return frame.topLeft();
    return {along(frame.x(), frame.width(), available.x(), available.width()),
            along(frame.y(), frame.height(), available.y(), available.height())};
}

void TForm1::SetStatus(const QString& text)
{
    if (Label6->text() == text)
        return;
    Label6->setText(text);
    Label6->adjustSize();
}

void TForm1::ScanSourceFiles()
{
    // Said on stderr at once, as --batch says it; the window shows it with the run's notes.
    FileCount = ::ScanSourceFiles(FileNames, &FLeftOut);
    TRunNotes(std::cerr).LeftOut(FLeftOut);
}

void TForm1::FillBoxes(const TBoxTexts& texts, const std::string& rowsNote)
{
    const auto boxes = EditBoxes();
    for (std::size_t i = 0; i < texts.size() && i < boxes.size(); ++i)
        boxes[i]->setText(QString::fromStdString(texts[i]));
    FRowsNote = rowsNote;
    if (!FRowsNote.empty())
        std::cerr << "wordmill: " << FRowsNote << '\n';
}

TBoxTexts TForm1::BoxTexts() const
{
    const auto boxes = EditBoxes();
    TBoxTexts texts(boxes.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = boxes[i]->text().toStdString();
    return texts;
}

void TForm1::Button1Click()
{
    // A disabled button would hand the focus on, to Edit1 with its text selected, and keys typed
    // during or after the run would overwrite row 1. The window takes the focus instead, as if
    // the disabled button kept it: keys go nowhere, and no box takes the focus until the user
    // clicks one.
    setFocus(Qt::OtherFocusReason);
    Button1->setEnabled(false);
    const TBoxTexts boxes = BoxTexts();
    TBatchRun run = MakeBatchRun(boxes, EachPageCodePage || EachPageCodePageByDefault(),
                                 SystemCodePage(), FPairRows, PairCount, Memo1.Capacity());
    if (Target)
        run.ReencodeInto(*Target);
    if (PairCount == 0)
        return;
    TWaitCursor waitCursor;
    SetStatus(QStringLiteral("Plaese wait a moment ....."));
    Label6->repaint();

    // The notes go to stderr as the run says them, as --batch's do; the count of the notes held
    // back comes when the run ends, by an error too.
    TRunNotes notes(std::cerr);
    TNotesObserver observer(notes, FPairRows, PairCount);
    // The memo is emptied as the run begins, as the pages once passed through it.
    Memo1.ClearDocument();
    if (FPages)
        run.Run(*FPages, observer);
    else
        run.Run(PageListOf(FileNames, FileCount), observer);
    notes.Finish();
    observer.RunEnded(boxes);

    waitCursor.Restore();
    SetStatus(QStringLiteral("New File OK. See you again."));
    // A user of the window never sees stderr: what it said is shown once the status line says the
    // run is over, the folders and pages the list left out first, as they were said first.
    std::vector<std::string> said = FUnlisted;
    if (FLeftOut > 0)
        said.push_back(TRunNotes::LeftOutText(FLeftOut));
    if (!FRowsNote.empty())
        said.push_back(FRowsNote);
    said.insert(said.end(), notes.Said().begin(), notes.Said().end());
    if (said.empty())
        return;
    Label6->repaint();
    if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance()))
        application->ShowNotes(said);
}
