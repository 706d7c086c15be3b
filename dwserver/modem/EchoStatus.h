#pragma once

namespace Zevra {

// How the modem ended the echo of a message: its status byte, or Invalid for an
// incomplete echo or an unknown byte.
enum class EchoStatus { Invalid = 0x00, Ack = 0x06, Nak = 0x15 };

}
