#pragma once
// A pseudo-terminal pair whose slave is published as a symlink, so that the hub
// opens it like a serial device. The symlink is removed again on destruction.
#include <string>

namespace trxsim {

class PseudoTerminal {
public:
    // Throws Exception when the pair cannot be made or the path is taken by
    // something other than a symlink (a stale symlink is replaced).
    explicit PseudoTerminal(const std::string& linkPath);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Hands the master side to its new owner, which closes it.
    int TakeMaster();
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& LinkPath() const { return linkPath_; }

private:
    int master_ = -1;
    // Kept open so that the master never reads end-of-file while no hub is attached,
    // and so that the raw line settings stay.
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
    bool linked_ = false;
};

}  // namespace trxsim
