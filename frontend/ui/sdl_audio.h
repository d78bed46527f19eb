// The SDL2 audio device behind the sound output.
#pragma once

#include "machine/sound_output.h"

/// The SDL audio output; null when SDL's audio cannot start (no driver at all).
AudioBackend* CreateSdlAudioBackend();
