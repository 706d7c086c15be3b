#pragma once
// The enumerations of the protocol engine and the names the definition file and the
// settings file use for them.
#include "dwserver/host/EnumConverter.h"

namespace Zevra {

// What a receive template recognises: a message the modem produced, or the modem's
// echo of a message the hub sent.
enum class ZevraReceiveResponseType { Message = 0, Echo = 1 };

// Where a receive template applies: to unsolicited messages as well, or only to the
// replies of the command that is running.
enum class ZevraReceiveContext { Global = 0, Command = 1 };

// The phase of a command step in which a message property is computed.
enum class ZevraMessagePropertyContext { Default = 0, Send = 1, Ack = 2, Receive = 3 };

enum class ZevraDeviceLinkType { Empty = 0, Controller = 1, Responder = 2 };

inline const EnumConverter<ZevraReceiveResponseType> ZevraReceiveResponseTypeEnumConverter{"Message", "Echo"};
inline const EnumConverter<ZevraReceiveContext> ZevraReceiveContextEnumConverter{"Global", "Command"};
inline const EnumConverter<ZevraMessagePropertyContext> ZevraMessagePropertyContextEnumConverter{"Default", "Send", "Ack",
                                                                                                   "Receive"};
inline const EnumConverter<ZevraDeviceLinkType> ZevraDeviceLinkTypeEnumConverter{"Empty", "Controller", "Responder"};

}
