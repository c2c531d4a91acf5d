#include "app/WindowModule.h"

#include "conversion/DocumentBuffer.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/win32/Win32Text.h"
#include "run/BatchRun.h"
#include "run/RunNotes.h"
#include "run/SourceList.h"

#include <windows.h>

#include <shlobj.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The report, the diff and every file the program opens itself go byte for byte, as on Linux:
// no LF made CR LF on the way out, no CR LF made LF nor Ctrl+Z taken for the end on the way in.
const bool BinaryStreams = [] {
    _fmode = _O_BINARY;
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    return true;
}();

// The layout was made at this resolution; every position, size and font height scales from it.
constexpr int LayoutDpi = 96;

// The window's class name: a tool that drives the window (the tests) finds it by this name.
constexpr wchar_t FormClassName[] = L"TForm1";

// The controls' identifiers, by which the window and a tool that drives it tell them apart.
enum TControlId : int {
    Label1Id = 101, // to 105, the arrows
    Label6Id = 106,
    Edit1Id = 111, // to 120, Edit10
    Button1Id = 130,
};

constexpr COLORREF Blue = RGB(0, 0, 255);
constexpr COLORREF Teal = RGB(0, 128, 128);
constexpr COLORREF Black = RGB(0, 0, 0);

enum class TFace { Gothic, Mincho };

struct TFontLayout {
    TFace Face;
    int Height; // the character height, in pixels at LayoutDpi
};

struct TControlLayout {
    const wchar_t* ClassName;
    int Id;
    int Left, Top, Width, Height;
    const wchar_t* Text;
    TFontLayout Font;
    COLORREF Colour;
    DWORD Style;
};

constexpr DWORD LabelStyle = SS_LEFT | SS_NOPREFIX;
constexpr DWORD EditStyle = WS_TABSTOP | ES_AUTOHSCROLL;
// Drawn by the window: a plain push button cannot show its caption in teal.
constexpr DWORD ButtonStyle = WS_TABSTOP | BS_OWNERDRAW;

// The controls in the order in which they are made. The order of the tab stops is this order:
// Edit1 to Edit10, then Button1. Memo1 is no control here but the document buffer.
constexpr TControlLayout Layout[] = {
    {L"STATIC", Label1Id + 0, 234, 80, 33, 21, L"==>", {TFace::Gothic, 21}, Blue, LabelStyle},
    {L"STATIC", Label1Id + 1, 234, 120, 33, 21, L"==>", {TFace::Gothic, 21}, Blue, LabelStyle},
    {L"STATIC", Label1Id + 2, 234, 160, 33, 21, L"==>", {TFace::Gothic, 21}, Blue, LabelStyle},
    {L"STATIC", Label1Id + 3, 234, 200, 33, 21, L"==>", {TFace::Gothic, 21}, Blue, LabelStyle},
    {L"STATIC", Label1Id + 4, 234, 240, 33, 21, L"==>", {TFace::Gothic, 21}, Blue, LabelStyle},
    {L"STATIC", Label6Id, 100, 20, 84, 27, L"Label6", {TFace::Mincho, 27}, Blue, LabelStyle},
    {L"EDIT", Edit1Id + 0, 15, 80, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 1, 286, 80, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 2, 15, 120, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 3, 286, 120, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 4, 15, 160, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 5, 286, 160, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 6, 15, 200, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 7, 286, 200, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 8, 15, 240, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"EDIT", Edit1Id + 9, 286, 240, 200, 24, L"", {TFace::Gothic, 16}, Black, EditStyle},
    {L"BUTTON",
     Button1Id,
     115,
     308,
     273,
     37,
     L"Make  New  File",
     {TFace::Gothic, 27},
     Teal,
     ButtonStyle},
};

// The window's own place and outer size, frame included.
constexpr RECT FormFrame = {200, 107, 200 + 520, 107 + 400};

std::wstring Utf16(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// A lone surrogate typed into a box becomes U+FFFD, which no code page of a page holds: the run
// then refuses the row as it refuses any text its code page cannot hold.
std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The application title: the program file's name without its folder and without everything from
// the first "." on; the first character as it is, the rest in lower case.
std::wstring ApplicationTitle()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1)
        CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

