/*
 * Unpacks a zip archive through bit7z, optionally posting progress to a window and watching a
 * cancel flag. Both UnZipFile overloads run the same Extract, the shorter one with neither window
 * nor flag. Errors that bit7z throws end here as result 0.
 */
#include "CVYLZip.h"

#include "CCharacterConversion.h"
#include "FileOps.h"
#include "bit7z/bit7z.h"

namespace {

int Extract(HWND window, const wchar_t* archive, const wchar_t* destination, const std::atomic<bool>* cancel) {
    if (archive == nullptr || destination == nullptr || !FileOps::FileExist(archive)) return 0;
    try {
        bit7z::Bit7zLibrary library;
        bit7z::BitArchiveReader reader(library, CCharacterConversion::GetUtf8FromeUnicode(archive),
                                       bit7z::BitFormat::Zip);
        const uint32_t count = reader.itemsCount();
        // Posted ahead of the empty test, so an archive without entries still announces a range of
        // 0 and then succeeds.
        if (window) PostMessageW(window, WM_INSTALL_RANGE, count, 0);
        if (count == 0) return 1;
        reader.setOverwriteMode(bit7z::OverwriteMode::Overwrite);
        uint32_t handled = 0;
        reader.setFileCallback([&](const std::string&) {
            // One entry reported as its successor starts; the last after the end.
            if (handled > 0 && window) PostMessageW(window, WM_INSTALL_PROGRESS, handled, 0);
            ++handled;
        });
        // Returning false tells bit7z to abort the extraction.
        reader.setProgressCallback([cancel](uint64_t) { return cancel == nullptr || !cancel->load(); });
        reader.extractTo(CCharacterConversion::GetUtf8FromeUnicode(destination));
        if (cancel && cancel->load()) return 0;
        // Every entry counted, also those the kit reported in a batch.
        for (uint32_t i = handled == 0 ? 1 : handled; i <= count && window; ++i) {
            PostMessageW(window, WM_INSTALL_PROGRESS, i, 0);
        }
        return 1;
    } catch (const bit7z::BitException&) {
        return 0;
    }
}

}  // namespace

int CVYLZip::UnZipFile(HWND window, const wchar_t* archive, const wchar_t* destination,
                       const std::atomic<bool>* cancel) {
    return Extract(window, archive, destination, cancel);
}

int CVYLZip::UnZipFile(const wchar_t* archive, const wchar_t* destination) {
    return Extract(nullptr, archive, destination, nullptr);
}
