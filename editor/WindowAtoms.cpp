#include "WindowAtoms.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

#if JUCE_LINUX || JUCE_BSD
namespace
{
// Our connection to the X server, open from the first call until the library is
// unloaded: an X server that loses its last client resets and forgets every atom made
// since it started, and the framework's own connection may come after ours. Closed
// on unload, so that a host loading and unloading the plug-in keeps no connections.
struct KeptDisplay
{
    using CloseDisplay = int (*) (void*);

    void* display = nullptr;
    CloseDisplay close = nullptr;

    ~KeptDisplay()
    {
        if (display != nullptr && close != nullptr)
            close (display);
    }
};

KeptDisplay keptDisplay;
} // namespace
#endif

void ensureWindowAtomsExist()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework looks these up without creating them and then reads window
    // properties through them; with no window manager running, none exists and the
    // reads fail with BadAtom, which ends a host that keeps Xlib's default handler.
    static const bool done = []
    {
        auto* displayName = std::getenv ("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            return true;

        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return true;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
        auto internAtom = (InternAtom) dlsym (x11, "XInternAtom");
        auto closeDisplay = (KeptDisplay::CloseDisplay) dlsym (x11, "XCloseDisplay");

        if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
            return true;

        if (auto* display = openDisplay (displayName))
        {
            keptDisplay.display = display;
            keptDisplay.close = closeDisplay;

            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                                "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
                                "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
                internAtom (display, name, 0);
        }

        return true;
    }();
    juce::ignoreUnused (done);
   #endif
}
