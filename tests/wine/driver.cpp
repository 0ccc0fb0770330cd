// Drives orvik.exe under Wine for the end-to-end tests, from the Windows side
// of the fence: starts it with an exact raw command line and reports its exit
// code, reads and presses its message box, reads and sets the clipboard, and
// gives the system's own error texts, which are what the boxes must show.
//
// It serves one command per line on standard input and answers each with one
// line, "ok ..." or "no ...", so that a whole suite needs one Wine start; or
// it runs the one command given as its arguments. Every text crosses as
// hexadecimal, so that no byte is lost, re-quoted or re-encoded on the way.
//
//   start EXE DIR LINE     start EXE in DIR with the raw command line LINE
//   trap EXE DIR LINE [F]  the same, stopped as it first calls the kernel32
//                          function F (MapViewOfFile unless named)
//   paused SLOT MS         wait until the trapped program stands there
//   resume SLOT            let it go on
//   faults SLOT            exceptions that reached the program after resume
//   wait SLOT MS           wait for the program's exit and give its code
//   kill SLOT              end a program that did not end
//   box MS                 wait for the box "Orvik" and describe it
//   press ID MS            click the box's button ID
//   closebox MS            where the box's close box is on the screen: X Y
//   hold NAME / release    keep the file NAME (hexadecimal) open for writing,
//                          sharing it, as another program would; close it
//   look MS                how the box's buttons are drawn: CLASS CONTROLS,
//                          the file that registered their class and the
//                          common controls its program loaded, hexadecimal
//   clip / setclip TEXT    read or set the clipboard's CF_TEXT
//   holdclip / freeclip    keep the clipboard open, as another program
//                          reading or writing it would; close it
//   attrib NAME [VALUE]    a file's attributes (hexadecimal), set to VALUE
//                          first when given
//   message CODE           FormatMessageA's text for an error code
//   running NAME           how many processes run the program file NAME
//
// EXE, DIR, LINE and TEXT are hexadecimal; a box is described as
//   ok TEXT ICON BUTTONS LEFT,TOP,RIGHT,BOTTOM
// with TEXT in UTF-8 and hexadecimal, ICON "-" for none or the name of the
// standard icon whose pixels it shows ("information", "warning", "error",
// "question", "other"), and BUTTONS as ID:DEFAULT:LABEL,... in the order of
// the dialog's children.

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char Caption[] = "Orvik";
// The message box's children, by their control ids.
constexpr int TextId = 0xFFFF;
constexpr int IconId = 1088;

// -- Hexadecimal ------------------------------------------------------------

std::string ToHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex.empty() ? "-" : hex;
}

bool FromHex(const std::string &hex, std::string *bytes)
{
    bytes->clear();
    if (hex == "-")
        return true;
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char *end = nullptr;
        long value = strtol(pair, &end, 16);
        if (*end != 0)
            return false;
        bytes->push_back(char(value));
    }
    return true;
}

std::string Utf8(const wchar_t *text, int length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size, 0);
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

std::string WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(length + 1);
    length = GetWindowTextW(window, text.data(), length + 1);
    return Utf8(text.data(), length);
}

// -- Programs under test ------------------------------------------------------

// One started program. A trapped one is created and debugged by a thread of
// its own, since only the thread that creates a debugged process may wait for
// its debug events.
struct Slot {
    HANDLE process = nullptr;
    std::string exe, dir, line;
    bool trapped = false;
    std::string trapAt = "MapViewOfFile";
    HANDLE started = nullptr; // set once process is known (or failed)
    HANDLE paused = nullptr;  // set when it stands in MapViewOfFile
    HANDLE resume = nullptr;  // set by the test to let it go on
    DWORD startError = 0;
    CRITICAL_SECTION lock;
    std::vector<EXCEPTION_RECORD> faults; // after resume
};

std::vector<Slot *> Slots;

