// Base of every web-API request: a heap object whose Run does one request on
// a thread of its own, through the object's HTTP client, and reports the
// result itself (window message, facade, log). Create it with new, fill it,
// call Start once and never touch the pointer again: the object deletes
// itself when the request is over.
//
// Start(false): the caller waits for the request up to m_dwTimeOut (5000 ms
// unless set before Start). Start(true): a second thread does the waiting
// and Start returns at once; when the request overruns, that thread calls
// TimeoutExit first.
//
// Threads are never killed. An overrunning request is cancelled: the HTTP
// client's transfer is aborted at once (its call throws
// Ryeol::httpclientexception with HTTPCLIENT_ERROR_CANCELLED) and
// IsStopRequested() turns true for a Run that waits on something else. The
// object is deleted only after Run has returned. A caller of Start(false)
// gets control back right after the time-out; normally Run has unwound and
// the object is gone by then, otherwise it is deleted as soon as Run returns.
#pragma once

#include <atomic>

#include "CommExport.h"
#include "RyeolHttpClient.h"
#include "windows.h"

class COMM_API CHttpThreadBase {
    // Counts the started request objects that still exist. Declared first,
    // so it is destroyed last: an object counts until everything of it is
    // gone. An object counts from its Start (if a thread could be made).
    struct LiveCount {
        ~LiveCount();
        void Arm();
        void Disarm();
        bool armed = false;
    };
    LiveCount m_liveCount;

public:
    CHttpThreadBase();
    virtual ~CHttpThreadBase();
    CHttpThreadBase(const CHttpThreadBase&) = delete;
    CHttpThreadBase& operator=(const CHttpThreadBase&) = delete;

    // Runs the request (see above). When a thread cannot be created the
    // request does not run and the object stays.
    void Start(bool async);

    // Waits until every request object of the process has deleted itself,
    // at most `timeoutMs`; true when none is left. For the end of the
    // process: a request still running while the process exits would race
    // the libraries' own clean-up.
    static bool WaitForAllRequests(DWORD timeoutMs);

protected:
    // True once the request has been cut off after its time-out.
    bool IsStopRequested() const { return m_stopRequested.load(); }

    // The client through which Run builds and sends its request.
    Ryeol::CHttpClientT<Ryeol::CHttpToolW, Ryeol::CHttpEncoderW> m_HttpClient;
    // The response Run obtained; owned by the object once stored here (Run
    // may delete and null it itself; the base deletes what is left).
    Ryeol::CHttpResponseT<Ryeol::CHttpToolW>* m_pHttpResponse = nullptr;
    // The thread that executes Run.
    HANDLE m_hThread = nullptr;
    // How long the waiting side waits for Run, in milliseconds.
    DWORD m_dwTimeOut = 5000;

private:
    // The request itself, on the request thread.
    virtual void Run() = 0;
    // On the waiting thread of Start(true), when Run overran its time-out,
    // before the request is cancelled.
    virtual void TimeoutExit() {}

    // Releases the response, cancels the client and deletes the object.
    void Close();
    // Cuts off an overrunning request: stop flag and cancelled transfer.
    void StopRequest();
    static DWORD WINAPI StartThread(LPVOID param);
    static DWORD WINAPI HttpSendProc(LPVOID param);
    static DWORD WINAPI ReapThread(LPVOID param);

    std::atomic<bool> m_stopRequested{false};
};
