// Message boxes without a screen: recorded and answered at once.
#include "WinBase.h"
#include "WinUser.h"

#include "Utf8Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Journal {
    std::mutex lock;
    std::vector<JovMessageBoxRecord> records;
    // 0 means no preset answer: the box's default button is used.
    int answer = 0;
};

// Allocated once and never freed, so a box shown during static destruction still finds its
// journal.
Journal& Boxes() {
    static auto* journal = new Journal;
    return *journal;
}

// The buttons of each set, left to right.
std::vector<int> Buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK: return {IDOK};
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default: return {};
    }
}

void AppendToLog(const std::string& caption, const std::string& text) {
    // Without this variable, or with an empty one, nothing goes to a file; the stderr line is
    // still written.
    const char* path = std::getenv("JOV_MESSAGEBOX_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line = caption + "\t";
    for (char c : text) {
        // Carriage returns are dropped and a line feed becomes a backslash and an n, so "a\r\nb"
        // does not split the entry.
        if (c == '\r') continue;
        if (c == '\n') {
            line += "\\n";
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Logging is best effort: a failed open or write does not change the box's answer.
    if (fd < 0) return;
    // One write, so lines of several processes never interleave.
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::vector<int> buttons = Buttons(type);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    // A window that no longer exists does not fail the call; the box is recorded without an owner.
    if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
    JovMessageBoxRecord record{owner, text ? text : L"", caption ? caption : L"Error", type, 0};
    // The default button's number sits in bits 8 and up: MB_YESNO with MB_DEFBUTTON2 gives index
    // 1, IDNO. With MB_DEFBUTTON3 the index 2 is past the two buttons, so the first, IDYES, is
    // taken.
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    record.answer = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];
    {
        Journal& journal = Boxes();
        std::lock_guard<std::mutex> guard(journal.lock);
        // The preset replaces the default before the record is stored, so the journal holds the
        // answer the caller gets.
        if (journal.answer != 0) record.answer = journal.answer;
        journal.records.push_back(record);
    }
    // Conversion and output run after the lock is released, so slow output does not block other
    // threads' boxes.
    std::string captionText = jov::text::ToUtf8(record.caption);
    std::string bodyText = jov::text::ToUtf8(record.text);
    AppendToLog(captionText, bodyText);
    std::fprintf(stderr, "[MessageBox] %s: %s\n", captionText.c_str(), bodyText.c_str());
    return record.answer;
}

// Returns a copy made under the lock, so later boxes do not change it.
std::vector<JovMessageBoxRecord> JovMessageBoxRecords() {
    Journal& journal = Boxes();
    std::lock_guard<std::mutex> guard(journal.lock);
    return journal.records;
}

// Leaves the preset answer in force; only JovSetMessageBoxAnswer(0) removes it.
void JovClearMessageBoxRecords() {
    Journal& journal = Boxes();
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.records.clear();
}

// Holds for every later box on any thread until it is set again.
void JovSetMessageBoxAnswer(int answer) {
    Journal& journal = Boxes();
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.answer = answer;
}
