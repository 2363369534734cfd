// The feedback window: a text (up to 400 characters), a contact address and
// up to three pictures for the operator. Each picture is uploaded as soon as
// it is chosen (CHttpUploadThread); "submit" sends the text with the
// pictures' addresses (CAttitudeBackThread).
//
// While an upload or the submit runs, the upload and submit buttons (and the
// pictures' remove buttons during an upload) are disabled. Every end gives
// them back: a failed or timed-out upload takes its picture out again
// (the count lowered) and says so in a box, a refused or failed submit says
// so in a box and leaves the window open for another try. A file larger
// than 2 MiB, or one that cannot be read, is refused before any upload.
#pragma once

#include "UIlib.h"
#include "windows.h"

#include <string>

class CFacadeBase;

namespace Browser {

class CAttitudeBackWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CAttitudeBackWindow";
    static constexpr const wchar_t* kSkinFile = L"SkinXml/GamesMainWindow/AttitudeBackWindow.xml";
    static constexpr int kMaxPictures = 3;
    static constexpr int kMaxTextLength = 400;
    static constexpr const wchar_t* kUploadSuccessImage = L"Resource/GamesMainWindow/uploadsuccess.png";
    static constexpr const wchar_t* kUploadFailImage = L"Resource/GamesMainWindow/uploadfail.png";
    // The picture slots, their images and remove buttons, in slot order.
    static constexpr const wchar_t* kSlots[kMaxPictures] = {L"pictureone", L"picturetwo", L"picturethree"};
    static constexpr const wchar_t* kImages[kMaxPictures] = {L"imageone", L"imagetwo", L"imagethree"};
    static constexpr const wchar_t* kRemoveButtons[kMaxPictures] = {L"pictureonebtn", L"picturetwobtn",
                                                                    L"picturethreebtn"};

    explicit CAttitudeBackWindow(CFacadeBase* host);

    // Opens the window over `owner` (modeless, centred); it deletes itself
    // when closed. When one is open already, that one is brought forward.
    static HWND Open(CFacadeBase* host, HWND owner);

    // For tests: how long an upload or the submit may take (ms).
    void SetUploadTimeoutMs(DWORD ms) { m_uploadTimeoutMs = ms; }
    void SetSubmitTimeoutMs(DWORD ms) { m_submitTimeoutMs = ms; }
    int GetPictureCount() const { return m_pictureCount; }

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return kSkinFile; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void ChoosePicture();
    void StartUpload(const std::wstring& path);
    void OnUploaded();
    void OnUploadFailed();
    void RemovePicture(int index);
    void Submit();
    void OnAccepted();
    void OnRefused(const std::wstring& message);

    // The upload button's text, with "..." while an upload runs.
    void ShowUploading(bool uploading);
    // Gives the buttons back after an upload or a submit.
    void FreeButtons();
    void SetEnabled(const wchar_t* name, bool enabled);
    void SetRemoveButtonsEnabled(bool enabled);
    std::wstring ControlText(const wchar_t* name);
    bool IsPlaceholder(const wchar_t* name, const wchar_t* textId);
    int ShowBox(int type, const wchar_t* titleId, const std::wstring& text);
    void Report(bool success, const wchar_t* textId);

    CFacadeBase* m_pHost;
    int m_pictureCount = 0;
    bool m_uploading = false;
    bool m_submitting = false;
    DWORD m_uploadTimeoutMs;
    DWORD m_submitTimeoutMs = 5000;
};

}  // namespace Browser