// The layout names the Japanese system faces; where a system lacks them (Wine without Windows'
// fonts), the IPA faces with the same metrics, else whatever the system gives for Shift-JIS.
int CALLBACK OnFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, OnFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

const wchar_t* FaceName(TFace face)
{
    auto choose = [](const wchar_t* layout, const wchar_t* substitute) {
        return !FaceInstalled(layout) && FaceInstalled(substitute) ? substitute : layout;
    };
    // Asked of the system once for each face, not once for each control.
    static const wchar_t* const gothic = choose(L"ＭＳ Ｐゴシック", L"IPAPGothic");
    static const wchar_t* const mincho = choose(L"ＭＳ 明朝", L"IPAMincho");
    return face == TFace::Gothic ? gothic : mincho;
}

// A window that is destroyed with its owner, also when the constructor that made it fails; its
// messages no longer reach the owner being torn down.
struct TWindowHandle {
    HWND Handle = nullptr;
    ~TWindowHandle()
    {
        if (!Handle)
            return;
        SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
        DestroyWindow(Handle);
    }
};

// The fonts the controls are drawn with; they go after the controls.
struct TFonts {
    std::vector<HFONT> Fonts;
    ~TFonts()
    {
        for (const HFONT font : Fonts)
            DeleteObject(font);
    }
};

class TForm1;
TForm1* Form1 = nullptr;

// The application object's part: the title, and the one place where errors reach the user.
std::wstring Title;

