// Opens a window on the X server of the test with the program's own key filter and
// says whether the server granted detectable auto-repeat: only then is a released
// key sent at once, without the wait that tells a repeat pair from a release.
#include "midiapi/keyfilter.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    const kelvitan::KeyFilter keys(&window);
    const bool waits = keys.pairRepeats();
    std::printf("%s\n", waits ? "releases wait for a repeat pair" : "releases are sent at once");
    return waits ? 1 : 0;
}
