#include "rtmidioutput.h"

#include "midipacer.h"
#include "prompter.h"
#include "rtmidisystems.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <sstream>
#include <vector>

namespace kelvitan {

namespace {

using rtmidi::apiLabel;
using rtmidi::CerrRedirect;
using rtmidi::usableApis;

const std::string kClientName = "Kelvitan";

// One RtMidi client of one MIDI system. RtMidi reports errors through the
// callback (it throws only before the callback is set, from its constructor);
// `failed` tells whether the last call went wrong.
class Connection {
  public:
    static std::unique_ptr<Connection> make(RtMidi::Api api, QString* why) {
        auto c = std::unique_ptr<Connection>(new Connection(api));
        // Until the callback is set RtMidi writes its warnings to std::cerr;
        // they are kept for the failure text instead.
        std::ostringstream early;
        try {
            CerrRedirect redirect(early);
            c->out_ = std::make_unique<RtMidiOut>(api, kClientName);
        } catch (const std::exception& e) {
            if (why)
                *why = QString::fromLocal8Bit(e.what()).trimmed();
            return nullptr;
        }
        // RtMidi's JACK client without a server warns here and then reconnects
        // (and leaks a buffer) on every later call; so no server, no client.
        if (api == RtMidi::UNIX_JACK && !early.str().empty()) {
            if (why)
                *why = QString::fromStdString(early.str()).trimmed();
            return nullptr;
        }
        c->out_->setErrorCallback(&Connection::onError, c.get());
        return c;
    }

    RtMidi::Api api() const { return api_; }
    RtMidiOut& out() { return *out_; }

    void clearError() {
        failed_ = false;
        messages_.clear();
    }
    bool failed() const { return failed_; }
    QString messages() const { return messages_.join(QStringLiteral("; ")); }

    QStringList portNames() {
        QStringList names;
        try {
            const unsigned count = out_->getPortCount();
            for (unsigned i = 0; i < count; ++i)
                names << QString::fromStdString(out_->getPortName(i));
        } catch (const std::exception& e) {
            messages_ << QString::fromLocal8Bit(e.what()).trimmed();
        }
        return names;
    }

  private:
    explicit Connection(RtMidi::Api api) : api_(api) {}

    static void onError(RtMidiError::Type type, const std::string& text, void* data) {
        auto* self = static_cast<Connection*>(data);
        // Enough to say why an open failed; a port that warns on every send keeps no more.
        constexpr qsizetype kKept = 16;
        if (self->messages_.size() < kKept)
            self->messages_ << QString::fromStdString(text).trimmed();
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            self->failed_ = true;
    }

    RtMidi::Api api_;
    bool failed_ = false;
    QStringList messages_;
    std::unique_ptr<RtMidiOut> out_;
};

bool matches(const QString& portName, const QString& wanted) {
    return !wanted.isEmpty() && portName.contains(wanted, Qt::CaseInsensitive);
}

} // namespace

struct RtMidiOutput::Impl {
    bool isVirtual = false;
    QString name;
    std::unique_ptr<Connection> connection;
    QString opened;
    // Every message goes through the pacer: RtMidi's JACK client hands all it holds
    // to one cycle, and what the port's buffer cannot take is lost there.
    MidiPacer pacer{[this](std::uint32_t m) { sendNow(m); }};
    std::unique_ptr<QTimer> drainer;
    std::uint64_t reportedDrops = 0;

    void sendNow(std::uint32_t message);
    void drainSoon();

