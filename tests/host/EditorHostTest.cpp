// The built plug-in's window, opened by a VST 2 host into a window of its own: the
// size the host reads, the window's real size, and opening it over and over while
// the audio thread renders and the host automates.

#include "HostTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <thread>

namespace
{
// The start of the plug-in's half of the interface, as every VST 2 host lays it out.
struct EffectHead
{
    // The fields keep this order and type because the struct is laid over the plug-in's own effect
    // block; only the dispatcher is called.
    int32_t magic;
    intptr_t (*dispatcher) (void*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
};

// effEditGetRect hands back a pointer to one of these, and the width and height are taken as right
// minus left and bottom minus top.
struct ERect16
{
    int16_t top, left, bottom, right;
};

// Dispatcher opcodes the tests send; the values must match the numbering the plug-in's dispatcher
// uses.
enum : int32_t
{
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effVendorSpecific = 50,
};

// Packs four characters with the first in the highest byte, so "ABCD" gives 0x41424344; casting
// each through uint8_t stops a character above 127 from sign-extending over the higher bytes.
constexpr int32_t fourCC (const char (&s)[5])
{
    return (int32_t) (((uint32_t) (uint8_t) s[0] << 24) | ((uint32_t) (uint8_t) s[1] << 16)
                      | ((uint32_t) (uint8_t) s[2] << 8) | (uint32_t) (uint8_t) s[3]);
}

// Just enough Xlib, loaded as the framework loads it, to read real window sizes and
// to see every X error the window raises.
struct Xlib
{
    using Display = void;
    using Window = unsigned long;
    // Laid out to match the event Xlib hands to an error handler; countXError only counts it and
    // reads no field.
    struct ErrorEvent
    {
        int type;
        Display* display;
        unsigned long resourceid, serial;
        unsigned char error_code, request_code, minor_code;
    };

    // If the library or a display cannot be opened, display stays null and some function pointers
    // may stay null too, so callers must check display before calling anything.
    Xlib()
    {
        lib = dlopen ("libX11.so.6", RTLD_LAZY);
        if (lib == nullptr)
            return;
        openDisplay = (Display * (*) (const char*)) dlsym (lib, "XOpenDisplay");
        queryTree = (int (*) (Display*, Window, Window*, Window*, Window**, unsigned int*)) dlsym (lib, "XQueryTree");
        getGeometry = (int (*) (Display*, Window, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*)) dlsym (lib, "XGetGeometry");
        xfree = (int (*) (void*)) dlsym (lib, "XFree");
        setErrorHandler = (ErrorHandler (*) (ErrorHandler)) dlsym (lib, "XSetErrorHandler");
        sync = (int (*) (Display*, int)) dlsym (lib, "XSync");
        display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;
    }

    // Width and height of the first child of a window (the plug-in's window inside the host's).
    juce::Point<int> childSize (Window parent)
    {
        // Syncing first flushes pending requests, so the geometry reflects what the plug-in just
        // did and any X errors so far reach the handler.
        sync (display, 0);
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        // With no child yet, the size comes back as 0 by 0, which fails any comparison with an
        // expected size.
        if (queryTree (display, parent, &root, &parentOut, &children, &count) == 0 || count == 0)
            return {};
        // The child id is copied before the list that holds it is freed.
        const auto child = children[0];
        xfree (children);
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        getGeometry (display, child, &root, &x, &y, &w, &h, &border, &depth);
        return { (int) w, (int) h };
    }

    using ErrorHandler = int (*) (Display*, ErrorEvent*);
    void* lib = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*getGeometry) (Display*, Window, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*) = nullptr;
    int (*xfree) (void*) = nullptr;
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
    int (*sync) (Display*, int) = nullptr;
};

// Reset by the test before its cases and read after a final sync.
std::atomic<int> xErrors { 0 };
int countXError (void*, Xlib::ErrorEvent*)
{
    ++xErrors;
    // Returning from the handler lets the program carry on, so errors are counted rather than
    // ending the run.
    return 0;
}

struct RawEditor
{
    // Finds the raw effect through JUCE's extensions visitor; if the instance is not a VST client,
    // effect stays null, which the test asserts against.
    explicit RawEditor (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVSTClient (const VSTClient& client) override { effect = client.getAEffectPtr(); }
            void* effect = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        effect = static_cast<EffectHead*> (visitor.effect);
    }

