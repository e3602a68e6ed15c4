/*
 * Takes note input from a system MIDI port through RtMidi and notices when that port disappears.
 * Listing and opening both build one Client per usable MIDI system and read its port names;
 * opening ranks the names against the wanted one, tries the matches best first and keeps the
 * client that succeeds. From then on RtMidi's thread hands raw bytes to the owner's received(),
 * while a timer compares the system's port list with the open port's name. Client guards its error
 * state with a mutex because errors can arrive from either thread.
 */
#include "rtmidiinput.h"

#include "rtmidisystems.h"
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <vector>

namespace kelvitan {

namespace {

using rtmidi::apiLabel;
using rtmidi::CerrRedirect;
using rtmidi::usableApis;

// isOwnPort() spells this name out in its pattern, so the two must change together.
const std::string kClientName = "Kelvitan";
const std::string kPortName = "Kelvitan keyboard in";

// One RtMidi input client of one MIDI system; errors come through the error
// callback once it is set, and `failed` tells whether the last call went wrong.
class Client {
  public:
    // Returns null when the system cannot be used. The client lives on the heap because RtMidi
    // keeps its address for onError(); moving the unique_ptr later leaves that address valid.
    static std::unique_ptr<Client> make(RtMidi::Api api) {
        auto c = std::unique_ptr<Client>(new Client(api));
        std::ostringstream early;
        try {
            CerrRedirect redirect(early);
            c->in_ = std::make_unique<RtMidiIn>(api, kClientName);
        } catch (const std::exception&) {
            return nullptr;
        }
        // Without a server RtMidi's JACK client only warns, and reconnects on every call.
        if (api == RtMidi::UNIX_JACK && !early.str().empty())
            return nullptr;
        c->in_->setErrorCallback(&Client::onError, c.get());
        return c;
    }

    RtMidi::Api api() const { return api_; }
    RtMidiIn& in() { return *in_; }
    void clearError() {
        const std::lock_guard lock(mutex_);
        failed_ = false;
        messages_.clear();
    }
    bool failed() const {
        const std::lock_guard lock(mutex_);
        return failed_;
    }
    QString messages() const {
        const std::lock_guard lock(mutex_);
        return messages_.join(QStringLiteral("; "));
    }

    // A name's position is RtMidi's port number, which open() relies on, so nothing may be
    // filtered or sorted here. A throw midway returns the names read so far.
    QStringList portNames() {
        QStringList names;
        try {
            const unsigned count = in_->getPortCount();
            for (unsigned i = 0; i < count; ++i)
                names << QString::fromStdString(in_->getPortName(i));
        } catch (const std::exception&) {
            // A system that cannot list its ports has none to offer.
        }
        return names;
    }

  private:
    explicit Client(RtMidi::Api api) : api_(api) {}

    // Also from RtMidi's input thread.
    static void onError(RtMidiError::Type type, const std::string& text, void* data) {
        auto* self = static_cast<Client*>(data);
        const std::lock_guard lock(self->mutex_);
        self->messages_ << QString::fromStdString(text).trimmed();
        // Warnings are kept for the failure text but do not make an open count as failed.
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            self->failed_ = true;
    }

    RtMidi::Api api_;
    mutable std::mutex mutex_;
    bool failed_ = false;
    QStringList messages_;
    // Declared last so that it is destroyed first: onError() may still use the mutex and the
    // messages until RtMidi's client is gone.
    std::unique_ptr<RtMidiIn> in_;
};

// This program's own ports (its virtual output above all) would play its
// notes back into it.
bool isOwnPort(const QString& port) {
    // Matches "Kelvitan:x" and "Kelvitan-2:x", but not "Kelvitan2:x".
    static const QRegularExpression own(QStringLiteral("^Kelvitan(-\\d+)?:"));
    return own.match(port).hasMatch();
}

QString label(RtMidi::Api api, const QString& port) {
    return QStringLiteral("%1: %2").arg(apiLabel(api), port);
}

} // namespace

struct RtMidiInput::Impl {
    explicit Impl(RtMidiInput* owner) : owner(owner) {}

    RtMidiInput* owner;
    std::unique_ptr<Client> client;
    QString port;   // the system's name of the open port
    QString opened; // as listPorts() names it
    QTimer watch;

    static void onMessage(double, std::vector<unsigned char>* message, void* data) {
        // RtMidi's thread: parse and queue, nothing more.
        if (message && !message->empty())
            static_cast<Impl*>(data)->owner->received(message->data(), message->size());
    }