bool Launch(Slot *slot, DWORD flags, PROCESS_INFORMATION *info)
{
    // CreateProcessA may write into the line; it gets a copy, byte for byte.
    std::vector<char> line(slot->line.begin(), slot->line.end());
    line.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(slot->exe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        slot->dir.empty() ? nullptr : slot->dir.c_str(), &startup, info)) {
        slot->startError = GetLastError();
        return false;
    }
    return true;
}

// The program's kernel32 functions are the system's: the same code at the
// same address as in this process once the DLL that holds it is loaded there.
BYTE *SystemEntry(const std::string &name)
{
    return reinterpret_cast<BYTE *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name.c_str()));
}

bool WriteByte(HANDLE process, BYTE *address, BYTE value)
{
    SIZE_T done = 0;
    bool ok = WriteProcessMemory(process, address, &value, 1, &done) && done == 1;
    FlushInstructionCache(process, address, 1);
    return ok;
}

// The debugging of one trapped program: a breakpoint on the first byte of
// the kernel32 function, set once the DLL that holds it is in the program,
// and taken when the program itself calls the function.
struct Trap {
    Slot *slot = nullptr;
    HANDLE process = nullptr;
    BYTE *entry = nullptr;
    BYTE original = 0;
    BYTE *imageStart = nullptr; // the program's own image: calls from there
    BYTE *imageEnd = nullptr;   // are the ones that stop it
    bool armed = false;
    bool stepping = false; // over the entry, for a call not from the program
    bool done = false;     // the program's own call was caught
};

// Starts the program under the debugger; false, with the slot told, when it
// could not be.
bool StartTrapped(Slot *slot, Trap *trap)
{
    trap->slot = slot;
    trap->entry = SystemEntry(slot->trapAt);
    PROCESS_INFORMATION info = {};
    if (trap->entry == nullptr) {
        slot->startError = ERROR_PROC_NOT_FOUND;
        SetEvent(slot->started);
        return false;
    }
    if (!Launch(slot, DEBUG_ONLY_THIS_PROCESS, &info)) {
        SetEvent(slot->started);
        return false;
    }
    slot->process = trap->process = info.hProcess;
    SetEvent(slot->started);
    trap->original = trap->entry[0];
    return true;
}

// Where the program's image lies, from its headers.
void NoteImage(Trap *trap, const CREATE_PROCESS_DEBUG_INFO &created)
{
    trap->imageStart = static_cast<BYTE *>(created.lpBaseOfImage);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    SIZE_T got = 0;
    ReadProcessMemory(trap->process, trap->imageStart, &dos, sizeof dos, &got);
    ReadProcessMemory(trap->process, trap->imageStart + dos.e_lfanew, &nt, sizeof nt, &got);
    trap->imageEnd = trap->imageStart + nt.OptionalHeader.SizeOfImage;
    if (created.hFile)
        CloseHandle(created.hFile);
}

// Sets the breakpoint once the function's code is in the program as it is
// here.
void ArmWhenLoaded(Trap *trap, const LOAD_DLL_DEBUG_INFO &loaded)
{
    if (loaded.hFile)
        CloseHandle(loaded.hFile);
    if (trap->armed || trap->done)
        return;
    BYTE there[16];
    SIZE_T got = 0;
    if (ReadProcessMemory(trap->process, trap->entry, there, sizeof there, &got) &&
        got == sizeof there && memcmp(there, trap->entry, sizeof there) == 0)
        trap->armed = WriteByte(trap->process, trap->entry, 0xCC);
}

// The breakpoint was hit: the function's first byte goes back, and the
// thread stands at its start again. A call from the program stops it there
// until the test resumes it; anyone else's is stepped over and the trap set
// again.
void TakeBreakpoint(Trap *trap, HANDLE thread)
{
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    GetThreadContext(thread, &context);
    context.Eip = reinterpret_cast<DWORD>(trap->entry);
    BYTE *caller = nullptr;
    SIZE_T got = 0;
    ReadProcessMemory(trap->process, reinterpret_cast<void *>(context.Esp), &caller, sizeof caller,
                      &got);
    WriteByte(trap->process, trap->entry, trap->original);
    trap->armed = false;
    if (caller >= trap->imageStart && caller < trap->imageEnd) {
        trap->done = true;
        SetThreadContext(thread, &context);
        SetEvent(trap->slot->paused);
        WaitForSingleObject(trap->slot->resume, INFINITE);
    } else {
        context.EFlags |= 0x100;
        SetThreadContext(thread, &context);
        trap->stepping = true;
    }
}

