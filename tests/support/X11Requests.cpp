#include "tests/support/X11Requests.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace x11h {

struct RequestRecorder::Tally {
    std::map<unsigned long, long> byClient;
    bool started = false;
    bool ended = false;
    bool stopped = false;
};

namespace {

void Intercept(XPointer tally, XRecordInterceptData* data)
{
    auto& t = *reinterpret_cast<RequestRecorder::Tally*>(tally);
    if (data->category == XRecordStartOfData) t.started = true;
    if (data->category == XRecordFromClient) ++t.byClient[data->id_base];
    if (data->category == XRecordEndOfData) t.ended = true;
    XRecordFreeData(data);
}

// Hands what arrives on the data connection to Intercept until flag is set;
// false when it was not within 5 s.
bool Await(::Display* data, const bool& flag)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        XRecordProcessReplies(data);
        if (flag) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{ConnectionNumber(data), POLLIN, 0};
        poll(&p, 1, 50);
    }
}

}  // namespace

RequestRecorder::RequestRecorder(const std::string& display, int majorOpcode)
    : RequestRecorder(display, majorOpcode, majorOpcode)
{}

RequestRecorder::RequestRecorder(const std::string& display, int firstOpcode, int lastOpcode)
    : tally_(std::make_unique<Tally>())
{
    // The context is made and ended on one connection; the other waits for
    // what the server records, which is all it does from then on.
    control_ = XOpenDisplay(display.c_str());
    data_ = XOpenDisplay(display.c_str());
    int major = 0, minor = 0;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) {
        if (control_) XCloseDisplay(control_);
        if (data_) XCloseDisplay(data_);
        throw std::runtime_error("no RECORD extension on the X server " + display);
    }
    XRecordRange* range = XRecordAllocRange();
    // The core's opcodes end at 127; an extension's major opcode lies above,
    // and its requests are recorded as an extension's, whatever their minor.
    constexpr int LastCore = 127;
    if (firstOpcode <= LastCore) {
        range->core_requests.first = static_cast<unsigned char>(firstOpcode);
        range->core_requests.last = static_cast<unsigned char>(std::min(lastOpcode, LastCore));
    }
    if (lastOpcode > LastCore) {
        range->ext_requests.ext_major.first = static_cast<unsigned char>(std::max(firstOpcode, LastCore + 1));
        range->ext_requests.ext_major.last = static_cast<unsigned char>(lastOpcode);
        range->ext_requests.ext_minor.first = 0;
        range->ext_requests.ext_minor.last = 0xFFFF;
    }
    XRecordClientSpec clients = XRecordAllClients;  // those connected and those to come
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    XRecordEnableContextAsync(data_, context_, Intercept, reinterpret_cast<XPointer>(tally_.get()));
    // The first reply says that the recording has begun.
    if (!Await(data_, tally_->started)) std::fprintf(stderr, "the RECORD data did not start within 5 s\n");
}

RequestRecorder::~RequestRecorder()
{
    Stop();
    XRecordFreeContext(control_, context_);
    XCloseDisplay(data_);
    XCloseDisplay(control_);
}

void RequestRecorder::Stop()
{
    if (tally_->stopped) return;
    tally_->stopped = true;
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    // What was recorded up to then arrives before the end of the data.
    if (!Await(data_, tally_->ended)) std::fprintf(stderr, "the RECORD data did not end within 5 s\n");
}

const std::map<unsigned long, long>& RequestRecorder::ByClient()
{
    if (!tally_->stopped) XRecordProcessReplies(data_);
    return tally_->byClient;
}

long RequestRecorder::Total()
{
    long n = 0;
    for (const auto& [client, count] : ByClient())
        n += count;
    return n;
}

std::string RequestRecorder::Describe()
{
    std::string s;
    for (const auto& [client, count] : ByClient()) {
        char line[48];
        std::snprintf(line, sizeof line, "%s0x%lx: %ld", s.empty() ? "" : ", ", client, count);
        s += line;
    }
    return s.empty() ? "none" : s;
}

}  // namespace x11h
