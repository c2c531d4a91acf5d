// Drives a running Wordmill window as a user would, for the window test (window_test.sh): finds
// the window, says what it shows, types a pair into row 1 key by key, presses Return on the
// button, waits for the run to end, says what the window and any box it raised show, and closes
// it. Everything said goes to stdout as UTF-8, one thing a line, for the script to compare.
//
//     window_driver.exe [SEARCH REPLACEMENT]
//
// Without a pair it only looks and closes. Exit status 0 when the window was found and closed,
// 1 when it did not appear or did not close in time.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

// The window's own identifiers for its controls.
constexpr int Label6Id = 106;
constexpr int Edit1Id = 111;
constexpr int Button1Id = 130;
// A message box's text stands in a static control with the identifier -1.
constexpr int BoxTextId = 0xFFFF;
constexpr DWORD WaitMs = 30000;

void Say(const std::wstring& line)
{
    const std::wstring withBreak = line + L"\n";
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, withBreak.data(), static_cast<int>(withBreak.size()),
                            nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, withBreak.data(), static_cast<int>(withBreak.size()),
                        utf8.data(), length, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

// Asked of the window's own thread, which answers only when it takes messages: "(no answer)"
// while it is busy.
std::wstring TextOf(HWND window)
{
    std::vector<wchar_t> text(4096);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, 2000, &length))
        return L"(no answer)";
    return std::wstring(text.data(), length);
}

bool Answers(HWND window)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 500, &result) != 0;
}

struct TBoxSearch {
    DWORD Process;
    std::vector<HWND> Boxes;
};

BOOL CALLBACK OnTopWindow(HWND window, LPARAM search)
{
    auto& boxes = *reinterpret_cast<TBoxSearch*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (process == boxes.Process && IsWindowVisible(window) && std::wstring(className) == L"#32770")
        boxes.Boxes.push_back(window);
    return TRUE;
}

// Says and closes every box the program has up.
void SayBoxes(HWND form)
{
    TBoxSearch search{0, {}};
    GetWindowThreadProcessId(form, &search.Process);
    EnumWindows(OnTopWindow, reinterpret_cast<LPARAM>(&search));
    for (const HWND box : search.Boxes) {
        std::wstring text = TextOf(GetDlgItem(box, BoxTextId));
        for (auto& c : text)
            if (c == L'\n')
                c = L'|';
        Say(L"box: " + TextOf(box) + L": " + text);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
}

void SayState(HWND form)
{
    Say(L"status: " + TextOf(GetDlgItem(form, Label6Id)));
    Say(std::wstring(L"button: ") +
        (IsWindowEnabled(GetDlgItem(form, Button1Id)) ? L"enabled" : L"disabled"));
}

// The controls the tab key visits, from the first on, by their identifiers, as the window's dialog
// keys move the focus.
void SayTabOrder(HWND form)
{
    std::wstring order;
    const HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
    HWND control = first;
    for (int i = 0; control && i < 20; ++i) {
        order += (order.empty() ? L"" : L" ") + std::to_wstring(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(form, control, FALSE);
        if (control == first)
            break;
    }
    Say(L"tab order: " + order);
}

template <class TDone> bool WaitFor(TDone done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > WaitMs)
            return false;
        Sleep(50);
    }
    return true;
}

} // namespace

int main()
{
    // The lines go out as they are, LF and all.
    _setmode(1, _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HWND form = nullptr;
    if (!WaitFor([&] {
            form = FindWindowW(L"TForm1", nullptr);
            return form && IsWindowVisible(form) && Answers(form);
        })) {
        Say(L"no window");
        return 1;
    }
    Say(L"caption: [" + TextOf(form) + L"]");
    SayState(form);
    SayTabOrder(form);

    if (argc >= 3) {
        // Typed key by key into the boxes, through the window's own message loop, as the
        // keyboard would; then Return on the button.
        const HWND button = GetDlgItem(form, Button1Id);
        for (int box = 0; box < 2; ++box)
            for (const wchar_t* c = argv[1 + box]; *c; ++c)
                PostMessageW(GetDlgItem(form, Edit1Id + box), WM_CHAR, static_cast<WPARAM>(*c), 1);
        PostMessageW(button, WM_KEYDOWN, VK_RETURN, 1);
        // The button goes grey as the run begins; the window answers again when it has ended, or
        // when a box it raised waits for the user.
        if (!WaitFor([&] { return !IsWindowEnabled(button); }))
            Say(L"not pressed");
        WaitFor([&] { return Answers(form); });
        Sleep(300);
        SayState(form);
        SayBoxes(form);
        Sleep(300);
        // A box that follows the one closed (the notes after an error's box, say).
        SayBoxes(form);
    }

    PostMessageW(form, WM_CLOSE, 0, 0);
    if (!WaitFor([&] { return !IsWindow(form); })) {
        Say(L"not closed");
        return 1;
    }
    Say(L"closed");
    LocalFree(argv);
    return 0;
}
