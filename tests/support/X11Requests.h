#pragma once
// What the clients of an X server ask of it, seen through the server's RECORD
// extension: for tests that a program leaves the server alone while idle.
#include <map>
#include <memory>
#include <string>

struct _XDisplay;

namespace x11h {

// Records the core requests of one kind, by major opcode (38 is QueryPointer),
// that any client of the server sends, from construction until Stop. Throws
// std::runtime_error when the server has no RECORD extension.
class RequestRecorder {
public:
    RequestRecorder(const std::string& display, int majorOpcode);
    // Requests of every kind whose major opcode lies in [first, last]: 1 to
    // 255 is every request, the extensions' included.
    RequestRecorder(const std::string& display, int firstOpcode, int lastOpcode);
    ~RequestRecorder();
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    // Ends the recording once what was recorded until then has arrived.
    void Stop();
    // The requests seen so far (all of them once stopped), by client, each
    // client named by the base of its resource ids.
    const std::map<unsigned long, long>& ByClient();
    long Total();
    // "0x400000: 12, 0x600000: 3", for a failure's message.
    std::string Describe();

    struct Tally;

private:
    _XDisplay* control_ = nullptr;
    _XDisplay* data_ = nullptr;  // the connection the recorded requests arrive on
    unsigned long context_ = 0;
    std::unique_ptr<Tally> tally_;
};

}  // namespace x11h
