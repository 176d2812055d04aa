// The download window's looks: its frame and shape, background and every element at its
// place. What the elements do lives in the other dl_dlg_*.cpp.
#include <cstdio>

#include "config/downloader_config.h"
#include "download/dl_dlg.h"

namespace {

const int kWidth = CDLDlg::kWindowWidth;
const int kHeight = CDLDlg::kWindowHeight;
// Pixels of exactly this colour become transparent, so artwork that should stay visible must not
// use it.
const COLORREF kColourKey = RGB(0, 255, 255);
// A COLORREF holds blue in its high byte and red in its low one: 0xECCABA is red 0xBA, green 0xCA,
// blue 0xEC. Swapping in a web-style RRGGBB value would exchange red and blue.
const COLORREF kLabelColour = 0xECCABA;
const COLORREF kHoverColour = 0x2B85FF;
const COLORREF kPromotionColour = 0x015CA9;
const COLORREF kPromotionHoverColour = 0x012CA8;
// The same kind of value in decimal: 16678964 is 0xFE8034, so red 0x34, green 0x80, blue 0xFE.
const COLORREF kOpenLinkColour = 16678964;
const int kPromotionMaxWidth = 450;
const int kVersionMaxWidth = 190;
const int kVersionRightMargin = 20;
const UINT kFlags = SOMWS_VISIBLE | SOMWS_AUTOSIZE;
const UINT kLabelId = 0;
const wchar_t kDefaultPromotionTitle[] = L"免费领取特权卡，激活码，快来Norr发卡平台！";

// The format must take a number, a colour and a wide string in this order, as nothing checks it
// against the arguments. The buffer has room for 1023 characters and the terminator.
std::wstring Format(const wchar_t* pszFormat, int nNumber, COLORREF colour, const std::wstring& text) {
  wchar_t buffer[1024];
  std::swprintf(buffer, sizeof buffer / sizeof buffer[0], pszFormat, nNumber,
                static_cast<int>(colour), text.c_str());
  return buffer;
}

// The button refers to the strip by pointer. A hidden button is fully set up too, so that later
// code only has to show it.
void PlaceButton(CSomWndManager* pHost, CSomButton4& button, CSomBitmap& strip, int x, int y,
                 UINT nId, bool bVisible) {
  button.Create(pHost, nId, kFlags);
  button.SetImage(&strip);
  button.MoveTo(x, y);
  if (!bVisible) button.Show(FALSE);
}

// Font and colour are set before the text, and the move comes last.
void PlaceText(CSomWndManager* pHost, CSomTextWnd& text, int x, int y, UINT nId, HFONT hFont,
               COLORREF colour, const std::wstring& markup) {
  text.Create(pHost, nId, kFlags);
  text.SetFont(hFont);
  text.SetTextColor(colour);
  text.SetText(markup.c_str());
  text.MoveTo(x, y);
}

}  // namespace

void CDLDlg::SetUpFrame() {
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_MINIMIZEBOX);
  HICON hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(119));
  if (hIcon) SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
  MoveWindow(m_hWnd, 0, 0, kWidth, kHeight, FALSE);
  // The layered style has to be on the window before SetLayeredWindowAttributes, which fails
  // without it.
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(m_hWnd, kColourKey, 0, LWA_COLORKEY);
  // A tab 10 pixels taller on the left; the other corners bevelled.
  const POINT outline[] = {{7, 0},     {286, 0},   {295, 10}, {671, 10}, {679, 19},
                           {679, 411}, {671, 439}, {8, 439},  {0, 411},  {0, 0}};
  HRGN hRegion = CreatePolygonRgn(outline, 10, ALTERNATE);
  // SetWindowRgn takes over the region when it succeeds, so it is deleted here only on failure;
  // deleting it after success would destroy a handle the system uses.
  if (hRegion && !SetWindowRgn(m_hWnd, hRegion, TRUE)) DeleteObject(hRegion);  // else the system's
  // Centring waits until the window has its final size; the 0, 0 position above is only temporary.
  CenterWindowInWorkArea(m_hWnd);
}

// A null pRect means the whole client area.
void CDLDlg::DrawBackground(HDC hDC, const RECT* pRect) {
  RECT client;
  GetClientRect(m_hWnd, &client);
  m_backgroundCache.Draw(hDC, *m_pBackground, client.right - client.left,
                         client.bottom - client.top, pRect ? *pRect : client);
}

