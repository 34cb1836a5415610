// The window as it opens: every control bound, placed and configured.

#include "EditorTestSupport.h"
#include "editor/EditorLayout.h"

using namespace editortest;

// Builds one editor on a fresh processor, checks the fixed window size, confirms that every id in
// hoverParamIds resolves to a real parameter, then walks the editor's slider children. Each
// failure streams the slider's parameter id, so a broken binding is named in the output.
TEST (EditorConstruction, EveryHoverIdentifierIsAParameterAndEverySliderIsBound)
{
    OpenEditor e;
    auto& ed = *e.editor;
    // 780 x 535 is the editor's logical size; the layout test below shows that the editor snaps
    // back to it after a resize.
    EXPECT_EQ (ed.getWidth(), 780);
    EXPECT_EQ (ed.getHeight(), 535);

    // A misspelt id resolves to nullptr and fails here with that id printed.
    for (auto& [control, id] : ed.hoverParamIds)
        EXPECT_NE (e.processor->parameters.getParameter (id), nullptr) << id;

    // Every slider is a direct child, ends the constructor with velocity sensitivity 20
    // and the shared fine tuner, and shows its parameter's value.
    int sliders = 0;
    for (auto* child : ed.getChildren())
    {
        // Buttons, overlays, veils and other non-slider children are skipped, so only sliders
        // count towards the total below.
        auto* s = dynamic_cast<juce::Slider*> (child);
        if (s == nullptr)
            continue;
        ++sliders;
        EXPECT_EQ (s->getVelocitySensitivity(), 20.0) << ed.hoverParamIds[s];
        // In JUCE, a swappable velocity mode lets the user hold a modifier key to switch between
        // normal and velocity-based dragging.
        EXPECT_EQ (s->getVelocityModeIsSwappable(), true);
        // ASSERT_TRUE leaves the whole test, not just this loop pass, so a slider with no
        // parameter stops the checks before the lookups below run on an empty id.
        ASSERT_TRUE (ed.hoverParamIds.count (s) == 1) << "a slider without a parameter";
        // The slider holds plain values while the parameter's getValue is normalised, so
        // convertFrom0to1 brings both into plain units. The tolerance is relative: at 60000 it
        // allows 1e-4 * 60001, about 6.0; at 0 it allows 1e-4.
        auto& p = e.param (ed.hoverParamIds[s]);
        EXPECT_NEAR (s->getValue(), p.convertFrom0to1 (p.getValue()), 1.0e-4 * (1.0 + std::abs (s->getValue())))
            << ed.hoverParamIds[s];
        // The slider's limits must equal the normalisable range's ends exactly, so dragging cannot
        // reach a value the parameter cannot hold.
        EXPECT_EQ (s->getMinimum(), p.getNormalisableRange().start) << ed.hoverParamIds[s];
        EXPECT_EQ (s->getMaximum(), p.getNormalisableRange().end) << ed.hoverParamIds[s];
    }
    // 3 x 27 oscillator, 4 x 3 equaliser, 16 other global sliders
    EXPECT_EQ (sliders, 3 * 27 + 4 * 3 + 16);
}

// Checks CtrlFineTuner::sensitivityFor on two range shapes, then checks that the first real value
// change on a knob hands that knob the tuner's sensitivity.
TEST (EditorConstruction, FineTunerTakesOverOnTheFirstChange)
{
    OpenEditor e;
    auto& ed = *e.editor;

    // 0..1 with interval 0.01 meets the upper limit; 0..60000 with interval 1 the lower.
    juce::Slider fine, coarse;
    fine.setRange (0.0, 1.0, 0.01);
    coarse.setRange (0.0, 60000.0, 1.0);
    EXPECT_EQ (CtrlFineTuner::sensitivityFor (fine), 20.0);
    EXPECT_EQ (CtrlFineTuner::sensitivityFor (coarse), 1.0);

    auto& knob = ed.masterVolumeKnob;
    // Moves the knob three intervals up with a synchronous notification, so its change callback
    // runs before the checks; the tests run no message loop that could deliver an asynchronous
    // one.
    knob.setValue (knob.getValue() + knob.getInterval() * 3.0, juce::sendNotificationSync);
    // Compares against sensitivityFor on the knob itself rather than a fixed number, so the check
    // holds whatever the master volume's range is.
    EXPECT_EQ (knob.getVelocitySensitivity(), CtrlFineTuner::sensitivityFor (knob));
    EXPECT_FALSE (knob.getVelocityBasedMode());
}