    OpenResult openExisting();
    OpenResult openVirtual();
};

RtMidiOutput::RtMidiOutput(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

RtMidiOutput::~RtMidiOutput() {
    close();
}

std::unique_ptr<RtMidiOutput> RtMidiOutput::forPort(const QString& name) {
    auto impl = std::make_unique<Impl>();
    impl->name = name;
    return std::unique_ptr<RtMidiOutput>(new RtMidiOutput(std::move(impl)));
}

std::unique_ptr<RtMidiOutput> RtMidiOutput::virtualPort(const QString& name) {
    auto impl = std::make_unique<Impl>();
    impl->isVirtual = true;
    impl->name = name;
    return std::unique_ptr<RtMidiOutput>(new RtMidiOutput(std::move(impl)));
}

QStringList RtMidiOutput::listPorts() {
    QStringList lines;
    for (RtMidi::Api api : usableApis()) {
        auto c = Connection::make(api, nullptr);
        if (!c)
            continue;
        for (const QString& port : c->portNames())
            lines << QStringLiteral("%1: %2").arg(apiLabel(api), port);
    }
    return lines;
}

int RtMidiOutput::deviceCount() {
    if (d_->isVirtual)
        return 1;
    int count = 0;
    for (RtMidi::Api api : usableApis()) {
        auto c = Connection::make(api, nullptr);
        if (!c)
            continue;
        const QStringList ports = c->portNames();
        count += static_cast<int>(std::count_if(
            ports.begin(), ports.end(), [&](const QString& p) { return matches(p, d_->name); }));
    }
    return count;
}

OpenResult RtMidiOutput::Impl::openExisting() {
    struct Candidate {
        Connection* connection;
        unsigned index;
        QString port;
        bool exact;
    };
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<Candidate> candidates;
    QStringList available;
    for (RtMidi::Api api : usableApis()) {
        auto c = Connection::make(api, nullptr);
        if (!c)
            continue;
        const QStringList ports = c->portNames();
        for (qsizetype i = 0; i < ports.size(); ++i) {
            available << QStringLiteral("%1: %2").arg(apiLabel(api), ports[i]);
            if (matches(ports[i], name))
                candidates.push_back(
                    {c.get(), static_cast<unsigned>(i), ports[i], ports[i] == name});
        }
        connections.push_back(std::move(c));
    }
    // An exact name wins over one that merely contains it.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.exact && !b.exact; });

    QStringList tried;
    for (const Candidate& cand : candidates) {
        Connection& c = *cand.connection;
        c.clearError();
        try {
            c.out().openPort(cand.index, kClientName);
        } catch (const std::exception& e) {
            tried << QStringLiteral("%1: %2: %3")
                         .arg(apiLabel(c.api()), cand.port, QString::fromLocal8Bit(e.what()));
            continue;
        }
        if (c.failed()) {
            tried << QStringLiteral("%1: %2: %3").arg(apiLabel(c.api()), cand.port, c.messages());
            continue;
        }
        opened = QStringLiteral("%1: %2").arg(apiLabel(c.api()), cand.port);
        for (auto& owned : connections)
            if (owned.get() == cand.connection)
                connection = std::move(owned);
        return {true, {}};
    }
    if (!tried.isEmpty())
        return {false, QStringLiteral("MIDIポート \"%1\" を開けませんでした。\n%2")
                           .arg(name, tried.join(u'\n'))};
    return {false,
            QStringLiteral("MIDIポート \"%1\" が見つかりません。\n使えるポート:\n%2")
                .arg(name, available.isEmpty() ? QStringLiteral("(なし)") : available.join(u'\n'))};
}

OpenResult RtMidiOutput::Impl::openVirtual() {
    // JACK first: where a JACK server runs, that is where the user's MIDI lives;
    // without a server RtMidi's JACK client fails and ALSA takes over.
    std::vector<RtMidi::Api> order = usableApis();
    std::stable_partition(order.begin(), order.end(),
                          [](RtMidi::Api api) { return api == RtMidi::UNIX_JACK; });
    QStringList tried;
    const std::string portName = name.toStdString();
    for (RtMidi::Api api : order) {
        QString why;
        auto c = Connection::make(api, &why);
        if (!c) {
            tried << QStringLiteral("%1: %2").arg(apiLabel(api), why);
            continue;
        }
        c->clearError();
        try {
            c->out().openVirtualPort(portName);
        } catch (const std::exception& e) {
            tried << QStringLiteral("%1: %2").arg(apiLabel(api), QString::fromLocal8Bit(e.what()));
            continue;
        }
        if (c->failed()) {
            tried << QStringLiteral("%1: %2").arg(apiLabel(api), c->messages());
            continue;
        }
        opened = QStringLiteral("%1: %2").arg(apiLabel(api), name);
        connection = std::move(c);
        return {true, {}};
    }
    return {false, QStringLiteral("仮想MIDIポート \"%1\" を作れませんでした。\n%2")
                       .arg(name, tried.isEmpty() ? QStringLiteral("(MIDIシステムなし)")
                                                  : tried.join(u'\n'))};
}

OpenResult RtMidiOutput::open() {
    if (d_->connection)
        return {true, {}};
    return d_->isVirtual ? d_->openVirtual() : d_->openExisting();
}

void RtMidiOutput::Impl::sendNow(std::uint32_t message) {
    if (!connection)
        return;
    const ShortMessageBytes m = unpackShortMessage(message);
    if (m.size == 0)
        return;
    const unsigned char bytes[3] = {m.status, m.data1, m.data2};
    try {
        connection->out().sendMessage(bytes, static_cast<size_t>(m.size));
    } catch (const std::exception&) {
        // A lost port drops the message; the program goes on without sound.
    }
}

void RtMidiOutput::Impl::drainSoon() {
    if (!pacer.waiting() || !QCoreApplication::instance())
        return;
    if (!drainer) {
        drainer = std::make_unique<QTimer>();
        drainer->setTimerType(Qt::PreciseTimer);
        drainer->setInterval(
            std::chrono::duration_cast<std::chrono::milliseconds>(MidiPacer::kSlice));
        QObject::connect(drainer.get(), &QTimer::timeout, [this] {
            if (pacer.drain())
                return;
            drainer->stop();
            // One line a flood, however many messages it lost.
            if (pacer.dropped() > reportedDrops) {
                qCInfo(lcMessages).noquote()
                    << QStringLiteral("MIDI output: %1 messages of a flood were not sent")
                           .arg(pacer.dropped() - reportedDrops);
                reportedDrops = pacer.dropped();
            }
        });
    }
    if (!drainer->isActive())
        drainer->start();
}

void RtMidiOutput::send(std::uint32_t message) {
    if (!d_->connection)
        return;
    d_->pacer.send(message);
    d_->drainSoon();
}

std::uint64_t RtMidiOutput::droppedMessages() const {
    return d_->pacer.dropped();
}

void RtMidiOutput::reset() {
    send(0x78B0); // all sound off, channel 1
    send(0x7BB0); // all notes off, channel 1
}

void RtMidiOutput::close() {
    if (!d_->connection)
        return;
    d_->drainer.reset();
    d_->pacer.flush(); // what ends a sound goes out before the port closes
    d_->pacer.clear();
    try {
        d_->connection->out().closePort();
    } catch (const std::exception&) {
        // Closing a port that went away: nothing left to free but the client.
    }
    d_->connection.reset();
    d_->opened.clear();
}

QString RtMidiOutput::openedPort() const {
    return d_->opened;
}

} // namespace kelvitan
