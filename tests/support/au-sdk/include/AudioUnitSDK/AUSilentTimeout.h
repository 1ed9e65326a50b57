// Our stand-in for the SDK's silence propagation: output stays marked silent after silent input
// only once a timeout (the unit's latency and tail) has passed.
#pragma once

#include <AudioUnitSDK/AUConfig.h>

#include <algorithm>

namespace ausdk {

class AUSilentTimeout {
  public:
    void Process(UInt32 inFramesToProcess, UInt32 inTimeoutLimit, bool& ioSilence) {
        if (ioSilence) {
            if (mResetTimer) {
                mTimeoutCounter = inTimeoutLimit;
                mResetTimer = false;
            }
            if (mTimeoutCounter > 0) {
                mTimeoutCounter -= std::min(inFramesToProcess, mTimeoutCounter);
                ioSilence = false;
            }
        } else {
            mResetTimer = true; // restart the count at the next silent block
        }
    }
    void Reset() { mResetTimer = true; }

  private:
    UInt32 mTimeoutCounter{0};
    bool mResetTimer{false};
};

} // namespace ausdk
