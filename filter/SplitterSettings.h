#pragma once
// The settings of one filter object: those set through its IMKVSettings,
// and the settings in force for the next file, in which each one not set
// there is the registry's (Windows), else the default.

#include "RegistrySettings.h"
#include "TrackPreferences.h"

class SplitterSettings {
public:
    // What IMKVSettings set; unset members are left to the store.
    PartialSettings Explicit;

    // Reads the store for what Explicit leaves unset.
    TrackPreferences InForce() const;
};
