#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The unlit faces the editor recolours through its light palette when it loads them:
// these are stored in greys. Every other image is stored in its final colours.
inline const std::vector<std::string>& recolouredFaces()
{
    static const std::vector<std::string> faces {
        "sawjuno_off.png", "sawpwmsingle_off.png", "square_off.png", "squarewide_off.png", "sine_off.png",
        "triangle_off.png", "noise_off.png", "sawpwmquad_off.png", "ring_off.png", "osc1_off.png", "osc2_off.png",
        "osc3_off.png", "fm_off.png", "dx7_off.png", "axfm_off.png", "posteq_off.png", "flip_off.png",
        "invert_off.png", "superpwm_off.png", "copy_off.png", "paste_off.png", "portamentopoly_off.png",
        "portamentomonoxl_off.png", "portamentolegatoxxl_off.png", "portamentoauto_off.png", "off_off.png",
        "x2_off.png", "x4_off.png", "x8_off.png", "x16_off.png", "button_chorusoff.png", "bp_off.png",
        "clip_off.png", "button_fmlastoff.png", "kt_hoover_off.png", "kt_kick_off.png", "kt_posteq_off.png",
    };
    return faces;
}

inline bool isRecolouredFace (const std::string& fileName)
{
    const auto& faces = recolouredFaces();
    return std::find (faces.begin(), faces.end(), fileName) != faces.end();
}
