/*
 * Makes two round trips on Qt's own xcb connection, first to agree on XKB and then to set one flag
 * for this client. Each reply may be null, which counts as a refusal.
 */
#include "x11autorepeat.h"

#include <QGuiApplication>
#include <cstdlib>

#if KELVITAN_HAVE_XCB_XKB
#include <QtGui/qguiapplication_platform.h>
// xkb.h names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#endif

namespace kelvitan {

bool requestDetectableAutoRepeat() {
#if KELVITAN_HAVE_XCB_XKB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    auto* use = xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool xkb = use && use->supported;
    std::free(use);
    if (!xkb)
        return false;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag is passed twice, as the mask of what to change and as its new value.
    auto* reply = xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
    // Knowing the flag is not enough: the reply must also show it as set.
    const bool granted = reply && (reply->supported & flag) && (reply->value & flag);
    std::free(reply);
    return granted;
#else
    return false;
#endif
}

} // namespace kelvitan
