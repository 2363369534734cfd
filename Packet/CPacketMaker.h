// Builds the packets the client sends on the log channel.
#pragma once

#include "PacketExport.h"

#include "CPacket.h"

class PACKET_API CPacketMaker {
public:
    CPacketMaker();
    ~CPacketMaker();

    // A user-operation packet: head {"category": "zorored_oss"}; body "uid",
    // "userid", "ip", "logintime", "version" (texts in the ANSI code page),
    // "operatetype", "operatenum" (integers), "operateresult" (true/false),
    // "operatetime" (local time "Y/M/D h:m:s" without leading zeros),
    // "IEVersion" (empty when unknown) and "describe". A null text counts as
    // empty. Always true.
    static bool MakeUserLogPacket(CPacket& packet, const wchar_t* uid, const wchar_t* userid, const wchar_t* ip,
                                  const wchar_t* logintime, const wchar_t* version, int operatetype, int operatenum,
                                  bool operateresult, const wchar_t* describe);
};
