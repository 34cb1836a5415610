#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "editor/WindowAtoms.h"

int main (int argc, char** argv)
{
    // The framework reads the window-manager atoms once, as it opens the display: they
    // must exist before, or windows opened without a window manager raise BadAtom. The
    // plug-in does this at its entry point; this program links the editor directly.
    ensureWindowAtomsExist();

    // Parameters, editors and asynchronous callbacks need the framework's message manager.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
