// The back view: the instrument seen from behind, with room for the donate button.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"

#include "editor/EditorLayout.h"

namespace
{
using namespace EditorLayout;

Canvas backPanelArt()
{
    Canvas c (width, height, colours::navy);
    return c;
}
} // namespace

void addBackPanel (ArtSet& art)
{
    art.add ("back_panel.png", [] { return backPanelArt(); });
}
