#include "platform/polled_pads.hpp"

#include "platform/backend.hpp"

namespace platform {

void PolledPads::read(int pad, const PadReading& now) {
    if (pad >= 0 && pad < pad::kMostPads) read_[std::size_t(pad)] = now.connected ? now : PadReading{};
}

bool PolledPads::news() const { return read_ != told_; }

void PolledPads::tell() {
    for (std::size_t i = 0; i < read_.size(); ++i) {
        const PadReading was = told_[i], now = read_[i];
        told_[i] = now;
        const int pad = int(i);
        if (was.connected && !now.connected) {
            events::pad_removed(pad);
            continue;
        }
        if (!now.connected) continue;
        for (int b = 0; b < pad::kButtons; ++b) {
            const pad::Button button = pad::Button(b);
            if (was.held(button) != now.held(button)) events::pad_button(pad, button, now.held(button));
        }
        for (int k = 0; k < pad::kSticks; ++k) {
            const double* at = now.sticks[k];
            if (at[0] != was.sticks[k][0] || at[1] != was.sticks[k][1])
                events::pad_stick(pad, pad::Stick(k), at[0], at[1]);
        }
    }
}

}  // namespace platform
