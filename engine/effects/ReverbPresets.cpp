/*
 * Holds the reverb settings and their display names in two arrays that share one index, so row n
 * of the table belongs to name n. The settings are writable and shared, so a change to a row is
 * seen by all later readers, while the names are constant. Each row is filled by position in the
 * field order of ReverbDetail, so reordering that struct would silently change the meaning of the
 * numbers. Reflection and reverb levels are relative to the room level: in the last row, 250 on
 * top of -2350 gives -2100 mB, or -21 dB.
 */
#include "ReverbPresets.h"

// Rows 1..23 are the standard I3DL2 environments; row 0 the I3DL2 listener defaults (no
// room); row 24 the karaoke room the vocal chain starts from.
ReverbDetail GReverbParam[kReverbPresetCount] = {
    {-10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f}, // Default
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},     // Generic
    {-1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},    // Paddedcell
    {-1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},      // Room
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},     // Bathroom
    {-1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},  // Livingroom
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},       // Stoneroom
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},     // Auditorium
    {-1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},      // Concerthall
    {-1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},        // Cave
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},      // Arena
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},    // Hanger
    {-1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},  // Carpetedhallway
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},     // Hallway
    {-1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},     // Stonecorridor
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},      // Alley
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},    // Forest
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},    // City
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},   // Mountains
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},   // Quarry
    {-1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},   // Plain
    {-1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},      // Parkinglot
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},        // Sewerpipe
    {-1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},    // Underwater
    {-2350, -300, 0.0f, 1.80f, 0.60f, 250, 0.050f, 500, 0.050f, 100.0f, 100.0f, 6000.0f},       // KTV
};

namespace {
// The order must follow the table rows, as nothing but position links the two; index 4 is
// "Bathroom" in both. A new preset needs a row, a name here and a larger kReverbPresetCount. With
// too few names the remaining pointers would be null, whereas too many would not compile.
const char* const kPresetNames[kReverbPresetCount] = {
    "Default",    "Generic", "Paddedcell", "Room",      "Bathroom",        "Livingroom", "Stoneroom",
    "Auditorium", "Concerthall", "Cave",   "Arena",     "Hanger",          "Carpetedhallway", "Hallway",
    "Stonecorridor", "Alley", "Forest",    "City",      "Mountains",       "Quarry",     "Plain",
    "Parkinglot", "Sewerpipe", "Underwater", "KTV"};
} // namespace

const char* GetReverbPresetName(int index) {
    // Both ends are checked because index is signed: -1 and 25 give an empty string, 24 gives
    // "KTV". The result is never null and points to a string literal, so callers can keep it but
    // must not free it.
    if (index < 0 || index >= kReverbPresetCount) return "";
    return kPresetNames[index];
}
