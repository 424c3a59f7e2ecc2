/*
 * Defines the class record that nDraw::Scene's declaration in the header asks for.
 */
#include "engine/render/draw_texture.h"

DV_DEFINE_CLASS(nDraw::Scene)
