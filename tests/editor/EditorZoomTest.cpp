// Whole-number zoom: the host's scale and the display's, and the size the host sees.

#include "EditorTestSupport.h"
#include "editor/EditorSnapshot.h"

using namespace editortest;

TEST (EditorZoom, ZoomIsTheNearestWholeNumberTiesUp)
{
    struct Case { float requested, total; int zoom; };
    const Case cases[] = { { 1.0f, 1.0f, 1 }, { 1.25f, 1.0f, 1 }, { 1.5f, 1.0f, 2 }, { 1.4995f, 1.0f, 2 },
                           { 1.75f, 1.0f, 2 }, { 2.5f, 1.0f, 3 }, { 1.0f, 1.5f, 2 }, { 0.2f, 1.0f, 1 } };
    for (auto c : cases)
        EXPECT_EQ (QuillfenAudioProcessorEditor::integerZoomFor (c.requested, c.total), c.zoom)
            << c.requested << " x " << c.total;
}

TEST (EditorZoom, HostScaleSetsAWholeNumberTransform)
{
    OpenEditor e;
    auto& ed = *e.editor;
    const auto scaleOf = [&ed] { return ed.getTransform().mat00; };

    EXPECT_FLOAT_EQ (scaleOf(), 1.0f);
    struct Case { float host; float transform; };
    for (auto c : { Case { 1.25f, 1.0f }, Case { 1.5f, 2.0f }, Case { 1.75f, 2.0f }, Case { 2.5f, 3.0f },
                    Case { 0.0f, 1.0f }, Case { -2.0f, 1.0f } })
    {
        ed.setScaleFactor (c.host);
        EXPECT_FLOAT_EQ (scaleOf(), c.transform) << c.host;
        EXPECT_EQ (ed.getWidth(), 780);
        EXPECT_EQ (ed.getHeight(), 535);
    }

    // A display at 1.5: two physical pixels per logical one.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    ed.setScaleFactor (1.0f);
    EXPECT_NEAR (scaleOf(), 2.0f / 1.5f, 1.0e-5);
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    ed.setScaleFactor (1.0f);
    EXPECT_FLOAT_EQ (scaleOf(), 1.0f);
}

TEST (EditorZoom, AParentWindowFollowsTheTransformedEditor)
{
    OpenEditor e;
    auto& ed = *e.editor;

    // A host window that holds only the editor, as the plug-in wrapper's.
    struct HostWindow : juce::Component
    {
        int sizeReports = 0;
        void childBoundsChanged (juce::Component*) override { ++sizeReports; }
    } window;
    window.addAndMakeVisible (ed);
    window.setSize (780, 535);
    window.addToDesktop (0);

    ed.setScaleFactor (1.5f);
    EXPECT_GT (window.sizeReports, 0) << "the parent was not told the editor changed size";
    EXPECT_EQ (window.getLocalArea (&ed, ed.getLocalBounds()), juce::Rectangle<int> (0, 0, 1560, 1070));
    e.tick();
    EXPECT_EQ (window.getWidth(), 1560);
    EXPECT_EQ (window.getHeight(), 1070);

    ed.setScaleFactor (1.0f);
    e.tick();
    EXPECT_EQ (window.getWidth(), 780);
    EXPECT_EQ (window.getHeight(), 535);
    window.removeFromDesktop();
    window.removeChildComponent (&ed);
}

TEST (EditorZoom, ZoomTwoIsZoomOneWithEveryPixelDoubled)
{
    OpenEditor e;
    auto& ed = *e.editor;
    ed.setVisible (true);
    const auto one = EditorSnapshot::paint (ed, 1);
    const auto two = EditorSnapshot::paint (ed, 2);
    ASSERT_EQ (two.getWidth(), 1560);
    ASSERT_EQ (two.getHeight(), 1070);

    // Knob bodies and the glow of lit buttons are drawn as shapes, finer at zoom 2;
    // everything else is pixel art, and must stay sharp: no blending between
    // logical pixels.
    juce::RectangleList<int> shapes;
    for (auto* c : ed.getChildren())
    {
        const auto* s = dynamic_cast<juce::Slider*> (c);
        const auto* b = dynamic_cast<juce::Button*> (c);
        if (c->isVisible() && ((s != nullptr && s->isRotary()) || (b != nullptr && b->getToggleState())))
            shapes.add (c->getBounds().expanded (2));
    }
    const auto drawnAsShapes = [&shapes] (int x, int y) { return shapes.containsPoint ({ x, y }); };

    // The renderer's edge coverage may shift a colour by a step or two, no more.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
            && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };

    int differing = 0, checked = 0;
    for (int y = 0; y < one.getHeight(); ++y)
        for (int x = 0; x < one.getWidth(); ++x)
        {
            if (drawnAsShapes (x, y))
                continue;
            ++checked;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    differing += near (two.getPixelAt (2 * x + dx, 2 * y + dy), one.getPixelAt (x, y)) ? 0 : 1;
        }

    EXPECT_GT (checked, 780 * 535 * 8 / 10);
    EXPECT_EQ (differing, 0);
}