// The standard error box: the message followed by one ".", the application title, the error
// icon, a single OK button, modal over the program's windows. The error's cause, when it carries
// one, stands beneath the message, and goes to stderr after "wordmill: " too.
void ShowException(HWND owner, const std::exception& error)
{
    const std::string cause = ErrorCause(error);
    if (!cause.empty())
        std::cerr << "wordmill: " << cause << std::endl;
    // A handler that died while the mouse was captured must not leave the capture behind.
    ReleaseCapture();
    std::wstring text = Utf16(ErrorText(error)) + L".";
    if (!cause.empty())
        text += L"\n\n" + Utf16(cause);
    MessageBoxW(owner, text.c_str(), Title.c_str(),
                MB_OK | MB_ICONERROR | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

class TForm1 {
public:
    TForm1(HINSTANCE instance, std::size_t capacity = TDocumentBuffer::DefaultCapacity);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return FWindow.Handle; }

    TDocumentBuffer Memo1;
    std::array<HWND, MaxPairs> Arrows{};        // Label1 to Label5
    std::array<HWND, 2 * MaxPairs> EditBoxes{}; // Edit1 to Edit10
    HWND Button1 = nullptr;
    HWND Label6 = nullptr;

    // Puts the texts (UTF-8) into the boxes, as if typed: rows kept in a pair file (--pairs).
    // The rows of --pairs, as many as the boxes take; `rowsNote` says what they could not.
    void FillBoxes(const TBoxTexts& texts, const std::string& rowsNote = {});
    // --code-page auto: each page converted in the code page it declares.
    bool EachPageCodePage = false;
    // --to: the code page each output is moved into.
    std::optional<TCodePage> Target;

    // The batch run: one press converts every listed file into NewFile.
    void Button1Click();

    // Return on the focused button presses it, as Space does; every other key goes the dialog
    // way (Tab through the boxes and the button). True when the message was taken.
    bool TakeKey(MSG& message);

private:
    TFonts FFonts;
    TWindowHandle FWindow;
    int FDpi = LayoutDpi;
    HWND FFocused = nullptr; // the control with the focus when the window was last left

    std::int32_t FileCount = 0;
    std::int32_t PairCount = 0;
    TFileNameSlot FileNames[MaxFiles] = {};
    TPairRows FPairRows{};
    std::string FRowsNote;    // the rows of a pair file the boxes could not take
    std::size_t FLeftOut = 0; // the pages the list's cap left out

    int Scaled(int pixels) const { return MulDiv(pixels, FDpi, LayoutDpi); }
    HFONT MakeFont(const TFontLayout& font);
    void MakeControls(HINSTANCE instance);
    // Lists the "*.htm" entries of the working folder into FileNames, at most 500; how many more
    // there are goes to stderr, and into the notes shown after the run.
    void ScanSourceFiles();
    TBoxTexts BoxTexts() const;
    // A label takes the size of its text, as the layout's labels do.
    void FitLabel(HWND label) const;
    void SetStatus(const std::wstring& text);
    void DrawButton(const DRAWITEMSTRUCT& item) const;
    void RestoreCursor() const;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void RegisterFormClass(HINSTANCE instance);
};

// The resolution of the monitor the window is on, where the system says so per window (Windows
// 10 and later), else the screen's.
int WindowDpi(HWND window)
{
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    if (const HMODULE user = GetModuleHandleW(L"user32.dll"))
        if (const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
                reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow"))))
            if (const UINT dpi = getDpi(window); dpi > 0)
                return static_cast<int>(dpi);
    const HDC screen = GetDC(window);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(window, screen);
    return dpi > 0 ? dpi : LayoutDpi;
}

void TForm1::RegisterFormClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FormClassName;
    RegisterClassExW(&windowClass);
}

TForm1::TForm1(HINSTANCE instance, std::size_t capacity)
    : Memo1(SystemCodePage().LeadByteSet(), capacity)
{
    RegisterFormClass(instance);
    FWindow.Handle =
        CreateWindowExW(0, FormClassName, L"Form1", WS_OVERLAPPEDWINDOW, FormFrame.left,
                        FormFrame.top, FormFrame.right - FormFrame.left,
                        FormFrame.bottom - FormFrame.top, nullptr, nullptr, instance, this);
    if (!Handle())
        throw Exception(SystemText(GetLastError()));
    FDpi = WindowDpi(Handle());
    if (FDpi != LayoutDpi)
        SetWindowPos(Handle(), nullptr, Scaled(FormFrame.left), Scaled(FormFrame.top),
                     Scaled(FormFrame.right - FormFrame.left),
                     Scaled(FormFrame.bottom - FormFrame.top), SWP_NOZORDER | SWP_NOACTIVATE);
    MakeControls(instance);

    ScanSourceFiles();
    if (FileCount == 0)
        EnableWindow(Button1, FALSE);
    SetStatus(L"HTML File Count : " + std::to_wstring(FileCount));
    SetWindowTextW(Handle(), L" Wordmill");
}

HFONT TForm1::MakeFont(const TFontLayout& font)
{
    // A negative height asks for the character height, as the layout gives it.
    const HFONT made =
        CreateFontW(-Scaled(font.Height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, FaceName(font.Face));
    if (made)
        FFonts.Fonts.push_back(made);
    return made;
}

void TForm1::MakeControls(HINSTANCE instance)
{
    for (const TControlLayout& control : Layout) {
        // The edit boxes' sunken frame, as the system draws a box to type into.
        const DWORD exStyle = control.Style == EditStyle ? WS_EX_CLIENTEDGE : 0;
        const HWND made = CreateWindowExW(
            exStyle, control.ClassName, control.Text, WS_CHILD | WS_VISIBLE | control.Style,
            Scaled(control.Left), Scaled(control.Top), Scaled(control.Width),
            Scaled(control.Height), Handle(), reinterpret_cast<HMENU>(INT_PTR{control.Id}),
            instance, nullptr);
        if (!made)
            throw Exception(SystemText(GetLastError()));
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(MakeFont(control.Font)), FALSE);
        if (control.Id >= Label1Id && control.Id < Label1Id + MaxPairs)
            Arrows[static_cast<std::size_t>(control.Id - Label1Id)] = made;
        else if (control.Id >= Edit1Id && control.Id < Edit1Id + 2 * MaxPairs)
            EditBoxes[static_cast<std::size_t>(control.Id - Edit1Id)] = made;
        else if (control.Id == Button1Id)
            Button1 = made;
        else if (control.Id == Label6Id)
            Label6 = made;
    }
    for (const HWND arrow : Arrows)
        FitLabel(arrow);
}

void TForm1::FitLabel(HWND label) const
{
    const std::wstring text = WindowText(label);
    const HDC dc = GetDC(label);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, before);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::SetStatus(const std::wstring& text)
{
    if (WindowText(Label6) == text)
        return;
    SetWindowTextW(Label6, text.c_str());
    FitLabel(Label6);
}

void TForm1::ScanSourceFiles()
{
    // Said on stderr at once, as --batch says it; the window shows it with the run's notes.
    FileCount = ::ScanSourceFiles(FileNames, &FLeftOut);
    TRunNotes(std::cerr).LeftOut(FLeftOut);
}

void TForm1::FillBoxes(const TBoxTexts& texts, const std::string& rowsNote)
{
    for (std::size_t i = 0; i < texts.size() && i < EditBoxes.size(); ++i)
        SetWindowTextW(EditBoxes[i], Utf16(texts[i]).c_str());
    FRowsNote = rowsNote;
    if (!FRowsNote.empty())
        std::cerr << "wordmill: " << FRowsNote << '\n';
}

TBoxTexts TForm1::BoxTexts() const
{
    TBoxTexts texts(EditBoxes.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = Utf8(WindowText(EditBoxes[i]));
    return texts;
}

// The cursor the window under the mouse pointer would choose on a mouse move, where the window is
// the program's; the arrow elsewhere.
void TForm1::RestoreCursor() const
{
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    POINT pointer{};
    if (!GetCursorPos(&pointer))
        return;
    const HWND under = WindowFromPoint(pointer);
    if (!under || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId())
        return;
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pointer.x, pointer.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
}

void TForm1::Button1Click()
{
    // A disabled button would leave the keys nowhere to go but the boxes; the window takes the
    // focus instead, so that keys typed during or after the run overwrite no row.
    SetFocus(Handle());
    EnableWindow(Button1, FALSE);
    const TBoxTexts boxes = BoxTexts();
    TBatchRun run = MakeBatchRun(boxes, EachPageCodePage || EachPageCodePageByDefault(),
                                 SystemCodePage(), FPairRows, PairCount, Memo1.Capacity());
    if (PairCount == 0)
        return;
    if (Target)
        run.ReencodeInto(*Target);
    // The run takes no message while it works, so nothing would set the cursor back: it is the
    // wait cursor until the run ends. By an error too it goes back: a wait cursor left behind
    // would make the window look hung for good.
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    struct TCursorBack {
        const TForm1& Form;
        ~TCursorBack() { Form.RestoreCursor(); }
    } cursorBack{*this};
    SetStatus(L"Plaese wait a moment .....");
    RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);

    // The notes go to stderr as the run says them, as --batch's do; the count of the notes held
    // back comes when the run ends, by an error too.
    TRunNotes notes(std::cerr);
    TNotesObserver observer(notes, FPairRows, PairCount);
    // The memo is emptied as the run begins, as the pages once passed through it.
    Memo1.ClearDocument();
    run.Run(PageListOf(FileNames, FileCount), observer);
    notes.Finish();
    observer.RunEnded(boxes);

    SetStatus(L"New File OK. See you again.");
    // A user of the window never sees stderr: what it said is shown once the status line says the
    // run is over, the pages the list left out first, as they were said first.
    std::vector<std::string> said;
    if (FLeftOut > 0)
        said.push_back(TRunNotes::LeftOutText(FLeftOut));
    if (!FRowsNote.empty())
        said.push_back(FRowsNote);
    said.insert(said.end(), notes.Said().begin(), notes.Said().end());
    if (said.empty())
        return;
    std::string lines;
    for (const std::string& note : said)
        lines += (lines.empty() ? "" : "\n") + note;
    RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    MessageBoxW(Handle(), Utf16(lines).c_str(), Title.c_str(), MB_OK | MB_ICONINFORMATION);
}

void TForm1::DrawButton(const DRAWITEMSTRUCT& item) const
{
    RECT frame = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    DrawFrameControl(item.hDC, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    const std::wstring caption = WindowText(item.hwndItem);
    RECT text = item.rcItem;
    if (pushed)
        OffsetRect(&text, 1, 1);
    SetBkMode(item.hDC, TRANSPARENT);
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    if (disabled) {
        // Greyed as the system greys a button's caption: a light copy beneath a grey one.
        OffsetRect(&text, 1, 1);
        SetTextColor(item.hDC, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(item.hDC, caption.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        OffsetRect(&text, -1, -1);
    }
    SetTextColor(item.hDC, disabled ? GetSysColor(COLOR_GRAYTEXT) : Teal);
    DrawTextW(item.hDC, caption.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -Scaled(4), -Scaled(4));
        DrawFocusRect(item.hDC, &focus);
    }
}

bool TForm1::TakeKey(MSG& message)
{
    if (message.message == WM_KEYDOWN && message.hwnd == Button1 && (message.wParam == VK_RETURN) &&
        GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
        if (IsWindowEnabled(Button1))
            SendMessageW(Button1, BM_CLICK, 0, 0);
        return true;
    }
    // While the window itself holds the focus (after a press), Tab moves it nowhere.
    if (GetFocus() == Handle())
        return false;
    return IsDialogMessageW(Handle(), &message) != FALSE;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == Button1Id && HIWORD(wParam) == BN_CLICKED) {
            Button1Click();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        // The labels stand on the window's grey, in the layout's blue.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, Blue);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CTLCOLOREDIT: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, Black);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlID == Button1Id) {
            DrawButton(item);
            return TRUE;
        }
        break;
    }
    case WM_ACTIVATE:
        // The focus comes back where it was when the window is active again; at first it goes
        // to Edit1, the first in the tab order.
        if (LOWORD(wParam) == WA_INACTIVE)
            FFocused = GetFocus();
        else if (FFocused && (FFocused == Handle() || IsChild(Handle(), FFocused)))
            SetFocus(FFocused);
        else
            SetFocus(EditBoxes[0]);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        const HWND window = FWindow.Handle;
        FWindow.Handle = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(Handle(), message, wParam, lParam);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->FWindow.Handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    // The central handler: an error that leaves an event handler ends that handler only; it is
    // shown in the error box and the loop goes on. No exception may pass through the system's
    // frames above this one.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        ShowException(window, error);
    } catch (...) {
        ShowException(window, Exception("Unknown error"));
    }
    return 0;
}

