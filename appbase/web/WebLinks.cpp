/*
 * Builds links to the product's web pages from a configured site and opens them through the
 * desktop. The page functions call BuildWebUrl, which has usableWebAddress check the site and
 * returns empty text if it is refused; OpenWebLink then stops at the empty text, so the page
 * functions need no test of their own.
 */
#include "appbase/web/WebLinks.h"

#include <algorithm>

#include "foundation/log/XLog.h"
#include "windowsystem/shell/DesktopOpen.h"

namespace PECTRL {

std::string usableWebAddress(const std::string& configured) {
    std::string address = configured;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    const bool https = address.rfind("https://", 0) == 0;
    const size_t hostStart = https ? 8 : (address.rfind("http://", 0) == 0 ? 7 : 0);
    if (hostStart == 0 || address.size() == hostStart || address[hostStart] == '/')
        return {};
    // A '?' or '#' would swallow the path appended later, and '@' would turn the text before it
    // into user information. The unsigned cast keeps bytes from 0x80 up out of the control range.
    const bool clean = std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || c == '?' || c == '#' || c == '@' || c == '\\';
    });
    return clean ? address : std::string();
}

std::string BuildWebUrl(const WEB_LINK_CONTEXT& context, const std::string& target, const char* key,
                        const char* value) {
    const std::string site = usableWebAddress(context.site);
    if (site.empty())
        return {};
    std::string url = site + "/visit-from-product.php?product=" + context.product +
                      "&ver=" + context.version + "&target=" + target;
    if (!context.language.empty())
        url += "&lang=" + context.language;
    if (key && value)
        url += std::string("&") + key + "=" + value;
    return url;
}

bool OpenWebLink(const std::string& url) {
    if (url.empty())
        return false;
    if (!shell::openWithDesktop(url)) {
        logMessage(XLogLevel::warning, "", "the browser could not be started for a web link");
        return false;
    }
    return true;
}

bool OpenHomePage(const WEB_LINK_CONTEXT& context) {
    return OpenWebLink(BuildWebUrl(context, "home"));
}

bool OpenContactPage(const WEB_LINK_CONTEXT& context) {
    return OpenWebLink(BuildWebUrl(context, "contact"));
}

bool OpenFollowPage(const WEB_LINK_CONTEXT& context) {
    return OpenWebLink(BuildWebUrl(context, "follow", "platform", "facebook"));
}

} // namespace PECTRL
