/*
 * Checks the modem when the hub starts and again when its port comes back. A link table that
 * synchronises completely and holds no records is taken as a factory reset. In that case the reset
 * script runs, a responder link is written back to the modem, the modem is sent RingRing and the
 * system reboots. Run then runs the start-up script. RunAfterReconnect first repeats the modem's
 * Startup command and does not run the start-up script.
 */
#include "dwserver/network/TrxStartupCheck.h"

#include <iostream>

#include <boost/format.hpp>

#include "common/CommandRunner.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/network/IZevraDevice.h"

namespace Zevra {

void TrxStartupCheck::Run()
{
    if (FactoryReset())
        RestoreAfterReset();
    else
        Log::Write("The TRX has not been factory reset, proceed normally");
    // Only this script's exit status is checked; a non-zero status is logged and Run still returns
    // normally.
    const int status = Utilities::SystemCommandStatus(Command::Shell("./initdw.sh"));
    if (status != 0)
        Log::Write(Log::Error, (boost::format("ERROR: Failed to execute initdw.sh, exited with code %d.") % status).str());
}

void TrxStartupCheck::RunAfterReconnect()
{
    Log::Write("The TRX is back, checking it again");
    try {
        // What connecting ran: the modem's configuration may have gone with its power.
        modem_.RunCommand("Startup", ZevraPropertyList());
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: The TRX start-up command failed: " + e.Message());
    }
    if (FactoryReset())
        RestoreAfterReset();
    else
        Log::Write("The TRX has not been factory reset, proceed normally");
}

bool TrxStartupCheck::FactoryReset()
{
    std::cout << "Synchronize" << std::endl;
    try {
        modem_.Synchronize();
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: The TRX link table could not be read: " + e.Message());
    }
    // A failed Synchronize is logged and swallowed, and the table then does not count as
    // synchronised, so a failed read never looks like a reset.
    return modem_.Links().Synchronized() && modem_.Links().Count() == 0;
}

void TrxStartupCheck::RestoreAfterReset()
{
    Log::Write("The TRX has been factory reset, notify listeners and perform KITserver duties");
    Utilities::SystemCommandStatus(Command::Shell("sh /home/ubuntu/dwserver/trxreset.sh"));
    // This only edits the hub's copy of the modem's table; the Synchronize below is what writes it
    // to the modem.
    modem_.Links().SetResponderLink(0x0000FF, 1, 0, 0, 0);
    Log::Write("Re-Sync");
    try {
        modem_.Synchronize();
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: The TRX link table could not be written: " + e.Message());
    }
    Log::Write("Rebooting");
    try {
        // Only errors raised before the command is sent count; a modem that stays
        // silent still reboots.
        modem_.RunCommand("RingRing", ZevraPropertyList());
    } catch (const Exception&) {
        Log::Write("Error executing RingRing");
    }
    Utilities::SystemCommandStatus(Command::Shell("sudo reboot"));
}

}