// Compares the bounds of representative controls in every section with the boxes that EditorLayout
// gives for them.
TEST (EditorConstruction, ControlsSitWhereTheLayoutSays)
{
    OpenEditor e;
    auto& ed = *e.editor;
    namespace L = EditorLayout;
    // Turns a layout Box into a juce::Rectangle, so that component bounds compare directly with
    // ==.
    const auto r = [] (const L::Box& b) { return juce::Rectangle<int> (b.x, b.y, b.w, b.h); };

    EXPECT_EQ (ed.squeezeButton.getBounds(), r (L::squeezeButton));
    EXPECT_EQ (ed.masterVolumeKnob.getBounds(), r (L::masterVolumeKnob.control));
    EXPECT_EQ (ed.masterVolumeOverlay.getBounds(), r (L::masterVolumeKnob.overlay));
    EXPECT_EQ (ed.scopeView.getBounds(), r (L::scopeView));
    EXPECT_EQ (ed.statusReadout.getBounds(), r (L::statusReadout));
    // The panic button is two pixels taller than its layout box; withHeight keeps x, y and width
    // and adds those two pixels.
    EXPECT_EQ (ed.panicButton.getBounds(), r (L::panicButton).withHeight (L::panicButton.h + 2));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ed.oversamplingButtons[(size_t) i].getBounds(), r (L::oversamplingButton (i)));
    // The global equaliser uses strip index 3, after the three oscillator strips 0 to 2.
    EXPECT_EQ (ed.eqOffsetFader.getBounds(), r (L::eqStrip (3).offset.control));

    for (int c = 0; c < 3; ++c)
    {
        auto& p = ed.oscPanels[(size_t) c];
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (p.waveButtons[(size_t) i].getBounds(), r (L::waveButton (c, i)));
        EXPECT_EQ (p.levelKnob.getBounds(), r (L::knobRowKnob (c, 0)));
        EXPECT_EQ (p.lfoEnvelopeKnob.getBounds(), r (L::knobRowKnob (c, L::lfoEnvelopeKnobIndex)));
        EXPECT_EQ (p.digButton.getBounds(), r (L::digButton (c)));
        EXPECT_EQ (p.fmAmountOverlay.getBounds(), r (L::fmAmountFader (c).overlay));
        // Fader array index and layout slot differ, so fader 2 sits in slot 3 and fader 4 in slot
        // 6.
        EXPECT_EQ (p.lfoAmountFaders[2].getBounds(), r (L::lfoAmountFader (c, 3))) << "gain is fourth from the left";
        EXPECT_EQ (p.lfoAmountFaders[4].getBounds(), r (L::lfoAmountFader (c, 6))) << "dc offset is last";
        EXPECT_EQ (ed.eqPanels[(size_t) c].eqQOverlay.getBounds(), r (L::eqStrip (c).q.overlay));
        EXPECT_EQ (ed.oscColumnVeils[(size_t) c].getBounds(), r (L::oscColumnVeil (c)));
    }
    // Column 0's FM source row sits one pixel further right than column 1's.
    EXPECT_EQ (ed.oscPanels[0].fmSourceButtons[0].getX(), ed.oscPanels[1].fmSourceButtons[0].getX() - 255 + 1);

    // A host that resizes the editor gets the logical size back at once.
    ed.setSize (500, 300);
    EXPECT_EQ (ed.getWidth(), 780);
    EXPECT_EQ (ed.getHeight(), 535);
}