    intptr_t call (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        // No null check here, so effect must be checked before the first call.
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The scale travels in the float argument, with the two four-character codes in index and
    // value.
    void setHostScale (float scale) { call (effVendorSpecific, fourCC ("PreS"), fourCC ("AeCs"), nullptr, scale); }

    juce::Point<int> reportedSize()
    {
        ERect16* rect = nullptr;
        // A zero return or a null rectangle gives 0 by 0.
        if (call (effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
            return {};
        return { rect->right - rect->left, rect->bottom - rect->top };
    }

    // The plug-in's window work runs from the host's idle calls; its refresh timer
    // ticks at 12 Hz.
    void idle (int times = 8)
    {
        // Eight calls 15 ms apart take about 120 ms, longer than one 12 Hz tick of about 83 ms, so
        // at least one refresh runs.
        for (int i = 0; i < times; ++i)
        {
            call (effEditIdle);
            juce::Thread::sleep (15);
        }
    }

    EffectHead* effect = nullptr;
};

// The host's own window that the plug-in's window goes into.
struct HostWindow : juce::Component
{
    HostWindow (int w, int h)
    {
        // The size is set before addToDesktop so the native window is created at the host's size;
        // getWindowHandle needs the component on the desktop.
        setSize (w, h);
        addToDesktop (0);
        setVisible (true);
    }
    ~HostWindow() override { removeFromDesktop(); }
};
} // namespace

TEST (PluginEditorWindow, HostReadsTheSizeTheWindowHasAtEveryScale)
{
    auto hosted = hosttest::loadPlugin();
    ASSERT_NE (hosted, nullptr);
    RawEditor editor (hosted->instance());
    ASSERT_NE (editor.effect, nullptr);
    Xlib x;
    ASSERT_NE (x.display, nullptr) << "needs a display (run under xvfb-run, which has no window manager)";
    // The previous handler is kept and put back at the end.
    const auto previousHandler = x.setErrorHandler (countXError);
    xErrors = 0;

    struct Case { float hostScale; int zoom; };
    // Each host scale maps to an integer zoom, so 1.25 still expects zoom 1 while 1.5 expects zoom
    // 2; the last case returns to 1 to check that shrinking works.
    for (auto c : { Case { 1.0f, 1 }, Case { 1.25f, 1 }, Case { 1.5f, 2 }, Case { 2.0f, 2 }, Case { 2.5f, 3 }, Case { 1.0f, 1 } })
    {
        SCOPED_TRACE (c.hostScale);
        // For example, zoom 2 expects 1560 by 1070.
        const juce::Point<int> expected { 780 * c.zoom, 535 * c.zoom };

        editor.setHostScale (c.hostScale);
        const auto before = editor.reportedSize();
        EXPECT_EQ (before, expected) << "before opening";

        HostWindow window (before.x, before.y);
        ASSERT_EQ (editor.call (effEditOpen, 0, 0, window.getWindowHandle()), 1);
        editor.idle();
        EXPECT_EQ (editor.reportedSize(), expected) << "after opening";
        EXPECT_EQ (x.childSize ((Xlib::Window) (uintptr_t) window.getWindowHandle()), expected) << "the window itself";

        // A scale change while open: the window and the report follow together.
        editor.setHostScale (c.hostScale * 2.0f);
        editor.idle();
        const auto doubled = editor.reportedSize();
        EXPECT_EQ (doubled.x % 780, 0);
        EXPECT_EQ (x.childSize ((Xlib::Window) (uintptr_t) window.getWindowHandle()), doubled);
        editor.setHostScale (c.hostScale);
        editor.idle();

        editor.call (effEditClose);
        editor.idle();
    }

    // A last sync makes errors raised by closing reach the counter before it is read.
    x.sync (x.display, 0);
    EXPECT_EQ (xErrors.load(), 0) << "the window raised X errors";
    x.setErrorHandler (previousHandler);
}

TEST (PluginEditorWindow, OpensAndClosesWhileAudioRendersAndTheHostAutomates)
{
    auto hosted = hosttest::loadPlugin (48000.0, 256);
    ASSERT_NE (hosted, nullptr);
    auto& instance = hosted->instance();
    RawEditor editor (instance);
    auto& params = instance.getParameters();

    // These three are shared with the audio thread, hence atomic.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // The note-on goes only into the first block; clearing MIDI afterwards leaves the note
        // held for the rest of the run.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
        // A fixed seed picks the same parameters in the same order on every run.
        juce::Random random (7);
        while (! stop)
        {
            // Automation every block, on parameters the window shows.
            for (int k = 0; k < 4; ++k)
                params[random.nextInt (params.size())]->setValue (random.nextFloat());
            buffer.clear();
            instance.processBlock (buffer, midi);
            midi.clear();
            // Once any block holds a non-finite sample, this stays false.
            finite = finite && hosttest::allFinite (buffer);
            ++blocks;
        }
    });

    // Each pass opens, idles once and closes while the audio thread keeps rendering and
    // automating.
    for (int i = 0; i < 200; ++i)
    {
        HostWindow window (780, 535);
        ASSERT_EQ (editor.call (effEditOpen, 0, 0, window.getWindowHandle()), 1);
        editor.idle (1);
        editor.call (effEditClose);
    }

    stop = true;
    audio.join();
    // A nonzero count shows the audio thread really rendered alongside the window work.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
}
