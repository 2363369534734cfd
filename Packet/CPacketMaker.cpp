/*
 * Builds the packet for one user operation: it collects the IE version and the local time, then
 * writes them with the caller's values into the head and body. Wide texts pass through Ansi first,
 * because packet members are narrow.
 */
#include "CPacketMaker.h"

#include "CCharacterConversion.h"
#include "CSystemOperate.h"

#include <fmt/chrono.h>

#include <cwchar>
#include <ctime>
#include <string>

namespace {

std::string Ansi(const wchar_t* text) {
    std::string out;
    // A null text is converted as an empty one, so its member is still added to the packet.
    CCharacterConversion::UnicodeToAnsi(text ? text : L"", out);
    return out;
}

}  // namespace

CPacketMaker::CPacketMaker() = default;
CPacketMaker::~CPacketMaker() = default;

bool CPacketMaker::MakeUserLogPacket(CPacket& packet, const wchar_t* uid, const wchar_t* userid, const wchar_t* ip,
                                     const wchar_t* logintime, const wchar_t* version, int operatetype,
                                     int operatenum, bool operateresult, const wchar_t* describe) {
    wchar_t ieVersion[64] = {};
    if (!CSystemOperate::GetIeVersion(ieVersion)) ieVersion[0] = L'\0';

    const std::tm now = fmt::localtime(std::time(nullptr));
    wchar_t operateTime[1024] = {};
    // tm_mon counts from 0, so 2 is written as 3; no field is padded, so 09:07:02 comes out as
    // 9:7:2.
    std::swprintf(operateTime, 1024, L"%u/%u/%u %d:%d:%d", static_cast<unsigned>(now.tm_year + 1900),
                  static_cast<unsigned>(now.tm_mon + 1), static_cast<unsigned>(now.tm_mday), now.tm_hour, now.tm_min,
                  now.tm_sec);

    packet.AddHeaderKey("category", "zorored_oss");
    // The order of these calls does not show in the packet text, since a JSON object sorts its
    // members by name.
    packet.AddBodyKey("uid", Ansi(uid));
    packet.AddBodyKey("userid", Ansi(userid));
    packet.AddBodyKey("ip", Ansi(ip));
    packet.AddBodyKey("logintime", Ansi(logintime));
    packet.AddBodyKey("version", Ansi(version));
    packet.AddBodyKey("operatetype", operatetype);
    packet.AddBodyKey("operatenum", operatenum);
    packet.AddBodyKey("operateresult", operateresult);
    packet.AddBodyKey("operatetime", Ansi(operateTime));
    packet.AddBodyKey("IEVersion", Ansi(ieVersion));
    packet.AddBodyKey("describe", Ansi(describe));
    return true;
}