// The process draws at the monitor's resolution itself, rather than be stretched by the system.
void DrawAtScreenResolution()
{
    using TSetProcessDpiAwarenessContext = BOOL(WINAPI*)(HANDLE);
    if (const HMODULE user = GetModuleHandleW(L"user32.dll")) {
        if (const auto setContext = reinterpret_cast<TSetProcessDpiAwarenessContext>(
                reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext"))))
            // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE: the layout is scaled once, when the window is
            // made.
            if (setContext(reinterpret_cast<HANDLE>(-2)))
                return;
        SetProcessDPIAware();
    }
}

// --ask-folder: the user's folder, chosen before the window lists one. 0 chosen and made the
// working folder, 1 cancelled, 2 a folder that cannot be worked in.
int ChooseWorkingFolder()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BROWSEINFOW browse{};
    browse.lpszTitle = L"Wordmill";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen)
        return 1;
    std::wstring folder(MAX_PATH, L'\0');
    const bool named = SHGetPathFromIDListW(chosen, folder.data()) != FALSE;
    CoTaskMemFree(chosen);
    folder.resize(folder.find(L'\0'));
    if (!named || !SetCurrentDirectoryW(folder.c_str())) {
        std::cerr << "wordmill: cannot work in the folder " << Utf8(folder) << '\n';
        return 2;
    }
    return 0;
}

} // namespace

int RunWindowModule(const TWindowStart& start)
{
    // Started from the Start menu or Explorer, the program got a console of its own, which shows
    // nothing the window does not: it goes. Started from a command prompt, the prompt's stays.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
    DrawAtScreenResolution();
    Title = ApplicationTitle();
    if (start.AskFolder)
        if (const int chosen = ChooseWorkingFolder(); chosen != 0)
            return chosen == 1 ? 0 : 2;

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(GetModuleHandleW(nullptr));
        Form1 = form.get();
        if (*start.Rows)
            form->FillBoxes(**start.Rows, start.RowsNote);
        form->EachPageCodePage = start.EachPageCodePage;
        form->Target = *start.Target;
        ShowWindow(form->Handle(), SW_SHOWDEFAULT);
        UpdateWindow(form->Handle());
    } catch (const std::exception& error) {
        Form1 = nullptr;
        ShowException(nullptr, error);
        return 0;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (form->TakeKey(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
