// Shared skin set: the images several windows draw, created once and kept for the process.
#pragma once

#include "som_bitmap.h"

class CSomSkin {
public:
    CSomSkin();
    CSomBitmap9Part m_frame;      // 101, nine-part panel background
    CSomBitmap m_closeButton;     // 102, three-frame close button
    CSomBitmap m_warningMark;     // 112
    CSomBitmap m_promptBackground;// 125
};

CSomSkin& GetSomSkin();
