#pragma once
// The far end of a pseudo-terminal, playing a modem that returns each byte it gets,
// returns a wrong byte, or stays silent. Its thread waits in bounded slices and ends
// when the peer is destroyed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

class PtyPeer {
public:
    enum class Mode { Echo, WrongSecondByte, Silent };

    explicit PtyPeer(Mode mode);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The path the hub opens.
    const std::string& Path() const { return path_; }
    // Bytes as if the modem sent them on its own.
    void Send(const std::vector<unsigned char>& bytes);
    // Closes the master side: the hub's end sees the line hang up.
    void HangUp();
    std::vector<unsigned char> Received() const;

private:
    void Run();

    Mode mode_;
    int master_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    bool hungUp_ = false;  // set and read by the test's thread only
    mutable std::mutex mutex_;
    std::vector<unsigned char> received_;  // guarded by mutex_
    std::thread thread_;
};

}
