#pragma once
// What the media player raises besides EMCIDeviceError itself.

#include "Exceptions.h"

// Open could not tell whether the file plays: the audio output did not
// answer in time (a busy machine, a sound server that hangs).
class EMediaOutputTimeout : public EMCIDeviceError {
public:
    using EMCIDeviceError::EMCIDeviceError;
};
