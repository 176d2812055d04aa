// Gallery of the toolkit: one host window with every element in every state over the skin.
//   gallery.exe                 interactive
//   gallery.exe OUT.bmp         paints, saves the client area as a bitmap file and exits
#include "harbel_progress.h"
#include "som_bitmap.h"
#include "som_button.h"
#include "som_check_box.h"
#include "som_shared.h"
#include "som_text_wnd.h"
#include "som_window_font_set.h"
#include "som_wnd_manager.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The client area must hold the right-hand replicas, which end at 705 + 404 = 1109.
const int kClientWidth = 1120;
const int kClientHeight = 760;
const POINT kDownload = {10, 10};    // download window replica, 679 x 439
const POINT kPrompt = {705, 10};     // prompt replica, 404 x 201
const POINT kPanel = {705, 240};     // start panel replica, 404 x 201

// A button shown in a fixed state.
class StateButton : public CMySomButton4 {
public:
    // Sets the base class flags directly and requests no repaint, so a state set after painting
    // shows at the next paint.
    void SetState(bool bHover, bool bPressed)
    {
        m_bHover = bHover;
        m_bPressed = bPressed;
    }
    void OnMouseLeave() override {}   // keep the demonstrated state
};

class StateCheckBox : public CSomCheckBox {
public:
    using CSomCheckBox::CSomCheckBox;
    void SetState(bool bHover, bool bPressed, bool bTicked)
    {
        m_bHover = bHover;
        m_bPressed = bPressed;
        m_bTicked = bTicked;
    }
    void OnMouseLeave() override {}
};

// Host window and element manager in one. Create passes the object to WndProc, whose WM_CREATE
// runs Build, so the elements exist before the window is shown. The pictures and colour bands
// behind them come from DrawBackground, whose fixed coordinates must agree with those in the Build
// methods. SaveClient has the same window print itself into a bitmap.
class Gallery : public CSomWndManager {
public:
    Gallery();
    bool Create();
    void Build();
    void DrawBackground(HDC hDC, const RECT* pRect) override;
    bool SaveClient(const wchar_t* pszPath);
    HWND Hwnd() const { return m_hWnd; }

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    template <typename T, typename... Args>
    T* Make(Args&&... args)
    {
        // m_owned keeps the element alive as long as the gallery. When the vector grows it moves
        // the smart pointers, not the elements, so the raw pointers handed out stay valid.
        m_owned.push_back(std::unique_ptr<CSomWnd>(new T(std::forward<Args>(args)...)));
        return static_cast<T*>(m_owned.back().get());
    }
    CSomBitmap* Image(UINT nId, uint16_t nFrames)
    {
        // Makes a new bitmap object at each call, even for an id used before; callers that want to
        // share one keep the returned pointer.
        m_images.push_back(std::unique_ptr<CSomBitmap>(new CSomBitmap(nId, nFrames, SOM_IMAGE_PNG)));
        return m_images.back().get();
    }
    CSomTextWnd* AddText(int x, int y, const wchar_t* pszMarkup, HFONT hFont, COLORREF color);
    StateButton* AddButton(int x, int y, CSomBitmap* pStrip, int nState, UINT nId = 0);
    void BuildDownloadWindow();
    void BuildPrompt();
    void BuildPanel();
    void BuildStateRows();

    HWND m_hWnd = nullptr;
    CSomWindowFontSet m_fonts;
    CSomBitmap m_download{105, 1, SOM_IMAGE_PNG};
    CSomBitmap m_web{123, 1, SOM_IMAGE_PNG};
    CSomBitmap m_promptBackground{125, 1, SOM_IMAGE_PNG};
    CSomBitmap m_warning{112, 1, SOM_IMAGE_PNG};
    CSomBitmap9Part m_panel{MAKEINTRESOURCEW(101), 1, SOM_IMAGE_PNG, 4, 47, 4, 146};
    std::vector<std::unique_ptr<CSomBitmap>> m_images;
    // Declared last so that the elements are destroyed first, before the images and fonts they
    // were given.
    std::vector<std::unique_ptr<CSomWnd>> m_owned;
};

Gallery::Gallery() = default;