// What the debugger answers to an exception in the program.
DWORD OnException(Trap *trap, HANDLE thread, const EXCEPTION_DEBUG_INFO &exception)
{
    const EXCEPTION_RECORD &record = exception.ExceptionRecord;
    BYTE *at = static_cast<BYTE *>(record.ExceptionAddress);
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT && trap->armed && at == trap->entry) {
        TakeBreakpoint(trap, thread);
    } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && trap->stepping) {
        trap->stepping = false;
        trap->armed = WriteByte(trap->process, trap->entry, 0xCC);
    } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !trap->done) {
        // The loader's own breakpoint for a debugger.
    } else {
        if (trap->done && exception.dwFirstChance) {
            EnterCriticalSection(&trap->slot->lock);
            trap->slot->faults.push_back(record);
            LeaveCriticalSection(&trap->slot->lock);
        }
        // The program's own handlers decide, as they would undebugged.
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    return DBG_CONTINUE;
}

DWORD WINAPI TrapThread(void *argument)
{
    Slot *slot = static_cast<Slot *>(argument);
    Trap trap;
    if (!StartTrapped(slot, &trap))
        return 0;
    for (bool running = true; running;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, INFINITE))
            break;
        DWORD status = DBG_CONTINUE;
        HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, event.dwThreadId);
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            NoteImage(&trap, event.u.CreateProcessInfo);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            ArmWhenLoaded(&trap, event.u.LoadDll);
            break;
        case EXCEPTION_DEBUG_EVENT:
            status = OnException(&trap, thread, event.u.Exception);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            running = false;
            break;
        default:
            break;
        }
        if (thread)
            CloseHandle(thread);
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    // Never leave a test waiting for a pause that will not come.
    SetEvent(slot->paused);
    return 0;
}

// -- The box ------------------------------------------------------------------

// The box once it is shown and filled in, or null.
HWND FindBox()
{
    HWND box = FindWindowA(nullptr, Caption);
    if (box == nullptr || !IsWindowVisible(box) || GetDlgItem(box, TextId) == nullptr)
        return nullptr;
    return box;
}

HWND WaitForBox(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND box = FindBox();
        if (box != nullptr || GetTickCount() - start >= milliseconds)
            return box;
        Sleep(20);
    }
}

struct Pixels {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    DWORD *bits = nullptr;
    int width = 0, height = 0;

    Pixels(int w, int h) : width(w), height(h)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void *memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<DWORD *>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~Pixels()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    DWORD At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
};

