#pragma once
// Every wait and time-out of the modem link in one value: the hub runs with these
// defaults; tests run the same paths in milliseconds.

namespace Zevra {

struct LinkTimings {
    int openTimeout = 1000;          // ms the modem has to answer at open
    int messageRetryCount = 10;      // writes again of a message the modem did not confirm
    int messageRetryTime = 240;      // ms before writing again; plus 10 per attempt made
    int messageParseRetryTime = 3;   // ms of quiet after which bytes that start no known frame go
    int frameRestWindow = 100;       // ms of quiet the rest of a frame with a known message id is awaited
    int echoWindow = 1000;           // ms the modem has to start its echo
    int messageParseWindow = 10000;  // ms a message may take to arrive
    int messageTimeout = 10000;      // ms a command's message may wait for its replies
    int commandRetryCount = 1;       // restarts of a timed-out command
    int reopenDelay = 1000;          // ms after a lost port before it is opened again; doubles per failed try
    int reopenDelayMax = 30000;      // ms the wait between tries grows to at most
};

}
