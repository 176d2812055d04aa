#include "som_skin.h"

CSomSkin::CSomSkin()
    : m_frame(MAKEINTRESOURCEW(101), 1, SOM_IMAGE_PNG, 4, 47, 4, 146),
      m_closeButton(102, 3, SOM_IMAGE_PNG),
      m_warningMark(112, 1, SOM_IMAGE_PNG),
      m_promptBackground(125, 1, SOM_IMAGE_PNG)
{
}

CSomSkin& GetSomSkin()
{
    // Never destroyed: elements of windows alive at exit may still point at these images.
    static CSomSkin* s_pSkin = new CSomSkin();
    return *s_pSkin;
}