// Which of the system's icons the box's icon control shows on the screen:
// the control's pixels are compared with each standard icon drawn on the
// same background. Which icon a control holds cannot be asked across
// processes, but what the user sees can be looked at.
const char *IconShown(HWND icon)
{
    static const struct {
        LPCSTR id;
        const char *name;
    } candidates[] = {{IDI_INFORMATION, "information"},
                      {IDI_WARNING, "warning"},
                      {IDI_ERROR, "error"},
                      {IDI_QUESTION, "question"}};
    RECT rect;
    GetWindowRect(icon, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return "other";
    Pixels screen(width, height);
    HDC desktop = GetDC(nullptr);
    BitBlt(screen.dc, 0, 0, width, height, desktop, rect.left, rect.top, SRCCOPY);
    ReleaseDC(nullptr, desktop);
    for (const auto &candidate : candidates) {
        Pixels drawn(width, height);
        for (int i = 0; i < width * height; i++)
            drawn.bits[i] = screen.At(0, 0);
        DrawIconEx(drawn.dc, 0, 0, LoadIconA(nullptr, candidate.id), 0, 0, 0, nullptr,
                   DI_NORMAL | DI_DEFAULTSIZE);
        bool same = true;
        for (int y = 0; same && y < height; y++)
            for (int x = 0; same && x < width; x++)
                same = screen.At(x, y) == drawn.At(x, y);
        if (same)
            return candidate.name;
    }
    return "other";
}

struct ButtonList {
    std::string text;
};

BOOL CALLBACK ListButton(HWND child, LPARAM argument)
{
    char className[32];
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Button") != 0 || !IsWindowVisible(child))
        return TRUE;
    std::string &list = reinterpret_cast<ButtonList *>(argument)->text;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    bool isDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
    if (!list.empty())
        list += ",";
    list += std::to_string(GetDlgCtrlID(child)) + ":" + (isDefault ? "1" : "0") + ":" +
            ToHex(WindowText(child));
    return TRUE;
}

std::string DescribeBox(HWND box, DWORD milliseconds)
{
    std::string text = WindowText(GetDlgItem(box, TextId));
    std::string icon = "-";
    HWND iconControl = GetDlgItem(box, IconId);
    if (iconControl != nullptr && IsWindowVisible(iconControl) &&
        (GetWindowLongA(iconControl, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageA(iconControl, STM_GETICON, 0, 0) != 0) {
        // The box may not have painted itself yet: look again for a while.
        DWORD start = GetTickCount();
        for (;;) {
            icon = IconShown(iconControl);
            if (icon != "other" || GetTickCount() - start >= milliseconds)
                break;
            Sleep(50);
        }
    }
    ButtonList buttons;
    EnumChildWindows(box, ListButton, reinterpret_cast<LPARAM>(&buttons));
    RECT rect;
    GetWindowRect(box, &rect);
    char where[64];
    snprintf(where, sizeof where, "%ld,%ld,%ld,%ld", rect.left, rect.top, rect.right, rect.bottom);
    return ToHex(text) + " " + icon + " " + (buttons.text.empty() ? "-" : buttons.text) + " " +
           where;
}

// The file of the module called name (any folder) that process has loaded.
std::string LoadedModule(HANDLE process, const char *name)
{
    HMODULE modules[256];
    DWORD size = 0;
    char path[MAX_PATH];
    if (!EnumProcessModules(process, modules, sizeof modules, &size))
        return "";
    for (DWORD i = 0; i < size / sizeof modules[0] && i < 256; i++) {
        if (!GetModuleFileNameExA(process, modules[i], path, sizeof path))
            continue;
        const char *base = strrchr(path, '\\');
        if (lstrcmpiA(base ? base + 1 : path, name) == 0)
            return path;
    }
    return "";
}

// How the box's buttons are drawn: the file of the module that registered
// the class of its first button, and the file of the common controls its
// program has loaded, if any. Without a manifest that asks for version 6 of
// the common controls the class is user32's own; with one, the system
// redirects the class to those common controls, which register it without
// an instance of theirs, and the class then names the program's module.
std::string DescribeLook(HWND box)
{
    HWND button = GetWindow(box, GW_CHILD);
    char className[64] = "";
    while (button != nullptr) {
        GetClassNameA(button, className, sizeof className);
        if (lstrcmpiA(className, "Button") == 0)
            break;
        button = GetWindow(button, GW_HWNDNEXT);
    }
    if (button == nullptr)
        return "no button";
    HMODULE module = reinterpret_cast<HMODULE>(GetClassLongPtrA(button, GCLP_HMODULE));
    DWORD id = 0;
    GetWindowThreadProcessId(box, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process == nullptr)
        return "no process";
    char classModule[MAX_PATH] = "";
    GetModuleFileNameExA(process, module, classModule, sizeof classModule);
    std::string controls = LoadedModule(process, "comctl32.dll");
    CloseHandle(process);
    return "ok " + ToHex(classModule) + " " + ToHex(controls);
}

// The middle of the box's close box on the screen, found as the system finds
// it when the pointer is there: the point of the caption, from the right,
// that tests as HTCLOSE.
bool CloseBoxPoint(HWND box, POINT *point)
{
    RECT rect;
    GetWindowRect(box, &rect);
    for (int y = rect.top; y < rect.top + 40 && y < rect.bottom; y++) {
        for (int x = rect.right - 1; x > rect.right - 80 && x > rect.left; x--) {
            if (SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != HTCLOSE)
                continue;
            // The first point found is the close box's top right corner.
            int right = x, top = y, left = x, bottom = y;
            while (SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == HTCLOSE)
                left--;
            while (SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(x, bottom + 1)) == HTCLOSE)
                bottom++;
            point->x = (left + right) / 2;
            point->y = (top + bottom) / 2;
            return true;
        }
    }
    return false;
}

// -- Files held by the driver ------------------------------------------------------

// A file kept open for writing, as an editor or a download would.
HANDLE Held = INVALID_HANDLE_VALUE;

std::string Hold(const std::string &name)
{
    if (Held != INVALID_HANDLE_VALUE)
        return "no already holding";
    Held = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    return Held == INVALID_HANDLE_VALUE ? "no open " + std::to_string(GetLastError()) : "ok";
}

std::string Release()
{
    if (Held != INVALID_HANDLE_VALUE)
        CloseHandle(Held);
    Held = INVALID_HANDLE_VALUE;
    return "ok";
}

// -- Clipboard ------------------------------------------------------------------

// Another process may hold the clipboard for a moment.
bool OpenClipboardSoon()
{
    for (int i = 0; i < 100; i++) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(20);
    }
    return false;
}

std::string ReadClipboard()
{
    if (!OpenClipboardSoon())
        return "no clipboard";
    std::string answer = "ok -";
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data != nullptr) {
        const char *text = static_cast<const char *>(GlobalLock(data));
        if (text != nullptr) {
            SIZE_T size = GlobalSize(data);
            answer = "ok " + ToHex(std::string(text, strnlen(text, size)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return answer;
}

std::string SetClipboard(const std::string &text)
{
    if (!OpenClipboardSoon())
        return "no clipboard";
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    char *block = static_cast<char *>(GlobalLock(memory));
    memcpy(block, text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    bool set = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    return set ? "ok" : "no setclipboard " + std::to_string(GetLastError());
}

// The clipboard held open by the driver, as another program may hold it.
// Opened for a window: Wine lets any program open a clipboard that was
// opened for no window.
std::string HoldClipboard()
{
    static HWND owner =
        CreateWindowA("STATIC", "holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (owner == nullptr)
        return "no window " + std::to_string(GetLastError());
    for (int i = 0; i < 100; i++) {
        if (OpenClipboard(owner))
            return "ok";
        Sleep(20);
    }
    return "no clipboard";
}

std::string ReleaseClipboard() { return CloseClipboard() ? "ok" : "no clipboard"; }

// -- Commands ---------------------------------------------------------------------

Slot *FindSlot(const std::string &token)
{
    size_t index = strtoul(token.c_str(), nullptr, 10);
    return index < Slots.size() ? Slots[index] : nullptr;
}

std::string Start(const std::vector<std::string> &words, bool trap)
{
    Slot *slot = new Slot;
    if (words.size() < 4 || words.size() > 5 || !FromHex(words[1], &slot->exe) ||
        !FromHex(words[2], &slot->dir) || !FromHex(words[3], &slot->line)) {
        delete slot;
        return "no usage";
    }
    InitializeCriticalSection(&slot->lock);
    if (trap) {
        slot->trapped = true;
        if (words.size() == 5)
            slot->trapAt = words[4];
        slot->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        slot->paused = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        slot->resume = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, TrapThread, slot, 0, nullptr));
        WaitForSingleObject(slot->started, INFINITE);
    } else {
        PROCESS_INFORMATION info = {};
        if (Launch(slot, 0, &info)) {
            slot->process = info.hProcess;
            CloseHandle(info.hThread);
        }
    }
    if (slot->process == nullptr)
        return "no start " + std::to_string(slot->startError);
    Slots.push_back(slot);
    return "ok " + std::to_string(Slots.size() - 1);
}

// -- Commands, one function each ---------------------------------------------

using Words = std::vector<std::string>;

// The decimal number in words[i], 0 when there is none.
unsigned long Number(const Words &words, size_t i)
{
    return i < words.size() ? strtoul(words[i].c_str(), nullptr, 10) : 0;
}

// The one hexadecimal argument of a command, or false.
bool HexArgument(const Words &words, std::string *bytes)
{
    return words.size() == 2 && FromHex(words[1], bytes);
}

std::string StartCommand(const Words &words, Slot *) { return Start(words, false); }

std::string TrapCommand(const Words &words, Slot *) { return Start(words, true); }

std::string PausedCommand(const Words &words, Slot *slot)
{
    if (!slot->trapped || WaitForSingleObject(slot->paused, Number(words, 2)) != WAIT_OBJECT_0)
        return "no timeout";
    return WaitForSingleObject(slot->process, 0) == WAIT_OBJECT_0 ? "no exited" : "ok";
}

std::string ResumeCommand(const Words &, Slot *slot)
{
    if (!slot->trapped)
        return "no slot";
    SetEvent(slot->resume);
    return "ok";
}

std::string FaultsCommand(const Words &, Slot *slot)
{
    std::string list;
    EnterCriticalSection(&slot->lock);
    for (const EXCEPTION_RECORD &fault : slot->faults) {
        // The code, then for an access violation whether it was a write and
        // the address, and the faulting instruction.
        char text[64];
        snprintf(text, sizeof text, "%s%08lx:%lx:%08lx:%08lx", list.empty() ? "" : ",",
                 fault.ExceptionCode,
                 fault.NumberParameters > 0 ? fault.ExceptionInformation[0] : 0,
                 fault.NumberParameters > 1 ? fault.ExceptionInformation[1] : 0,
                 reinterpret_cast<unsigned long>(fault.ExceptionAddress));
        list += text;
    }
    LeaveCriticalSection(&slot->lock);
    return "ok " + (list.empty() ? std::string("-") : list);
}

std::string WaitCommand(const Words &words, Slot *slot)
{
    if (WaitForSingleObject(slot->process, Number(words, 2)) != WAIT_OBJECT_0)
        return "no timeout";
    DWORD code = 0;
    GetExitCodeProcess(slot->process, &code);
    return "ok " + std::to_string(code);
}

std::string KillCommand(const Words &, Slot *slot)
{
    TerminateProcess(slot->process, 255);
    if (slot->trapped)
        SetEvent(slot->resume);
    return "ok";
}

std::string BoxCommand(const Words &words, Slot *)
{
    HWND box = WaitForBox(Number(words, 1));
    return box ? "ok " + DescribeBox(box, 3000) : "no box";
}

std::string LookCommand(const Words &words, Slot *)
{
    HWND box = WaitForBox(Number(words, 1));
    return box ? DescribeLook(box) : "no box";
}

std::string CloseBoxCommand(const Words &words, Slot *)
{
    HWND box = WaitForBox(Number(words, 1));
    POINT point;
    if (box == nullptr || !CloseBoxPoint(box, &point))
        return box ? "no close box" : "no box";
    return "ok " + std::to_string(point.x) + " " + std::to_string(point.y);
}

std::string PressCommand(const Words &words, Slot *)
{
    HWND box = WaitForBox(Number(words, 2));
    if (box == nullptr)
        return "no box";
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(Number(words, 1), BN_CLICKED), 0);
    return "ok";
}

std::string HoldCommand(const Words &words, Slot *)
{
    std::string name;
    return HexArgument(words, &name) ? Hold(name) : "no usage";
}

std::string ReleaseCommand(const Words &, Slot *) { return Release(); }

std::string ClipCommand(const Words &, Slot *) { return ReadClipboard(); }

std::string SetClipCommand(const Words &words, Slot *)
{
    std::string text;
    return HexArgument(words, &text) ? SetClipboard(text) : "no usage";
}

std::string HoldClipCommand(const Words &, Slot *) { return HoldClipboard(); }

std::string ReleaseClipCommand(const Words &, Slot *) { return ReleaseClipboard(); }

// attrib PATH [VALUE]: sets a file's attributes to VALUE (hexadecimal) when
// given; answers with them as they then are.
std::string AttribCommand(const Words &words, Slot *)
{
    std::string name;
    if ((words.size() != 2 && words.size() != 3) || !FromHex(words[1], &name))
        return "no usage";
    if (words.size() == 3 &&
        !SetFileAttributesA(name.c_str(), strtoul(words[2].c_str(), nullptr, 16)))
        return "no set " + std::to_string(GetLastError());
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "no file " + std::to_string(GetLastError());
    char text[16];
    snprintf(text, sizeof text, "%lx", attributes);
    return std::string("ok ") + text;
}

std::string RunningCommand(const Words &words, Slot *)
{
    std::string name;
    if (!HexArgument(words, &name))
        return "no usage";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return "no snapshot";
    int count = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        count += lstrcmpiA(entry.szExeFile, name.c_str()) == 0;
    CloseHandle(snapshot);
    return "ok " + std::to_string(count);
}

std::string MessageCommand(const Words &words, Slot *)
{
    char *text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, Number(words, 1), 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return "no text";
    std::string answer = "ok " + ToHex(std::string(text, length));
    LocalFree(text);
    return answer;
}

// The commands, as the header lists them. One that acts on a started program
// takes its slot number first and is refused with "no slot" without one.
// clang-format off
const struct Command {
    const char *verb;
    bool onSlot;
    std::string (*run)(const Words &words, Slot *slot);
} Commands[] = {
    {"start",    false, StartCommand},
    {"trap",     false, TrapCommand},
    {"paused",   true,  PausedCommand},
    {"resume",   true,  ResumeCommand},
    {"faults",   true,  FaultsCommand},
    {"wait",     true,  WaitCommand},
    {"kill",     true,  KillCommand},
    {"box",      false, BoxCommand},
    {"look",     false, LookCommand},
    {"closebox", false, CloseBoxCommand},
    {"press",    false, PressCommand},
    {"hold",     false, HoldCommand},
    {"release",  false, ReleaseCommand},
    {"clip",     false, ClipCommand},
    {"setclip",  false, SetClipCommand},
    {"holdclip", false, HoldClipCommand},
    {"freeclip", false, ReleaseClipCommand},
    {"attrib",   false, AttribCommand},
    {"running",  false, RunningCommand},
    {"message",  false, MessageCommand},
};
// clang-format on

std::string Execute(const Words &words)
{
    for (const Command &command : Commands) {
        if (words[0] != command.verb)
            continue;
        Slot *slot = nullptr;
        if (command.onSlot) {
            slot = words.size() > 1 ? FindSlot(words[1]) : nullptr;
            if (slot == nullptr)
                return "no slot";
        }
        return command.run(words, slot);
    }
    return "no verb";
}

std::vector<std::string> Split(const char *line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *p = line; *p != 0; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        std::vector<std::string> words(argv + 1, argv + argc);
        std::string answer = Execute(words);
        printf("%s\n", answer.c_str());
        return answer.compare(0, 2, "ok") == 0 ? 0 : 1;
    }
    static char line[1 << 16];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        std::vector<std::string> words = Split(line);
        if (words.empty())
            continue;
        if (words[0] == "quit")
            break;
        printf("%s\n", Execute(words).c_str());
        fflush(stdout);
    }
    return 0;
}
