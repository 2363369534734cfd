// The clipboard's text through the display backend, and the movable memory
// it is handed in.
#include "DisplayBackend.h"
#include "Utf8Text.h"
#include "WinBase.h"
#include "WinUser.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

namespace {

// A GlobalAlloc block: its size, then its bytes. The handle is the block's
// address, known in a set so a wrong handle is refused, not followed.
struct Block {
    SIZE_T size;
    alignas(std::max_align_t) unsigned char bytes[1];
};

std::mutex& BlocksLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::unordered_set<Block*>& Blocks() {
    static auto* blocks = new std::unordered_set<Block*>;
    return *blocks;
}

Block* Known(HGLOBAL memory) {
    auto* block = static_cast<Block*>(memory);
    std::lock_guard<std::mutex> guard(BlocksLock());
    return Blocks().count(block) ? block : nullptr;
}

// Who has the clipboard open (one thread at a time, as on Windows), and the
// blocks GetClipboardData handed out while it is open.
struct ClipboardState {
    std::mutex lock;
    bool open = false;
    pthread_t opener{};
    bool emptied = false;  // EmptyClipboard since the open: SetClipboardData may write
    std::unordered_set<HGLOBAL> handedOut;
};

ClipboardState& State() {
    static auto* state = new ClipboardState;
    return *state;
}

bool OpenedHere() {
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.open && pthread_equal(state.opener, pthread_self());
}

HGLOBAL CopyToBlock(const void* data, size_t bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return nullptr;
    std::memcpy(GlobalLock(memory), data, bytes);
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* raw = std::malloc(offsetof(Block, bytes) + (bytes ? bytes : 1));
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* block = new (raw) Block;
    block->size = bytes;
    if (flags & GMEM_ZEROINIT) std::memset(block->bytes, 0, bytes);
    std::lock_guard<std::mutex> guard(BlocksLock());
    Blocks().insert(block);
    return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
    Block* block = Known(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    if (!Known(memory)) SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;  // no lock count is kept: the block never moves
}

SIZE_T GlobalSize(HGLOBAL memory) {
    Block* block = Known(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    auto* block = static_cast<Block*>(memory);
    {
        std::lock_guard<std::mutex> guard(BlocksLock());
        if (!Blocks().erase(block)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
    }
    std::free(block);
    return nullptr;
}

BOOL OpenClipboard(HWND) {
    // On a desktop the clipboard is the toolkit's, which lives on the UI
    // thread alone.
    if (&platform_display::ThreadBackend() != &platform_display::ProcessBackend()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.open = true;
    state.opener = pthread_self();
    state.emptied = false;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& state = State();
    std::unordered_set<HGLOBAL> handedOut;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.open || !pthread_equal(state.opener, pthread_self())) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        state.open = false;
        handedOut.swap(state.handedOut);
    }
    for (HGLOBAL memory : handedOut) GlobalFree(memory);
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!OpenedHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    platform_display::ThreadBackend().WriteClipboard(std::wstring());
    std::lock_guard<std::mutex> guard(State().lock);
    State().emptied = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
    if (format != CF_UNICODETEXT && format != CF_TEXT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        ClipboardState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.open || !pthread_equal(state.opener, pthread_self()) || !state.emptied) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
    }
    Block* block = Known(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The text ends at its NUL or at the block's end, whichever comes first.
    std::wstring text;
    if (format == CF_UNICODETEXT) {
        const auto* chars = reinterpret_cast<const wchar_t*>(block->bytes);
        const size_t room = block->size / sizeof(wchar_t);
        text.assign(chars, wcsnlen(chars, room));
    } else {
        const auto* bytes = reinterpret_cast<const char*>(block->bytes);
        text = jov::text::FromUtf8(std::string(bytes, strnlen(bytes, block->size)));
    }
    platform_display::ThreadBackend().WriteClipboard(text);
    // The clipboard owns the memory from here; it keeps the text, not the block.
    GlobalFree(memory);
    return memory;
}

HANDLE GetClipboardData(UINT format) {
    if (!OpenedHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format != CF_UNICODETEXT && format != CF_TEXT) return nullptr;
    std::wstring text;
    if (!platform_display::ThreadBackend().ReadClipboard(&text)) return nullptr;
    HGLOBAL memory = nullptr;
    if (format == CF_UNICODETEXT) {
        memory = CopyToBlock(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    } else {
        const std::string utf8 = jov::text::ToUtf8(text);
        memory = CopyToBlock(utf8.c_str(), utf8.size() + 1);
    }
    if (!memory) return nullptr;
    std::lock_guard<std::mutex> guard(State().lock);
    State().handedOut.insert(memory);
    return memory;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_UNICODETEXT && format != CF_TEXT) return FALSE;
    if (&platform_display::ThreadBackend() != &platform_display::ProcessBackend()) return FALSE;
    std::wstring text;
    return platform_display::ThreadBackend().ReadClipboard(&text) ? TRUE : FALSE;
}