// Checks which images load from embedded resources, which stay null after construction, and which
// are computed from another image.
TEST (EditorConstruction, ImagesComeFromTheirResourcesOrAreDerived)
{
    OpenEditor e;
    auto& ed = *e.editor;

    EXPECT_TRUE (ed.backgroundImage.isValid());
    EXPECT_EQ (ed.backgroundImage.getWidth(), 780);
    EXPECT_TRUE (ed.axfmOnImage.isValid());
    EXPECT_TRUE (ed.clipCompImage.isValid());
    EXPECT_TRUE (ed.preampOn3Image.isValid());
    // These two are expected to remain null images once the editor is built.
    EXPECT_FALSE (ed.unisonOverImage.isValid());
    EXPECT_FALSE (ed.sourceOnImages[0].isValid());
    for (auto& image : ed.slopeImages)
        EXPECT_TRUE (image.isValid());

    // The delay button's hover frame is the outline of its unlit face.
    const auto outline = EditorImages::deriveEdgeImage (ed.unisonDelayOffImage);
    // Checked first, so the pixel loop never reads from a null image.
    ASSERT_TRUE (ed.unisonDelayOverImage.isValid());
    for (int y = 0; y < outline.getHeight(); ++y)
        for (int x = 0; x < outline.getWidth(); ++x)
            ASSERT_EQ (ed.unisonDelayOverImage.getPixelAt (x, y), outline.getPixelAt (x, y));
}

// Exercises deriveEdgeImage on a filled square and on a lone dot, then the loaders on null,
// truncated, missing and wrongly cased inputs.
TEST (EditorImages, EdgeImageIsTheOutlineOfTheOpaqueShape)
{
    juce::Image square (juce::Image::ARGB, 3, 3, true);
    square.clear (square.getBounds(), juce::Colours::red);
    const auto edge = EditorImages::deriveEdgeImage (square);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ (edge.getPixelAt (x, y).getARGB(), (x == 1 && y == 1) ? 0u : 0xFFFFFFFFu);

    juce::Image dot (juce::Image::ARGB, 3, 3, true);
    dot.setPixelAt (1, 1, juce::Colours::blue);
    const auto dotEdge = EditorImages::deriveEdgeImage (dot);
    // A lone opaque pixel is its own edge, so it turns opaque white, while its transparent
    // neighbours stay at alpha 0.
    EXPECT_EQ (dotEdge.getPixelAt (1, 1).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (dotEdge.getPixelAt (0, 1).getAlpha(), 0);

    // A null image in gives a null image out.
    EXPECT_FALSE (EditorImages::deriveEdgeImage ({}).isValid());
    EXPECT_FALSE (EditorImages::loadEmbeddedImage (nullptr, 0).isValid());
    const char fourBytes[] = { '\x89', 'P', 'N', 'G' };
    // The four PNG signature bytes alone cannot be decoded, so loading yields a null image.
    EXPECT_FALSE (EditorImages::loadEmbeddedImage (fourBytes, 4).isValid());
    EXPECT_FALSE (EditorImages::loadResourceImage ("no_such_png").isValid());
    EXPECT_TRUE (EditorImages::loadResourceImageByFileName ("12db.png").isValid());
    // Lookup by file name is case-sensitive: "12db.png" resolves, but "12DB.png" does not.
    EXPECT_FALSE (EditorImages::loadResourceImageByFileName ("12DB.png").isValid());
}

TEST (EditorConstruction, OpeningSwapsNoKickMemoryWhateverKickMode)
{
    OpenEditor e;
    // With no editor open while the values are set, only the editor's construction could touch the
    // kick memory.
    e.editor.reset();
    e.set ("kick_mode", 1.0f);
    e.set ("osc1_env_d", 1.25f);
    // Both the capture and the stored kick are recorded, so a change to either one fails the test.
    const auto before = e.processor->captureKickMemory();
    const auto memory = e.processor->kickMemory.kick;

    e.open();
    EXPECT_TRUE (e.editor->kickSwapArmed);
    EXPECT_TRUE (e.editor->kickModeButton.getToggleState());
    EXPECT_EQ (e.processor->captureKickMemory(), before);
    EXPECT_EQ (e.processor->kickMemory.kick, memory);
}

// Two processor and editor pairs live side by side: a write to a's parameter reaches a's editor
// after its refresh tick, while b's fader keeps 0.
TEST (EditorConstruction, TwoInstancesWithEditorsOpenAtOnce)
{
    OpenEditor a, b;
    a.set ("osc1_coarse", 7.0f);
    // tick calls timerCallback directly because no message loop runs; b is ticked too, so any
    // state shared between instances would show up in b's fader.
    a.tick();
    b.tick();
    EXPECT_EQ (a.editor->oscPanels[0].coarseFader.getValue(), 7.0);
    EXPECT_EQ (b.editor->oscPanels[0].coarseFader.getValue(), 0.0);
}
