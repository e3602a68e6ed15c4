#include "presetloader.h"

#include "fluidlibrary.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelvitan {

namespace {

bool readFully(int fd, std::uint64_t offset, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// FluidSynth's file callbacks carry no context of their own: the cut being
// loaded is the loading thread's, for the length of its sfload call. Every
// other open, a cut SoundFont's sample reads among them, gets the file as it
// stands, which holds the same samples at the same places.
struct PendingCut {
    const QByteArray& path;
    std::shared_ptr<const CutFile> cut;
};
thread_local const PendingCut* tPending = nullptr;

struct Handle {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::shared_ptr<const CutFile> cut; // null: the file as it stands
};

void* openFile(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto* h = new Handle{fd, static_cast<std::uint64_t>(st.st_size), 0, nullptr};
    if (tPending && tPending->path == name) {
        h->cut = tPending->cut;
        h->size = h->cut->size();
    }
    return h;
}

int readFile(void* buf, fluid_long_long_t count, void* handle) {
    auto* h = static_cast<Handle*>(handle);
    if (count < 0 || h->position > h->size || std::uint64_t(count) > h->size - h->position)
        return FLUID_FAILED;
    const auto n = static_cast<std::size_t>(count);
    const int fd = h->fd;
    const bool ok = h->cut ? SoundFontCut::readCut(
                                 *h->cut,
                                 [fd](std::uint64_t at, char* into, std::size_t size) {
                                     return readFully(fd, at, into, size);
                                 },
                                 h->position, static_cast<char*>(buf), n)
                           : readFully(fd, h->position, static_cast<char*>(buf), n);
    if (!ok)
        return FLUID_FAILED;
    h->position += n;
    return FLUID_OK;
}

int seekFile(void* handle, fluid_long_long_t offset, int origin) {
    auto* h = static_cast<Handle*>(handle);
    const auto base = static_cast<fluid_long_long_t>(origin == SEEK_SET   ? 0
                                                     : origin == SEEK_CUR ? h->position
                                                                          : h->size);
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return FLUID_FAILED;
    const fluid_long_long_t to = base + offset;
    if (to < 0 || std::uint64_t(to) > h->size)
        return FLUID_FAILED;
    h->position = static_cast<std::uint64_t>(to);
    return FLUID_OK;
}

fluid_long_long_t tellFile(void* handle) {
    return static_cast<fluid_long_long_t>(static_cast<Handle*>(handle)->position);
}

int closeFile(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    ::close(h->fd);
    delete h;
    return FLUID_OK;
}

PresetLoader::Stamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

PresetLoader::PresetLoader(const FluidLibrary& fl, fluid_synth_t* synth, QByteArray path,
                           SoundFontCut cut, Stamp stamp)
    : fl_(fl), synth_(synth), path_(std::move(path)), cut_(std::move(cut)), stamp_(stamp) {}

std::unique_ptr<PresetLoader> PresetLoader::install(const FluidLibrary& fl,
                                                    fluid_settings_t* settings,
                                                    fluid_synth_t* synth, const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr; // FluidSynth's own load then says why
    struct stat st {};
    std::optional<SoundFontCut> cut;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        cut = SoundFontCut::read(static_cast<std::uint64_t>(st.st_size),
                                 [fd](std::uint64_t at, char* into, std::size_t size) {
                                     return readFully(fd, at, into, size);
                                 });
    ::close(fd);
    if (!cut)
        return nullptr;
    fluid_sfloader_t* loader = fl.new_fluid_defsfloader(settings);
    if (!loader)
        return nullptr;
    fl.fluid_sfloader_set_callbacks(loader, openFile, readFile, seekFile, tellFile, closeFile);
    // The synth owns the loader from here, and tries it before its own.
    fl.fluid_synth_add_sfloader(synth, loader);
    return std::unique_ptr<PresetLoader>(
        new PresetLoader(fl, synth, path, std::move(*cut), stampOf(st)));
}

int PresetLoader::load(int program) {
    if (program < 0 || program >= 128)
        return FLUID_FAILED;
    const auto p = static_cast<std::size_t>(program);
    if (loaded_[p])
        return ids_[p];
    int id = 0;
    if (cut_.hasProgram(program)) {
        // A SoundFont replaced or rewritten since open is no longer the one
        // whose presets are known: the caller reads the new one whole.
        struct stat now {};
        if (::stat(path_.constData(), &now) != 0 || !(stampOf(now) == stamp_))
            return FLUID_FAILED;
        std::optional<CutFile> file = cut_.cut(program);
        if (!file)
            return FLUID_FAILED;
        const PendingCut pending{path_, std::make_shared<const CutFile>(std::move(*file))};
        tPending = &pending;
        // reset_presets 0: no channel changes its preset, nor reads samples.
        id = fl_.fluid_synth_sfload(synth_, path_.constData(), 0);
        tPending = nullptr;
        if (id == FLUID_FAILED)
            return FLUID_FAILED;
        // FluidSynth tries its own loader when this one fails; that one
        // reads the file whole.
        if (const auto other = cut_.presetOutside(program)) {
            fluid_sfont_t* font = fl_.fluid_synth_get_sfont_by_id(synth_, id);
            if (font && fl_.fluid_sfont_get_preset(font, other->first, other->second)) {
                wholeFont_ = id;
                return FLUID_FAILED;
            }
        }
    }
    loaded_[p] = true;
    ids_[p] = id;
    return id;
}

bool PresetLoader::loadForProgramChange(int program, bool melodicInBankZero) {
    if (load(program) == FLUID_FAILED)
        return false;
    // FluidSynth falls back only when it lacks the preset asked for.
    return (melodicInBankZero && cut_.hasPreset(0, program)) || load(0) != FLUID_FAILED;
}

} // namespace kelvitan
