#include "fluidlibrary.h"

#include <dlfcn.h>

namespace kelvitan {

namespace {

struct Loaded {
    FluidLibrary functions;
    bool ok = false;
    QString error;
};

Loaded load() {
    Loaded l;
    void* handle = nullptr;
    // The library the program was built against first; the plain name covers a
    // system that installs it under another version number.
    for (const char* name : {KELVITAN_FLUIDSYNTH_SONAME, "libfluidsynth.so"}) {
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        if (l.error.isEmpty())
            l.error = QString::fromLocal8Bit(dlerror());
    }
    // Never closed: the synth's threads and its log hook may outlive any owner.
    if (!handle)
        return l;
#define KELVITAN_FLUID_RESOLVE(name)                                                               \
    l.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                  \
    if (!l.functions.name) {                                                                       \
        l.error = QStringLiteral("FluidSynth に %1 がありません").arg(QLatin1String(#name));       \
        return l;                                                                                  \
    }
    KELVITAN_FLUID_FUNCTIONS(KELVITAN_FLUID_RESOLVE)
#undef KELVITAN_FLUID_RESOLVE
    l.ok = true;
    l.error.clear();
    return l;
}

const Loaded& loaded() {
    static const Loaded l = load();
    return l;
}

} // namespace

const FluidLibrary* fluidLibrary() {
    return loaded().ok ? &loaded().functions : nullptr;
}

QString fluidLibraryError() {
    return loaded().error;
}

} // namespace kelvitan
