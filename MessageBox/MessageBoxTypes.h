// The kinds of message box and what a box returns, shared by every caller
// of the message-box library.
#pragma once

// The kind of a plain message box.
enum MessageBoxType {
    MBT_SUCCESS = 0,
    MBT_ERROR = 1,
    MBT_WARNING = 2,
    MBT_QUESTION = 3,
    MBT_RESTART = 4,
};

// The kind of a rich (HTML) message box: an information box with one OK button.
enum RichMessageBoxType {
    RMBT_INFORMATION = 0,
};

// What a box returns. Callers treat everything but MBR_OK as not confirmed.
enum MessageBoxResult {
    MBR_CLOSED = 0,  // closed without a choice (close button or any other way)
    MBR_OK = 1,      // the OK / confirm button ("cleanbtn" of the clear-cache window)
    MBR_CANCEL = 2,  // the cancel button
};
