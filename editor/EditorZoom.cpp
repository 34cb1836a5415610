#include "PluginEditor.h"

#include "EditorBuild.h"

#include <cmath>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

int QuillfenAudioProcessorEditor::integerZoomFor (float requested, float total) noexcept
{
    // Ties round up, with a little slack for scales such as 1.4999.
    const auto zoom = (int) std::floor ((double) requested * (double) total + 0.5 + 0.001);
    return juce::jmax (1, zoom);
}

void QuillfenAudioProcessorEditor::setScaleFactor (float scale)
{
    requestedScale = scale > 0.0f ? scale : 1.0f;
    appliedZoom = -1.0f;
    snapToIntegerZoom();
}

void QuillfenAudioProcessorEditor::parentHierarchyChanged()
{
    snapToIntegerZoom();
}

void QuillfenAudioProcessorEditor::snapToIntegerZoom()
{
    auto total = juce::Desktop::getInstance().getGlobalScaleFactor();

    if (auto* parent = getParentComponent())
        total *= juce::Component::getApproximateScaleFactorForComponent (parent);

    if (auto* peer = getPeer())
        total *= (float) peer->getPlatformScaleFactor();

    if (! (total > 0.0f))
        total = 1.0f;

    const auto zoom = integerZoomFor (requestedScale, total);
    const auto scale = (float) zoom / total;

    if (std::abs (scale - appliedZoom) < 1.0e-5f)
        return;

    appliedZoom = scale;

    // The base's own scale operation sets the transform and reports the new size, so
    // that the host window (and the size the host reads) follows the transformed editor.
    juce::AudioProcessorEditor::setScaleFactor (scale);
}

void QuillfenAudioProcessorEditor::fitParentToEditor()
{
    auto* parent = getParentComponent();

    if (parent == nullptr || parent->getPeer() == nullptr || ! parent->isOnDesktop()
        || parent->getNumChildComponents() != 1)
        return;

    const auto inParent = parent->getLocalArea (this, getLocalBounds());
    const auto w = inParent.getWidth(), h = inParent.getHeight();

    if (w == parent->getWidth() && h == parent->getHeight())
    {
        fitAttempts = 0;
        return;
    }

    if (fitAttempts < maxFitAttempts)
    {
        ++fitAttempts;
        parent->setBounds (parent->getX(), parent->getY(), w, h);
    }
}

//==============================================================================
namespace
{
// The framework looks its window-manager atoms up once, when it first opens the
// display, which may happen long before any editor exists: so this runs as the
// library loads.
const bool windowAtomsMadeAtLoad = (EditorBuild::ensureWindowAtomsExist(), true);
} // namespace

void EditorBuild::ensureWindowAtomsExist()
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

        if (openDisplay != nullptr && internAtom != nullptr)
        {
            // Left open: an X server that loses its last client resets and forgets
            // every atom made since it started.
            static void* volatile keptDisplay = nullptr;
            keptDisplay = openDisplay (displayName);
            if (auto* display = keptDisplay)
            {
                for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                    "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                                    "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
                                    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
                    internAtom (display, name, 0);
            }
        }

        return true;
    }();
    juce::ignoreUnused (done);
   #endif
}
