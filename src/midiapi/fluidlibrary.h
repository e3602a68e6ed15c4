#pragma once

#include <QString>
#include <fluidsynth.h>

namespace kelvitan {

// Every FluidSynth function the program calls. The library is opened when the
// synth is first made, on the worker that reads the SoundFont, not when the
// program starts: it and the libraries it pulls in (sound file codecs, SDL,
// glib, readline) took about 10 ms to load before main(), which the window
// then waited for.
#define KELVITAN_FLUID_FUNCTIONS(X)                                                                \
    X(new_fluid_settings)                                                                          \
    X(delete_fluid_settings)                                                                       \
    X(fluid_settings_setint)                                                                       \
    X(fluid_settings_setnum)                                                                       \
    X(fluid_settings_setstr)                                                                       \
    X(fluid_settings_getint)                                                                       \
    X(fluid_settings_getnum)                                                                       \
    X(fluid_settings_getstr_default)                                                               \
    X(fluid_set_log_function)                                                                      \
    X(fluid_default_log_function)                                                                  \
    X(new_fluid_synth)                                                                             \
    X(delete_fluid_synth)                                                                          \
    X(fluid_synth_sfload)                                                                          \
    X(new_fluid_defsfloader)                                                                       \
    X(fluid_sfloader_set_callbacks)                                                                \
    X(fluid_synth_add_sfloader)                                                                    \
    X(fluid_synth_get_sfont_by_id)                                                                 \
    X(fluid_sfont_get_preset)                                                                      \
    X(fluid_synth_program_select)                                                                  \
    X(fluid_synth_program_change)                                                                  \
    X(fluid_synth_noteon)                                                                          \
    X(fluid_synth_noteoff)                                                                         \
    X(fluid_synth_cc)                                                                              \
    X(fluid_synth_pitch_bend)                                                                      \
    X(fluid_synth_key_pressure)                                                                    \
    X(fluid_synth_channel_pressure)                                                                \
    X(fluid_synth_all_notes_off)                                                                   \
    X(fluid_synth_all_sounds_off)                                                                  \
    X(fluid_synth_get_active_voice_count)                                                          \
    X(fluid_synth_write_float)                                                                     \
    X(new_fluid_audio_driver)                                                                      \
    X(delete_fluid_audio_driver)

struct FluidLibrary {
#define KELVITAN_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    KELVITAN_FLUID_FUNCTIONS(KELVITAN_FLUID_POINTER)
#undef KELVITAN_FLUID_POINTER
};

// Opens the library on the first call, from any thread; nullptr when it cannot
// be opened or lacks a function, and fluidLibraryError() then says why.
const FluidLibrary* fluidLibrary();
QString fluidLibraryError();

} // namespace kelvitan
