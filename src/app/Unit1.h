#pragma once

#include "conversion/DocumentBuffer.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "run/BatchRun.h"

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class TForm1;
}

// The main window. It holds every piece of the program's state: the controls, the list of
// source files made when it is built and the replacement pairs.
//
// How a press of the button flows: Button1Click makes the run of the boxes' complete rows
// (MakeBatchRun, shared with --batch, in the program's code page and with Memo1's capacity) and
// hands it the list; it converts each listed page, last first (TPageConverter: the line breaks
// made CR LF, the rows last first, one CR LF more) and has it written into NewFile. Any error ends
// the handler and reaches the application's error box.
class TForm1 : public QWidget {
    Q_OBJECT
    // Made first: the controls below are the layout's own pointers, which setupUi fills.
    std::unique_ptr<Ui::TForm1> FUi;

public:
    static constexpr int MaxFiles = ::MaxFiles;
    static constexpr std::size_t NameSlotSize = ::NameSlotSize;

    // `capacity` is the document buffer's; tests make it small. `listing`: which pages the
    // window lists (--recursive, --pages); by default the seed's listing into FileNames.
    explicit TForm1(QWidget* owner = nullptr,
                    std::size_t capacity = TDocumentBuffer::DefaultCapacity,
                    const TPageListing& listing = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    TDocumentBuffer Memo1;
    QLabel*& Label1;
    QLineEdit*& Edit1;
    QLineEdit*& Edit2;
    QLineEdit*& Edit3;
    QLineEdit*& Edit4;
    QLineEdit*& Edit5;
    QLineEdit*& Edit6;
    QLineEdit*& Edit7;
    QLineEdit*& Edit8;
    QLineEdit*& Edit9;
    QLineEdit*& Edit10;
    QLabel*& Label2;
    QLabel*& Label3;
    QLabel*& Label4;
    QLabel*& Label5;
    QPushButton*& Button1;
    QLabel*& Label6;

    // Edit1 to Edit10: row 1's search and replacement boxes, then row 2's, and so on.
    std::array<QLineEdit*, 2 * MaxPairs> EditBoxes() const
    {
        return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10};
    }

    // Puts the texts (UTF-8) into the boxes, as if typed: rows kept in a pair file (--pairs),
    // the first five of them. `rowsNote` says what the boxes could not take (RowsPastWindowText):
    // on stderr at once, and with the notes shown after the run.
    void FillBoxes(const TBoxTexts& texts, const std::string& rowsNote = {});

    // --code-page auto: each page converted in the code page it declares, the rows converted
    // from the boxes into it (TEachPageCodePage); the locale's where a page declares none.
    bool EachPageCodePage = false;
    // --to: each output moved into this code page after the rows (TBatchRun::ReencodeInto).
    std::optional<TCodePage> Target;

public slots:
    // The batch run: one press converts every listed file into NewFile.
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    // While the window itself holds the focus (after a press), Tab moves it nowhere.
    bool focusNextPrevChild(bool next) override;

private:
    std::int32_t FileCount = 0;
    std::int32_t PairCount = 0;
    char FileNames[MaxFiles][NameSlotSize] = {};

    TPairRows FPairRows{};
    QRect FLayoutFrame; // the outer rectangle the layout gives, frame included
    bool FFrameFitted = false;

    std::size_t FLeftOut = 0;           // the pages the list's cap left out
    std::vector<std::string> FUnlisted; // the folders of the tree that could not be listed
    std::string FRowsNote;              // the rows of a pair file the boxes could not take
    // The pages of a listing other than the seed's, which FileNames cannot hold: a tree has any
    // number of them, with paths longer than a slot.
    std::optional<TPageList> FPages;

    // Lists the "*.htm" entries of the working folder into FileNames, at most 500; how many more
    // there are goes to stderr, and into the notes shown after the run.
    void ScanSourceFiles();
    // What the boxes hold, Edit1 to Edit10, as UTF-8.
    TBoxTexts BoxTexts() const;
    void SetStatus(const QString& text);
    // Makes the outer frame the layout's once the frame's size is known; it does so once.
    void FitFrame();
    // Moves the window where FramePlace puts the layout's frame on the window's screen.
    void PlaceFrame();

    friend struct TForm1Access;
};

extern TForm1* Form1;

// Where a window's outer frame goes on a screen whose available area (without panels, in Qt's
// device-independent pixels, so at any scale) is `available`: where `frame` says, when the whole
// frame fits there; else moved, never resized, the least way that brings it inside. A frame
// larger than the area keeps its top left corner, title bar included, on the screen.
QPoint FramePlace(const QRect& available, const QRect& frame);