bool Gallery::Create()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Gallery::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(119));
    wc.lpszClassName = L"NorrUiGallery";
    RegisterClassExW(&wc);
    RECT rc = {0, 0, kClientWidth, kClientHeight};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Grows the rectangle by the frame and caption, so that the client area itself is 1120 x 760,
    // the size SaveClient writes.
    AdjustWindowRect(&rc, style, FALSE);
    m_hWnd = CreateWindowExW(0, wc.lpszClassName, L"Norr UI toolkit gallery", style, 0, 0, rc.right - rc.left,
                             rc.bottom - rc.top, nullptr, nullptr, wc.hInstance, this);
    return m_hWnd != nullptr;
}

LRESULT CALLBACK Gallery::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        auto* pCreate = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The object pointer passed to CreateWindowExW arrives here. Messages sent before this one
        // find no pointer and get default handling below.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    }
    auto* pGallery = reinterpret_cast<Gallery*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!pGallery) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    switch (uMsg) {
    case WM_CREATE:
        // CreateWindowExW has not returned yet, so Create has not stored the handle; it is set
        // here before Build adds the elements.
        pGallery->m_hWnd = hWnd;
        pGallery->Build();
        return 0;
    case WM_COMMAND:
        // Commands from buttons and links end here: the gallery shows elements but carries out
        // none of their actions.
        return 0;
    case WM_DESTROY:
        // Ends the message loop in wmain; the break still lets the element manager see the
        // message.
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    LRESULT lResult = 0;
    if (pGallery->HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult)) return lResult;
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

