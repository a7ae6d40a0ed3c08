#pragma once
// The About box: a borderless picture with the version and copyright lines drawn on it, two text links
// (home page, contact) and a follow button. A click on the picture closes it.

#include <string>

#include "controls/buttons/ImageButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/draw/Gdi.h"

namespace PECTRL {

/// What the About box needs of the application: its web links.
class IAboutHost {
public:
    virtual ~IAboutHost() = default;
    virtual void OpenHomePage() = 0;
    virtual void OpenContactPage() = 0;
    /// The web link of the target "follow" with "platform" = "facebook".
    virtual void OpenFollowPage() = 0;
};

/// The program's About picture (409 x 272, drawn in code): a dusky gradient with a soft light and the
/// program's name. Null when it cannot be made.
draw::Ref<draw::GdiBitmap> MakeAboutPicture();

class CAboutDlg : public CBaseDialog {
public:
    enum : UINT { IDC_HOMEPAGE = 1000, IDC_CONTACT, IDC_FOLLOW };

    /// The logo is drawn stretched over the whole box; `holder` is the copyright holder's name.
    CAboutDlg(IAboutHost* host, draw::Ref<draw::GdiBitmap> logo, const std::u16string& holder,
              const std::u16string& version, int copyrightYear, CWnd* parent);
    ~CAboutDlg() override;

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    /// "<year>" or "<year>-<this year>" when the year is earlier than this one (local time).
    static std::u16string CopyrightYears(int year, int currentYear);
    const std::u16string& VersionLine() const { return m_version; }
    const std::u16string& CopyrightLine() const { return m_copyright; }

protected:
    LRESULT OnMsgPaint(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUp(WPARAM, LPARAM);
    void OnHomePage();
    void OnContact();
    void OnFollow();
    DECLARE_MESSAGE_MAP()

private:
    IAboutHost* m_pHost;
    draw::Ref<draw::GdiBitmap> m_logo;
    std::u16string m_holder;
    std::u16string m_version;
    int m_nYear;
    std::u16string m_copyright;
    CTextPushButton m_home{0, 0}, m_contact{0, 0};
    CImagePushButton m_follow{1};
};

} // namespace PECTRL