    void checkStillThere() {
        if (!client)
            return;
        if (client->portNames().contains(port))
            return;
        // close() comes before the signal, so a slot that calls open() at once starts from a
        // closed input and its new port is not closed again.
        owner->close();
        emit owner->lost();
    }
};

RtMidiInput::RtMidiInput(QObject* parent) : MidiInput(parent), d_(std::make_unique<Impl>(this)) {
    d_->watch.setInterval(kWatchInterval);
    connect(&d_->watch, &QTimer::timeout, this, [this] { d_->checkStillThere(); });
}

RtMidiInput::~RtMidiInput() {
    close();
}

QStringList RtMidiInput::listPorts() {
    QStringList lines;
    for (RtMidi::Api api : usableApis()) {
        auto c = Client::make(api);
        if (!c)
            continue;
        for (const QString& port : c->portNames())
            if (!isOwnPort(port))
                lines << label(api, port);
    }
    return lines;
}

// Closes the current port first, so a failed open leaves none open. With ports "Piano" and "Piano
// 2", the name "Piano" gives ranks 1 and 2, while "piano" gives 2 for both and the first listed is
// tried first.
OpenResult RtMidiInput::open(const QString& name) {
    close();
    struct Candidate {
        Client* client;
        unsigned index;
        QString port;
        int rank; // 0: the listed name, 1: the system's name, 2: a part of it
    };
    // Owns what the candidates point to, so it must outlive the loop over them.
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Candidate> candidates;
    QStringList available;
    for (RtMidi::Api api : usableApis()) {
        auto c = Client::make(api);
        if (!c)
            continue;
        const QStringList ports = c->portNames();
        for (qsizetype i = 0; i < ports.size(); ++i) {
            if (isOwnPort(ports[i]))
                continue;
            const QString listed = label(api, ports[i]);
            available << listed;
            int rank = -1;
            if (listed == name)
                rank = 0;
            else if (ports[i] == name)
                rank = 1;
            else if (!name.isEmpty() && ports[i].contains(name, Qt::CaseInsensitive))
                rank = 2;
            if (rank >= 0)
                candidates.push_back({c.get(), static_cast<unsigned>(i), ports[i], rank});
        }
        clients.push_back(std::move(c));
    }
    // Stable, so equal ranks keep the order of the systems and of their ports.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });

    QStringList tried;
    for (const Candidate& cand : candidates) {
        Client& c = *cand.client;
        c.clearError();
        restart(); // before any callback can run
        try {
            c.in().ignoreTypes(true, true, true);
            c.in().setCallback(&Impl::onMessage, d_.get());
            c.in().openPort(cand.index, kPortName);
        } catch (const std::exception& e) {
            tried << QStringLiteral("%1: %2").arg(label(c.api(), cand.port),
                                                  QString::fromLocal8Bit(e.what()).trimmed());
            continue;
        }
        // With the error callback set, RtMidi reports a failed open there instead of throwing, so
        // both ways are checked.
        if (c.failed()) {
            tried << QStringLiteral("%1: %2").arg(label(c.api(), cand.port), c.messages());
            try {
                // The same client may have another matching port, and RtMidi refuses a new
                // callback while one is set.
                c.in().cancelCallback();
            } catch (const std::exception&) {
                // The client is dropped below all the same.
            }
            continue;
        }
        d_->port = cand.port;
        d_->opened = label(c.api(), cand.port);
        // Only the winning client moves out; the others are destroyed on return.
        for (auto& owned : clients)
            if (owned.get() == cand.client)
                d_->client = std::move(owned);
        d_->watch.start();
        return {true, {}};
    }
    if (!tried.isEmpty())
        return {false, QStringLiteral("MIDI入力ポート \"%1\" を開けませんでした。\n%2")
                           .arg(name, tried.join(u'\n'))};
    return {false, inputPortMissing(name, available)};
}

// Does nothing more than stop the timer when no port is open, so open() and the destructor can
// call it freely.
void RtMidiInput::close() {
    d_->watch.stop();
    if (!d_->client)
        return;
    try {
        d_->client->in().closePort();
        d_->client->in().cancelCallback();
    } catch (const std::exception&) {
        // A port that went away: nothing left to free but the client.
    }
    d_->client.reset();
    d_->port.clear();
    d_->opened.clear();
}

QString RtMidiInput::openedPort() const {
    return d_->opened;
}

} // namespace kelvitan
