#pragma once

#include "port/sys/types.h"

#include <vector>

// The picture side of the platform overlay: the cell table of the overlay texture, the count-down
// digit tables, and the layout that turns the overlay fields into quads. Pure data and arithmetic,
// shared by the overlay unit and the texture tool.

struct VarikaCell {
    u16 x;
    u16 y;
    u16 width;
    u16 height;
};

inline constexpr u32 kVarikaCellCount = 72;
// The cell texture and the two count-down textures, in pixels.
inline constexpr u32 kVarikaCellTextureWidth = 512;
inline constexpr u32 kVarikaCellTextureHeight = 512;
inline constexpr u32 kVarikaCountWideWidth = 1280;
inline constexpr u32 kVarikaCountWideHeight = 424;
inline constexpr u32 kVarikaCount640Width = 1024;
inline constexpr u32 kVarikaCount640Height = 256;
// The name strips.
inline constexpr u32 kVarikaStripWidth = 320;
inline constexpr u32 kVarikaStripHeight = 20;

inline constexpr const char* kVarikaCellTexturePath = "Varika\\Varika_system_BM_HQ_NOMIP";
inline constexpr const char* kVarikaCountWidePath = "Varika\\Qel_count_HD_BM_HQ_NOMIP";
inline constexpr const char* kVarikaCount640Path = "Varika\\Qel_count_SD_BM_HQ_NOMIP";

// The 72 cells of the overlay texture.
extern const VarikaCell kVarikaCells[kVarikaCellCount];
// What each cell says ("READING CARD", "7", ...), drawn into the default texture.
extern const char* const kVarikaCellLabels[kVarikaCellCount];

// Digit d of the count-down textures (84 x 108 on the wide texture, 52 x 64 on the 640 one).
VarikaCell varikaCountDigitWide(u32 digit);
VarikaCell varikaCountDigit640(u32 digit);

// Shell count-down ms -> the seconds shown: ceil, at most 99; -1 for none.
s32 varikaCountDownSeconds(s32 ms);

enum VarikaOverlayTexture : u8 {
    kVarikaTextureNone = 0, // a plain panel background
    kVarikaTextureCells = 1,
    kVarikaTextureCountWide = 2,
    kVarikaTextureCount640 = 3,
    kVarikaTextureName0 = 4,
    kVarikaTextureName1 = 5,
};

inline constexpr u32 kVarikaWhite = 0xFFFFFFFFu;
inline constexpr u32 kVarikaOrange = 0xFFFFA500u; // the chosen answer
inline constexpr u32 kVarikaPanelColour = 0xA0000000u;

// One quad: texture pixels of the source, viewport pixels of the destination, colour ARGB.
struct VarikaQuad {
    u8 texture = kVarikaTextureNone;
    s32 cell = -1; // the cell of a cell quad
    s32 srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    s32 x = 0, y = 0, width = 0, height = 0;
    u32 colour = kVarikaWhite;
    s32 priority = 0;
};

// What the overlay draws from, read from the platform system every frame.
struct VarikaOverlayInputs {
    s32 serviceState = 0;
    s32 constInformation = 0;
    s32 constInformationOption = 0;
    s32 playerInformation[2] = {};
    s32 playerAskInformation[2] = {};
    s32 playerCursor[2] = {};
    s32 playerTime[2] = {-1, -1};
    u32 playerWinCount[2] = {};
    u32 playerLoseCount[2] = {};
    u32 playerPoint[2] = {};
    u32 playerPointOld[2] = {};
    s32 centerInformation = 0;
    s32 centerInformationOption = 0;
    s32 countDownMs = -1;
    u8 playOver = 0;
    s32 nameWidths[2] = {};
    bool cellsLoaded = true;
};

// The quads of one overlay frame on a viewport of `viewWidth` x `viewHeight` (640 x 480 or
// 1280 x 768), in drawing order.
std::vector<VarikaQuad> layoutVarikaOverlay(const VarikaOverlayInputs& in, s32 viewWidth, s32 viewHeight);