void CDLDlg::CreateLayout() {
  CDownloaderConfig& config = GetDownloaderConfig();
  PlaceButton(this, m_btnClose, m_closeImage, 643, 26, kIdClose, true);
  PlaceButton(this, m_btnMinimize, m_minimizeImage, 615, 26, kIdMinimize, true);
  PlaceButton(this, m_btnContinue, m_continueImage, 520, 359, kIdContinue, false);
  PlaceButton(this, m_btnPause, m_pauseImage, 520, 359, kIdPause, false);
  PlaceButton(this, m_btnStart, m_startImage, 520, 359, kIdStart, true);
  PlaceButton(this, m_btnInstall, m_installImage, 520, 359, kIdInstall, false);

  m_progress.SetCapWidth(9);
  m_progress.Create(this, 78, 353, 420, 17, 4, kFlags);
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);

  wchar_t title[512];
  std::swprintf(title, sizeof title / sizeof title[0], L"{&#color=0xffffff}Norr游戏下载器-%ls专版",
                config.GetGameName().c_str());
  PlaceText(this, m_txtTitle, 53, 22, 5, m_fonts.GetFontD(), 0, title);

  std::wstring promotion = config.GetTextPromotionTitle();
  if (promotion.empty()) promotion = kDefaultPromotionTitle;
  PlaceText(this, m_lnkPromotion, 21, 412, kIdPromotion, m_fonts.GetFontA(), kPromotionColour,
            Format(L"{&#a=button:%d}{&#acolor=%d}%ls", kIdPromotion, kPromotionColour, promotion));
  m_lnkPromotion.SetLinkColors(kPromotionColour, kPromotionHoverColour);
  m_lnkPromotion.SetMaxWidth(kPromotionMaxWidth, TRUE);
  if (m_lnkPromotion.GetWidth() > kPromotionMaxWidth)
    m_lnkPromotion.SetSize(kPromotionMaxWidth, m_lnkPromotion.GetHeight());

  PlaceText(this, m_lnkOpen, 217, 335, kIdOpenDir, m_fonts.GetFontB(), kLabelColour,
            Format(L"{&#a=button:%d}{&#acolor=%d}%ls", kIdOpenDir, kOpenLinkColour, L"打开"));
  m_lnkOpen.SetLinkColors(kLabelColour, kHoverColour);
  PlaceText(this, m_lnkChange, 217, 335, kIdChangeDir, m_fonts.GetFontB(), kLabelColour,
            Format(L"{&#a=button:%d}{&#acolor=%d}%ls", kIdChangeDir, kLabelColour, L"更改"));
  m_lnkChange.SetLinkColors(kLabelColour, kHoverColour);
  m_lnkChange.Show(FALSE);

  m_pHallCheck = new CSomCheckBox(&m_checkImage);
  m_pHallCheck->Create(this, kIdHallCheckBox, kFlags);
  m_pHallCheck->MoveTo(510, 339);
  m_pHallCheck->SetCheck(1);
  PlaceText(this, m_txtCheckCaption, 530, 340, kLabelId, m_fonts.GetFontA(), kLabelColour,
            L"使用Norr游戏大厅加速下载");
  m_txtCheckCaption.SetMaxWidth(kPromotionMaxWidth, TRUE);

  PlaceText(this, m_txtVersion, 0, 412, kLabelId, m_fonts.GetFontA(), kLabelColour,
            config.GetNewVersion());
  m_txtVersion.SetMaxWidth(kVersionMaxWidth, TRUE);
  RECT client;
  GetClientRect(m_hWnd, &client);
  m_txtVersion.MoveTo(client.right - m_txtVersion.GetWidth() - kVersionRightMargin, 412);

  PlaceText(this, m_txtPath, 87, 338, 23, m_fonts.GetFontA(), kLabelColour,
            L"{&#color=0x888888}请点击下载按钮，选择游戏保存目录");
  m_txtPath.SetMaxWidth(129, TRUE);
  PlaceText(this, m_txtProgressCaption, 21, 370, 9, m_fonts.GetFontA(), kLabelColour, L"下载进度：");
  PlaceText(this, m_txtSpeed, 350, 338, 10, m_fonts.GetFontA(), kLabelColour, L"速度：");
  PlaceText(this, m_txtSpeedLimit, 350, 338, kLabelId, m_fonts.GetFontA(), kHoverColour, L"");
  m_txtSpeedLimit.Show(FALSE);
  PlaceText(this, m_txtPathCaption, 21, 338, 11, m_fonts.GetFontA(), kLabelColour, L"保存路径：");
  PlaceText(this, m_txtHallNotice, 85, 370, 11, m_fonts.GetFontA(), kLabelColour,
            L"上次下载使用的是Norr游戏保险箱，请点击右侧按钮使用保险箱继续下载");
  m_txtHallNotice.Show(FALSE);

  ReadGameHallVersion();
  // Without "DtDownLink" there is no game hall installer to offer: unless a usable game hall
  // is installed the box starts clear, and Start downloads the game itself.
  if (config.GetHarbelDownloadLink().empty() &&
      !(m_bHallReady && QueryGameHallInstalled(nullptr)))
    m_pHallCheck->SetCheck(0);
  ShowActionButton(kActionStart);
  m_progress.MoveTo(78, 370);
  CreateWebArea();
}
