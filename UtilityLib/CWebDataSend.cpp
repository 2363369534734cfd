#include "CWebDataSend.h"

#include <array>
#include <cstdint>

namespace {

using Record = std::array<unsigned char, CWebDataSend::kRecordSize>;

void PutUnit(Record& record, size_t at, uint16_t unit) {
    record[at] = static_cast<unsigned char>(unit & 0xFF);
    record[at + 1] = static_cast<unsigned char>(unit >> 8);
}

// Writes `text` as UTF-16LE into the field, cut so that the terminator
// always fits: the source copied without a bound and ran into the next
// field (or past the record) with a long address or page text.
void PutText(Record& record, size_t offset, size_t size, const wchar_t* text) {
    size_t room = size / 2 - 1;  // UTF-16 units before the terminator
    size_t used = 0;
    for (const wchar_t* p = text; p && *p; ++p) {
        auto c = static_cast<uint32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // not a character
        if (c >= 0x10000) {
            if (used + 2 > room) break;  // a pair is never split
            c -= 0x10000;
            PutUnit(record, offset + 2 * used++, static_cast<uint16_t>(0xD800 + (c >> 10)));
            PutUnit(record, offset + 2 * used++, static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            if (used + 1 > room) break;
            PutUnit(record, offset + 2 * used++, static_cast<uint16_t>(c));
        }
    }
    // The terminator and the rest of the field are zero already.
}

void PutUint32(Record& record, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void CWebDataSend::SendCopyData(HWND hwnd, ULONG_PTR code, DWORD size, const void* data) {
    COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
    SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

void CWebDataSend::SendUrlRequest(HWND hwnd, const wchar_t* url, const wchar_t* id, const wchar_t* browserType) {
    Record record{};
    PutText(record, kUrlOffset, kUrlSize, url);
    PutText(record, kIdOffset, kIdSize, id);
    PutText(record, kBrowserTypeOffset, kBrowserTypeSize, browserType);
    SendCopyData(hwnd, kUrlRequest, kRecordSize, record.data());
}

void CWebDataSend::SendWebData(HWND hwnd, HWND window, const wchar_t* url, const wchar_t* pageType,
                               const wchar_t* id, const wchar_t* browserType) {
    Record record{};
    PutUint32(record, kProcessIdOffset, GetCurrentProcessId());
    // The field is 32 bits wide; window handles of this platform fit in it.
    PutUint32(record, kWindowOffset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
    PutText(record, kUrlOffset, kUrlSize, url);
    PutText(record, kPageTypeOffset, kPageTypeSize, pageType);
    PutText(record, kIdOffset, kIdSize, id);
    PutText(record, kBrowserTypeOffset, kBrowserTypeSize, browserType);
    SendCopyData(hwnd, kWebData, kRecordSize, record.data());
}

void CWebDataSend::SendSystemUrl(HWND hwnd, const wchar_t* url) {
    Record record{};
    PutText(record, kUrlOffset, kUrlSize, url);
    SendCopyData(hwnd, kSystemUrl, kRecordSize, record.data());
}

void CWebDataSend::SendWebTitle(HWND hwnd, const wchar_t* title, const wchar_t* id) {
    Record record{};
    PutText(record, kTitleOffset, kTitleSize, title);
    PutText(record, kIdOffset, kIdSize, id);
    SendCopyData(hwnd, kWebTitle, kRecordSize, record.data());
}

void CWebDataSend::SendUrlChanage(HWND hwnd, const wchar_t* url, const wchar_t* id) {
    Record record{};
    PutText(record, kUrlOffset, kUrlSize, url);
    PutText(record, kIdOffset, kIdSize, id);
    SendCopyData(hwnd, kUrlChange, kRecordSize, record.data());
}

void CWebDataSend::SendUrlToWeb(HWND hwnd, const wchar_t* url, const wchar_t* browserType) {
    Record record{};
    PutText(record, kUrlOffset, kUrlSize, url);
    PutText(record, kBrowserTypeOffset, kBrowserTypeSize, browserType);
    SendCopyData(hwnd, kUrlToWeb, kRecordSize, record.data());
}

void CWebDataSend::SendAcheWebUrl(HWND hwnd, const wchar_t* url, const wchar_t* data, const wchar_t* pageType,
                                  const wchar_t* id, const wchar_t* browserType) {
    Record record{};
    PutText(record, kUrlOffset, kUrlSize, url);
    PutText(record, kDataOffset, kDataSize, data);
    PutText(record, kPageTypeOffset, kPageTypeSize, pageType);
    PutText(record, kIdOffset, kIdSize, id);
    PutText(record, kBrowserTypeOffset, kBrowserTypeSize, browserType);
    SendCopyData(hwnd, kAcheWebUrl, kRecordSize, record.data());
}

void CWebDataSend::SendSmallNumber(HWND, const wchar_t*) {}