CSomTextWnd* Gallery::AddText(int x, int y, const wchar_t* pszMarkup, HFONT hFont, COLORREF color)
{
    CSomTextWnd* pText = Make<CSomTextWnd>();
    pText->Create(this, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    // A null font leaves the element with the font it was created with.
    if (hFont) pText->SetFont(hFont);
    pText->SetTextColor(color);
    pText->SetText(pszMarkup);
    pText->MoveTo(x, y);
    return pText;
}

StateButton* Gallery::AddButton(int x, int y, CSomBitmap* pStrip, int nState, UINT nId)
{
    StateButton* pButton = Make<StateButton>();
    pButton->Create(this, nId, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    pButton->SetImage(pStrip);
    pButton->MoveTo(x, y);
    // nState is 0 normal, 1 hover, 2 pressed, 3 disabled. A pressed button also counts as hovered,
    // so state 2 sets both flags.
    pButton->SetState(nState == 1 || nState == 2, nState == 2);
    if (nState == 3) pButton->Enable(FALSE);
    return pButton;
}

void Gallery::BuildDownloadWindow()
{
    const int x = kDownload.x, y = kDownload.y;
    // A COLORREF holds blue in its high byte: 0xECCABA is red 0xBA, green 0xCA, blue 0xEC.
    const COLORREF label = 0xECCABA;
    AddButton(x + 643, y + 26, Image(102, 3), 0);
    AddButton(x + 615, y + 26, Image(115, 3), 0);
    AddButton(x + 520, y + 359, Image(114, 3), 0);

    CTextProgress* pProgress = Make<CTextProgress>();
    pProgress->SetCapWidth(9);
    pProgress->Create(this, x + 78, y + 353, 420, 17, 4, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    pProgress->SetRange(0, 100);
    pProgress->SetPos(45);
    pProgress->SetText(L"1.2MB/s");
    // Replaces the position given to Create; the bar ends on the row of its label, which is also
    // at y + 370.
    pProgress->MoveTo(x + 78, y + 370);

    AddText(x + 53, y + 22, L"{&#color=0xffffff}Norr游戏下载器-示例游戏专版", m_fonts.GetFontD(), 0);
    // The markup gives the link colour in decimal: 89257 is 0x015CA9, the same value as the text
    // colour and the first link colour below.
    CSomTextWnd* pPromotion = AddText(x + 21, y + 412,
        L"{&#a=button:19}{&#acolor=89257}免费领取特权卡，激活码，快来Norr发卡平台！这一行故意写得很长，以便看到省略号的效果",
        m_fonts.GetFontA(), 0x015CA9);
    pPromotion->SetLinkColors(0x015CA9, 0x012CA8);
    pPromotion->SetMaxWidth(450, TRUE);
    CSomTextWnd* pOpen = AddText(x + 217, y + 335, L"{&#a=button:16}{&#acolor=16678964}打开", m_fonts.GetFontB(), label);
    pOpen->SetLinkColors(label, 0x2B85FF);

    StateCheckBox* pBox = Make<StateCheckBox>(Image(110, 9));
    pBox->Create(this, 7, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    pBox->MoveTo(x + 510, y + 339);
    pBox->SetCheck(1);
    AddText(x + 530, y + 340, L"使用Norr游戏大厅加速下载", m_fonts.GetFontA(), label);
    CSomTextWnd* pVersion = AddText(0, y + 412, L"版本 1.2.0.1027", m_fonts.GetFontA(), label);
    // The width is known once the text is set, so the element is made at x = 0 and then moved to
    // end 20 pixels inside the replica, at 10 + 679 - 20 = 669.
    pVersion->MoveTo(x + 679 - pVersion->GetWidth() - 20, y + 412);
    AddText(x + 87, y + 338, L"{&#color=0x888888}请点击下载按钮，选择游戏保存目录", m_fonts.GetFontA(), label)
        ->SetMaxWidth(129, TRUE);
    AddText(x + 21, y + 370, L"下载进度：", m_fonts.GetFontA(), label);
    AddText(x + 350, y + 338, L"速度：", m_fonts.GetFontA(), label);
    AddText(x + 21, y + 338, L"保存路径：", m_fonts.GetFontA(), label);
}

void Gallery::BuildPrompt()
{
    const int x = kPrompt.x, y = kPrompt.y;
    AddButton(x + 369, y + 16, Image(102, 3), 1);
    AddButton(x + 311, y + 158, Image(126, 3), 0);
    AddButton(x + 222, y + 158, Image(127, 3), 1);
    CSomTextWnd* pTitle = AddText(x + 42, y + 18, L"{&#color=0xffffff}提示", GetSomFont(3), 0);
    (void)pTitle;
    AddText(x + 84, y + 91, L"文件安全校验失败，更多帮助，请", m_fonts.GetFontA(), 0);
    CSomTextWnd* pLink = AddText(x + 266, y + 91, L"{&#a=button:103}{&#acolor=16678964}点击反馈", GetSomFont(14),
                                 16678964);
    // In hexadecimal these are 0xFE8034 and 0x2B85FF; the second is also the hover colour of the
    // open link in the download replica.
    pLink->SetLinkColors(16678964, 2852351);
}

void Gallery::BuildPanel()
{
    const int x = kPanel.x, y = kPanel.y;
    AddButton(x + 369, y + 16, Image(102, 3), 2);
    AddText(x + 17, y + 17, L"{&#color=0xffffff}Norr游戏下载器", GetSomFont(3), 0);
    // Passes no font, so this line shows the default font of a text element.
    AddText(x + 162, y + 75, L"正在初始化...", nullptr, 0);
    CHarbelProgress* pBar = Make<CHarbelProgress>();
    pBar->SetCapWidth(8);
    pBar->Create(this, x + 37, y + 114, 339, 17, 3, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    // The range comes before the position, because a changed range puts the position back to its
    // minimum and SetPos clamps to the range in force.
    pBar->SetRange(0, 100);
    pBar->SetPos(60);
}

void Gallery::BuildStateRows()
{
    // y runs down the rows: 460, 556, 592, 632 and 662. DrawBackground paints its bands at fixed
    // heights for the rows at 592 and 662, so a changed step here needs the same change there.
    int y = 460;
    // Action strips: normal, hover, pressed (and disabled for the pause strip).
    const UINT actions[] = {114, 106, 107, 117};
    for (int i = 0; i < 4; ++i) {
        CSomBitmap* pStrip = Image(actions[i], actions[i] == 107 ? 4 : 3);
        // Two strips to a row: i = 3 gives x0 = 10 + 555 = 565 and y0 = 460 + 46 = 506. Its last
        // button starts at 565 + 3 * 138 = 979.
        const int x0 = 10 + (i % 2) * 555, y0 = y + (i / 2) * 46;
        for (int state = 0; state < 4; ++state) AddButton(x0 + state * 138, y0, pStrip, state);
    }
    y += 96;
    // Prompt buttons in their normal frame, then the hover and pressed frames of two of them.
    const UINT prompts[] = {126, 127, 128, 129, 130, 131, 132, 134, 135, 136, 138, 139};
    // A frame is 234 / 3 = 78 pixels wide, so a step of 84 leaves a gap of 6.
    for (int i = 0; i < 12; ++i) AddButton(10 + i * 84, y, Image(prompts[i], 3), 0);
    y += 36;
    // One bitmap serves three buttons, which differ just in the frame they show.
    CSomBitmap* p126 = Image(126, 3);
    CSomBitmap* p138 = Image(138, 3);
    for (int state = 0; state < 3; ++state) {
        AddButton(10 + state * 84, y, p126, state);
        AddButton(270 + state * 84, y, p138, state);
    }
    // Caption-bar buttons on a band of the title colour (drawn by the background).
    CSomBitmap* pClose = Image(102, 3);
    CSomBitmap* pMin = Image(115, 3);
    for (int state = 0; state < 3; ++state) {
        AddButton(540 + state * 24, y + 5, pClose, state);
        AddButton(620 + state * 24, y + 5, pMin, state);
    }
    // Check box: unticked and ticked, each normal, hover, pressed, disabled.
    CSomBitmap* pBoxImage = Image(110, 9);
    for (int i = 0; i < 8; ++i) {
        StateCheckBox* pBox = Make<StateCheckBox>(pBoxImage);
        pBox->Create(this, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
        pBox->MoveTo(710 + i * 22, y + 8);
        const int state = i % 4;
        // The lower four boxes are unticked, the upper four ticked: i = 6 gives state 2, a pressed
        // and ticked box.
        pBox->SetState(state == 1 || state == 2, state == 2, i >= 4);
        if (state == 3) pBox->Enable(FALSE);
    }
    // Captioned check boxes on a light band: with the strip, and with no image at all.
    StateCheckBox* pCaptioned = Make<StateCheckBox>(pBoxImage);
    pCaptioned->Create(this, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    pCaptioned->SetCaption(L"记住选择");
    pCaptioned->MoveTo(905, y + 7);
    pCaptioned->SetState(false, false, true);
    StateCheckBox* pBare = Make<StateCheckBox>(nullptr);
    pBare->Create(this, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    pBare->SetCaption(L"无图片的文字");
    pBare->MoveTo(1000, y + 7);
    y += 40;
    // Progress bars at the minimum, between one and two caps, half and the maximum.
    const int positions[] = {0, 4, 50, 100};
    for (int i = 0; i < 4; ++i) {
        CHarbelProgress* pBar = Make<CHarbelProgress>();
        pBar->SetCapWidth(9);
        pBar->Create(this, 10 + i * 275, y, 265, 17, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
        // At position 4 the fill is 265 * 4 / 100, about 10 pixels: more than one cap of 9 and
        // less than two.
        pBar->SetPos(positions[i]);
    }
    y += 30;
    // Text: plain, coloured runs, fonts, a link and its hover colour, an ellipsis cut.
    AddText(10, y, L"普通文本 {&#color=0x0000ff}红色{&#/color} {&#color=0x00aa00}绿色{&#/color} "
                   L"{&#font=8}粗体{&#/font} {&#font=14}大字{&#/font} {&#font=15}下划线{&#/font}",
            nullptr, 0xFFFFFF);
    AddText(470, y, L"{&#a=http://127.0.0.1/}链接文字{&#/a} 与 {&#a=button:5}命令链接{&#/a}", nullptr, 0);
    CSomTextWnd* pHover = AddText(700, y, L"{&#a=button:6}悬停颜色{&#/a}", nullptr, 0);
    // Both colours are the same, so the hover colour shows without the mouse over the link.
    pHover->SetLinkColors(0xDA7003, 0xDA7003);
    AddText(820, y, L"这是一段超过最大宽度的文字，末尾显示省略号", nullptr, 0xFFFFFF)->SetMaxWidth(220, TRUE);
}

void Gallery::Build()
{
    BuildDownloadWindow();
    BuildPrompt();
    BuildPanel();
    BuildStateRows();
}

void Gallery::DrawBackground(HDC hDC, const RECT* pRect)
{
    RECT rc;
    if (pRect) {
        rc = *pRect;
    } else {
        // Without a rectangle the clip box bounds the fill. The pictures and bands below are drawn
        // at their full size in either case.
        GetClipBox(hDC, &rc);
    }
    HBRUSH hBrush = CreateSolidBrush(RGB(0x3c, 0x44, 0x50));
    FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
    // Drawn at the size of the replica, 679 x 439, which is slightly smaller than the picture's
    // own 680 x 447.
    m_download.Draw(hDC, kDownload.x, kDownload.y, 679, 439, 0);
    m_web.Draw(hDC, kDownload.x + 20, kDownload.y + 56, 640, 245, 0);
    m_promptBackground.DrawFrame(hDC, kPrompt.x, kPrompt.y, 0);
    m_warning.DrawFrame(hDC, kPrompt.x + 14, kPrompt.y + 14, 0);
    m_panel.Draw(hDC, kPanel.x, kPanel.y, 403, 200, 0);
    // A strip of the title band colour behind the caption-bar button states.
    HBRUSH hBand = CreateSolidBrush(RGB(0x2f, 0x74, 0xc0));
    // Covers the caption-bar buttons of BuildStateRows, which start at x = 540 and end at 620 + 2
    // * 24 + 19 = 687.
    RECT rcBand = {535, 592 + 0, 690, 592 + 30};
    FillRect(hDC, &rcBand, hBand);
    DeleteObject(hBand);
    // Links are meant for light backgrounds: show them on the prompt body colour.
    HBRUSH hLight = CreateSolidBrush(RGB(0xf3, 0xf6, 0xfa));
    // Lies behind the link texts at x = 470 and x = 700 on the row at y = 662.
    RECT rcLight = {460, 656, 810, 688};
    FillRect(hDC, &rcLight, hLight);
    // Lies behind the two captioned check boxes at y = 592 + 7 = 599.
    RECT rcBoxes = {895, 588, 1115, 620};
    FillRect(hDC, &rcBoxes, hLight);
    DeleteObject(hLight);
}

bool Gallery::SaveClient(const wchar_t* pszPath)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kClientWidth;
    info.bmiHeader.biHeight = kClientHeight;   // bottom-up, as bitmap files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    // The section owns the memory behind pBits, so the pixels can be used until hBitmap is deleted
    // at the end.
    HBITMAP hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hBitmap) return false;
    HDC hMem = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    // The window paints itself into the memory DC, so the picture does not depend on what covers
    // it on the screen.
    SendMessageW(m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hMem), PRF_CLIENT);
    // GDI may still hold drawing calls in a batch; they must be finished before the pixels are
    // touched directly.
    GdiFlush();
    // GDI leaves the fourth byte 0; viewers would read it as fully transparent.
    uint8_t* pBytes = static_cast<uint8_t*>(pBits);
    for (int i = 0; i < kClientWidth * kClientHeight; ++i) pBytes[i * 4 + 3] = 0xFF;

    // Rows of 32-bit pixels need no padding, so the size is simply 1120 * 760 * 4 = 3404800 bytes.
    const DWORD nImage = kClientWidth * kClientHeight * 4;
    BITMAPFILEHEADER file = {};
    // Stored low byte first, this is the letters BM that open a bitmap file.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + nImage;
    bool bOk = false;
    HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) {
        DWORD n1 = 0, n2 = 0, n3 = 0;
        // The first failed write stops the chain, and a short pixel write counts as a failure too.
        // The incomplete file is then deleted.
        bOk = WriteFile(hFile, &file, sizeof(file), &n1, nullptr) &&
              WriteFile(hFile, &info.bmiHeader, sizeof(BITMAPINFOHEADER), &n2, nullptr) &&
              WriteFile(hFile, pBits, nImage, &n3, nullptr) && n3 == nImage;
        CloseHandle(hFile);
        if (!bOk) DeleteFileW(pszPath);
    }
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
    return bOk;
}

} // namespace

// Exit codes: 0 for success, 1 when the bitmap could not be saved, 2 when the window could not be
// created.
int wmain(int argc, wchar_t** argv)
{
    Gallery gallery;
    if (!gallery.Create()) return 2;
    ShowWindow(gallery.Hwnd(), SW_SHOW);
    UpdateWindow(gallery.Hwnd());
    if (argc >= 2) {
        const bool bSaved = gallery.SaveClient(argv[1]);
        // The window goes before the gallery object does, because WndProc still uses the object
        // while the window is being destroyed.
        DestroyWindow(gallery.Hwnd());
        if (!bSaved) fwprintf(stderr, L"could not write %ls\n", argv[1]);
        return bSaved ? 0 : 1;
    }
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
